#pragma once

#include "commandrunner.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TformAbout;
}

// Name, icon and version of the product, a short description whose links
// open in the browser (the window stays open), and the maker's logo.
class TformAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TformAbout(QWidget *parent = nullptr);
    ~TformAbout() override;

private:
    void FormCreate();
    void TMSFMXHTMLText1AnchorClick(const QString &link);
    void Button1Click();

    std::unique_ptr<Ui::TformAbout> ui;
    CommandRunner m_commands;
};
