/*
 * Checks that password fields hide their text in the four dialogs that have them, and that
 * revealing it is temporary. A data-driven test builds each dialog by class name and compares its
 * masked fields with an expected list. The two other tests use TformChangePW to follow one field
 * through the mouse button and the Ctrl+H key, looking at the echo mode after each step.
 */
#include "dialogtests.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"
#include "revealbutton.h"

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace {

// A name that matches no branch gives TformChangePW, so a further dialog needs its own branch here
// before it gets a data row.
std::unique_ptr<QDialog> MakeDialog(const QString &name, TdmDatabase &database)
{
    if (name == QStringLiteral("TformCreateNewAccount"))
        return std::make_unique<TformCreateNewAccount>(database);
    if (name == QStringLiteral("TformVerifyAcc"))
        return std::make_unique<TformVerifyAcc>(database);
    if (name == QStringLiteral("TformResetPW"))
        return std::make_unique<TformResetPW>(database);
    return std::make_unique<TformChangePW>(database);
}

} // namespace

void TestDialogs::passwordFieldsAreMasked_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("passwordFields");
    QTest::newRow("create") << "TformCreateNewAccount" << QStringList{"ePass"};
    QTest::newRow("verify") << "TformVerifyAcc" << QStringList{"eLP"};
    QTest::newRow("reset") << "TformResetPW" << QStringList{"eNPW", "eVNPW"};
    QTest::newRow("change") << "TformChangePW" << QStringList{"ePW", "eNPW", "eVerifyNPW"};
}

void TestDialogs::passwordFieldsAreMasked()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, passwordFields);
    const auto form = MakeDialog(dialog, m_fixture->env().database());
    form->show();

    // Collects what is masked instead of checking the listed fields alone, so an ordinary field
    // masked by mistake fails as well as a password left readable. Both lists are sorted because
    // findChildren follows the object tree, not the order of the data row.
    QStringList masked;
    for (QLineEdit *field : form->findChildren<QLineEdit *>())
        if (field->echoMode() != QLineEdit::Normal)
            masked.append(field->objectName());
    masked.sort();
    passwordFields.sort();
    QCOMPARE(masked, passwordFields);
    for (const QString &name : std::as_const(passwordFields)) {
        auto *field = form->findChild<QLineEdit *>(name);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY2(RevealButtonOf(field) != nullptr, qPrintable(name));
    }
}

void TestDialogs::revealLastsOnlyWhileHeld()
{
    TformChangePW form(m_fixture->env().database());
    form.show();
    auto *field = form.findChild<QLineEdit *>("eNPW");
    QTest::keyClicks(field, QStringLiteral("visible1"));
    QAbstractButton *reveal = RevealButtonOf(field);
    QVERIFY(reveal != nullptr);

    // Press and release are sent separately, since a click would leave no moment to look at the
    // field while the button is held.
    QTest::mousePress(reveal, Qt::LeftButton);
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QCOMPARE(field->text(), QStringLiteral("visible1"));
    QTest::mouseRelease(reveal, Qt::LeftButton);
    QCOMPARE(field->echoMode(), QLineEdit::Password);

    // The next password typed starts masked.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("next-one"));
    QCOMPARE(field->echoMode(), QLineEdit::Password);
}

void TestDialogs::revealKeyShowsOnlyTheFieldInUse()
{
    TformChangePW form(m_fixture->env().database());
    form.show();
    form.activateWindow();
    // Keyboard focus takes effect only in an active window, and this test depends on focus moving
    // between fields.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QStringList names{QStringLiteral("ePW"), QStringLiteral("eNPW"),
                            QStringLiteral("eVerifyNPW")};
    for (const QString &name : names)
        QTest::keyClicks(form.findChild<QLineEdit *>(name), QStringLiteral("typed1"));
    auto *inUse = form.findChild<QLineEdit *>(QStringLiteral("eNPW"));
    inUse->setFocus();

    QTest::keyClick(inUse, Qt::Key_H, Qt::ControlModifier);

    // All three fields hold text, so a key that revealed the whole form would be caught here.
    for (const QString &name : names)
        QCOMPARE(form.findChild<QLineEdit *>(name)->echoMode(),
                 name == inUse->objectName() ? QLineEdit::Normal : QLineEdit::Password);
    // Pressed again it masks; leaving the field masks too.
    QTest::keyClick(inUse, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(inUse->echoMode(), QLineEdit::Password);
    QTest::keyClick(inUse, Qt::Key_H, Qt::ControlModifier);
    form.findChild<QLineEdit *>(QStringLiteral("ePW"))->setFocus();
    // Polls instead of comparing once, which gives the event loop time to deliver the change of
    // focus.
    QTRY_COMPARE(inUse->echoMode(), QLineEdit::Password);
}
