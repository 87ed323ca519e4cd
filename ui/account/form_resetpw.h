#pragma once

#include "commandrunner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TformResetPW;
}

class TdmDatabase;

// A forgotten password in two steps: have a reset code mailed, then send it
// with a new password. Closes with 1 once the server has reset it.
class TformResetPW : public QDialog
{
    Q_OBJECT

public:
    explicit TformResetPW(TdmDatabase &database, QWidget *parent = nullptr);
    ~TformResetPW() override;

private:
    void FormCreate();
    void bRCReqClick();
    void Button1Click();
    void Button2Click();
    QString FirstFailedStep2Check() const;

    TdmDatabase &m_database;
    std::unique_ptr<Ui::TformResetPW> ui;
    CommandRunner m_commands;
};
