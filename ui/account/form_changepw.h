#pragma once

#include "commandrunner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TformChangePW;
}

// Replaces the logged-in user's password. Closes with 1 once the server has
// changed it; the user stays logged in on this client's session.
class TformChangePW : public QDialog
{
    Q_OBJECT

public:
    explicit TformChangePW(QWidget *parent = nullptr);
    ~TformChangePW() override;

private:
    void Button1Click();
    void Button2Click();
    QString FirstFailedCheck() const;

    std::unique_ptr<Ui::TformChangePW> ui;
    CommandRunner m_commands;
};
