#pragma once

#include "commandrunner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TformChangePW;
}

class TdmDatabase;

// Replaces the logged-in user's password. Closes with 1 once the server has
// changed it; the user stays logged in on this client's session.
class TformChangePW : public QDialog
{
    Q_OBJECT

public:
    explicit TformChangePW(TdmDatabase &database, QWidget *parent = nullptr);
    ~TformChangePW() override;

    // True once the server has said that the session ended elsewhere; the
    // dialog has told the user and kept everything typed.
    bool SessionEnded() const { return m_commands.sessionEnded(); }

private:
    void Button1Click();
    void Button2Click();
    QString FirstFailedCheck() const;

    TdmDatabase &m_database;
    std::unique_ptr<Ui::TformChangePW> ui;
    CommandRunner m_commands;
};
