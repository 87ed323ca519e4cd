#pragma once

#include "commandrunner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TformCreateNewAccount;
}

class TdmDatabase;

// Sign-up: user type, personal details, login e-mail and password, address.
// Closes with 1 once the server has handled the request; a refused check or
// a failed call keeps everything typed.
class TformCreateNewAccount : public QDialog
{
    Q_OBJECT

public:
    explicit TformCreateNewAccount(TdmDatabase &database, QWidget *parent = nullptr);
    ~TformCreateNewAccount() override;

    // 1 for "Individual", 2 for "Company", 3 for "Company && Individual".
    int UserTypeID() const;

private:
    void FormCreate();
    void Button1Click();
    void Button2Click();
    bool CreateAccount();
    // The message of the first field check that fails, or an empty text.
    QString FirstFailedCheck() const;

    TdmDatabase &m_database;
    std::unique_ptr<Ui::TformCreateNewAccount> ui;
    CommandRunner m_commands;
};
