#include "dialogtests.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

namespace {

std::unique_ptr<QDialog> MakeDialog(const QString &name)
{
    if (name == QStringLiteral("TformCreateNewAccount"))
        return std::make_unique<TformCreateNewAccount>();
    if (name == QStringLiteral("TformVerifyAcc"))
        return std::make_unique<TformVerifyAcc>();
    if (name == QStringLiteral("TformResetPW"))
        return std::make_unique<TformResetPW>();
    return std::make_unique<TformChangePW>();
}

QAction *RevealOf(QLineEdit *field)
{
    return field->findChild<QAction *>(field->objectName() + QStringLiteral("Reveal"));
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
    const auto form = MakeDialog(dialog);
    form->show();

    QStringList masked;
    for (QLineEdit *field : form->findChildren<QLineEdit *>())
        if (field->echoMode() != QLineEdit::Normal)
            masked.append(field->objectName());
    masked.sort();
    passwordFields.sort();
    QCOMPARE(masked, passwordFields);
    for (const QString &name : std::as_const(passwordFields)) {
        auto *field = form->findChild<QLineEdit *>(name);
        QAction *reveal = RevealOf(field);
        QVERIFY2(reveal != nullptr, qPrintable(name));
        QTest::keyClicks(field, QStringLiteral("s3cret!"));
        reveal->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        reveal->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(field->text(), QStringLiteral("s3cret!"));
    }
}

void TestDialogs::revealIsUndoneWhenLeft()
{
    TformChangePW form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *field = form.findChild<QLineEdit *>("eNPW");
    auto *other = form.findChild<QLineEdit *>("ePW");
    QAction *reveal = RevealOf(field);
    QTest::keyClicks(field, QStringLiteral("visible1"));

    // Revealing takes the focus, so that leaving the field can mask it again.
    other->setFocus();
    reveal->trigger();
    QTRY_VERIFY(field->hasFocus());
    other->setFocus();
    QTRY_COMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(!reveal->isChecked());

    reveal->trigger();
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    field->clear();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QTest::keyClicks(field, QStringLiteral("next-one"));
    QCOMPARE(field->echoMode(), QLineEdit::Password);

    reveal->trigger();
    form.hide();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(!reveal->isChecked());
}
