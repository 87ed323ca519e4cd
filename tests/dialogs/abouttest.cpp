/*
 * Opens the about dialog and checks its look, its closing button and its links. The links are
 * followed by emitting the label's signal, and the fixture's environment records the addresses
 * that would have been opened, so no browser starts.
 */
#include "dialogtests.h"
#include "form_about.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

void TestDialogs::aboutShowsNameAndVersion()
{
    TformAbout dialog;
    dialog.show();

    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Morvale Keldrona"));
    QVERIFY(dialog.width() >= 441);
    // As tall as its content needs: no empty band above the buttons.
    QCOMPARE_LE(TallestEmptyBand(dialog), kMostEmptyBand);
    // Equal limits mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    // The description is as tall as its wrapped text: no gap above the logo.
    const auto *description = dialog.findChild<QLabel *>("TMSFMXHTMLText1");
    QCOMPARE_LE(description->height(), description->heightForWidth(description->width()));
    QCOMPARE(dialog.findChild<QLabel *>("lblVersion")->text(),
             QStringLiteral("(version: 1.1.1.205)"));
    QCOMPARE(dialog.findChild<QLabel *>("Text1")->text(), QStringLiteral("Morvale Keldrona"));
    QCOMPARE(dialog.findChild<QLabel *>("Text1")->font().pointSize(), 24);
    QVERIFY(!dialog.findChild<QLabel *>("Image1")->pixmap().isNull());
    QVERIFY(!dialog.findChild<QLabel *>("Image2")->pixmap().isNull());
    QCOMPARE(dialog.findChild<QLabel *>("Image2")->size(), QSize(321, 52));

    Click(dialog.findChild<QPushButton *>("Button1"));
    QVERIFY(!dialog.isVisible());
    // Closing must not count as acceptance, which is result 1 in Qt.
    QVERIFY(dialog.result() != 1);
}

void TestDialogs::aboutLinksOpenAndKeepItOpen()
{
    TformAbout dialog;
    dialog.show();
    auto *description = dialog.findChild<QLabel *>("TMSFMXHTMLText1");
    // With this on, QLabel would open the link itself and the dialog's own handler would not be
    // asked.
    QVERIFY(!description->openExternalLinks());
    QStringList targets;
    // Captures what stands between the quotes of each link, in the order of the text.
    static const QRegularExpression anchor(QStringLiteral("<a href=\"([^\"]+)\">"));
    for (const QRegularExpressionMatch &match : anchor.globalMatch(description->text()))
        targets.append(match.captured(1));
    QCOMPARE(targets.size(), 3);
    QCOMPARE(targets.at(0), targets.at(2)); // the maker's site, twice
    QVERIFY(targets.at(1) != targets.at(0));

    for (const QString &target : std::as_const(targets))
        emit description->linkActivated(target);

    // Order and repeats count: the address that occurs twice must have been opened twice, giving
    // three entries.
    QCOMPARE(m_fixture->env().openedUrls(), targets);
    for (const QString &url : m_fixture->env().openedUrls())
        QVERIFY2(url.startsWith(QStringLiteral("https://")), qPrintable(url));
    QVERIFY(dialog.isVisible());
    QVERIFY(m_fixture->messages().shown().isEmpty());
}
