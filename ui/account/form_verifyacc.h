#pragma once

#include "commandrunner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TformVerifyAcc;
}

class TdmDatabase;

// Activates a new account with the code mailed at sign-up. Closes with 1
// once the server has activated it; otherwise everything typed stays.
class TformVerifyAcc : public QDialog
{
    Q_OBJECT

public:
    explicit TformVerifyAcc(TdmDatabase &database, QWidget *parent = nullptr);
    ~TformVerifyAcc() override;

private:
    void bVerifyAccClick();
    void Button1Click();
    bool VerifyAccount();
    QString FirstFailedCheck() const;

    TdmDatabase &m_database;
    std::unique_ptr<Ui::TformVerifyAcc> ui;
    CommandRunner m_commands;
};
