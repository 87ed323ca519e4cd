#include "dialogtests.h"
#include "form_changepw.h"
#include "form_createnewaccount.h"
#include "form_resetpw.h"
#include "form_verifyacc.h"

#include <QAbstractButton>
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

// The eye button at the end of a password field.
QAbstractButton *RevealOf(QLineEdit *field)
{
    const auto *reveal =
        field->findChild<QAction *>(field->objectName() + QStringLiteral("Reveal"));
    if (reveal == nullptr)
        return nullptr;
    for (QObject *shown : reveal->associatedObjects())
        if (auto *button = qobject_cast<QAbstractButton *>(shown))
            return button;
    return nullptr;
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
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY2(RevealOf(field) != nullptr, qPrintable(name));
    }
}

void TestDialogs::revealLastsOnlyWhileHeld()
{
    TformChangePW form;
    form.show();
    auto *field = form.findChild<QLineEdit *>("eNPW");
    QTest::keyClicks(field, QStringLiteral("visible1"));
    QAbstractButton *reveal = RevealOf(field);
    QVERIFY(reveal != nullptr);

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
