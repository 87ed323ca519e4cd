/*
 * Drives a StrengthMeter through real line edits and checks its text, bar, estimate and accessible
 * descriptions. Every test builds its own MeterForm, which ties the meter to the password field,
 * and then changes the fields with key events or direct calls. Known words reach the meter in two
 * ways, from fields handed to addKnownWordFields and from the list given to setKnownWords, and a
 * change in either must renew the verdict without the password being touched. The last test takes
 * the fields away while the meter lives on.
 */
#include "passwordstrength.h"
#include "strengthmeter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

namespace {
const QString kEmail = QStringLiteral("marguerite.okonkwo@fastmail.example");

// A password field with its meter, as a dialog lays them out.
struct MeterForm
{
    // The widgets are made without a parent; adding them to the layout makes the window their
    // parent, which then deletes them. The e-mail field is laid out here but does not count until
    // a test passes it to addKnownWordFields.
    MeterForm()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QLineEdit *field : {password, email})
            layout->addWidget(field);
        layout->addWidget(meter);
        meter->watch(password);
        window.show();
    }

    QWidget window;
    QLineEdit *password = new QLineEdit;
    QLineEdit *email = new QLineEdit;
    StrengthMeter *meter = new StrengthMeter;
    QProgressBar *bar() const { return meter->findChild<QProgressBar *>("pbStrength"); }
    QLabel *label() const { return meter->findChild<QLabel *>("lblStrength"); }
};
} // namespace

class TestStrengthMeter : public QObject
{
    Q_OBJECT

private slots:
    void typedPasswordShowsVerdict_data();
    void typedPasswordShowsVerdict();
    void followsEveryKeystroke();
    void emptyFieldShowsNothing();
    void knownWordFieldsCountAsTheyChange();
    void fixedKnownWordsCount();
    void accessibleToScreenReaders();
    void outlivesItsFields();
};

// The bar runs from 1 for "very weak" to 5 for "very strong", which leaves 0 for an empty field.
// The last two rows use one password: with the address typed beside it, the bar drops from 5 to 2.
void TestStrengthMeter::typedPasswordShowsVerdict_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bar");

    QTest::newRow("common word") << "password" << QString()
                                 << "very weak, less than a second to guess" << 1;
    QTest::newRow("season and year")
        << "summer2019" << QString() << "weak, 2 seconds to guess" << 2;
    QTest::newRow("two words") << "ravenlamp" << QString() << "fair, 6 minutes to guess" << 3;
    QTest::newRow("word digits symbol")
        << "Bluebird42!" << QString() << "strong, 3 hours to guess" << 4;
    QTest::newRow("three words") << "purple-kettle-9" << QString()
                                 << "very strong, 12 years to guess" << 5;
    QTest::newRow("e-mail, unknown")
        << "okonkwo1984" << QString() << "very strong, 4 months to guess" << 5;
    QTest::newRow("e-mail typed beside it")
        << "okonkwo1984" << kEmail << "weak, less than a second to guess" << 2;
}

void TestStrengthMeter::typedPasswordShowsVerdict()
{
    QFETCH(QString, password);
    QFETCH(QString, email);
    QFETCH(QString, text);
    QFETCH(int, bar);
    MeterForm form;
    form.meter->addKnownWordFields({form.email});

    // The address goes in first, so it is already known when the password is judged;
    // knownWordFieldsCountAsTheyChange covers the other order.
    QTest::keyClicks(form.email, email);
    QTest::keyClicks(form.password, password);

    QCOMPARE(form.label()->text(), text);
    QCOMPARE(form.meter->text(), text);
    QCOMPARE(form.bar()->value(), bar);
}

// Collects one verdict for each of the ten keys. The first and last show the two ends of the
// scale, and a "weak" in between shows that the meter moved in steps and did not jump.
void TestStrengthMeter::followsEveryKeystroke()
{
    MeterForm form;
    QStringList seen;
    for (const QChar key : QStringLiteral("Kq7!xZ2#wR")) {
        QTest::keyClick(form.password, key.toLatin1());
        seen.append(form.meter->estimate()->verdict());
    }

    QCOMPARE(seen.first(), QStringLiteral("very weak"));
    QCOMPARE(seen.last(), QStringLiteral("very strong"));
    QVERIFY(seen.contains(QStringLiteral("weak")));
    // Removes the last key, "R", so the estimate must equal that of the nine characters left.
    // Guesses are compared because they are finer than the verdict, which might not change for one
    // character.
    QTest::keyClick(form.password, Qt::Key_Backspace);
    QCOMPARE(form.meter->estimate()->guesses,
             EstimateStrength(QStringLiteral("Kq7!xZ2#w")).guesses);
}

void TestStrengthMeter::emptyFieldShowsNothing()
{
    MeterForm form;
    QTest::keyClicks(form.password, QStringLiteral("abc"));
    QVERIFY(form.meter->estimate());

    // Empties the field without a keystroke, so the meter has to follow changes of the text and
    // not only typing.
    form.password->clear();

    QVERIFY(!form.meter->estimate());
    QCOMPARE(form.meter->text(), QString());
    QCOMPARE(form.bar()->value(), 0);
}

void TestStrengthMeter::knownWordFieldsCountAsTheyChange()
{
    MeterForm form;
    form.meter->addKnownWordFields({form.email});
    QTest::keyClicks(form.password, QStringLiteral("MargueriteOkonkwo"));
    QCOMPARE(form.meter->estimate()->verdict(), QStringLiteral("very strong"));

    QTest::keyClicks(form.email, kEmail);
    QCOMPARE(form.meter->estimate()->verdict(), QStringLiteral("very weak"));

    // Taking the address away must restore the first verdict, so words from an earlier text of the
    // field may not linger.
    form.email->clear();
    QCOMPARE(form.meter->estimate()->verdict(), QStringLiteral("very strong"));
}

void TestStrengthMeter::fixedKnownWordsCount()
{
    MeterForm form;
    QTest::keyClicks(form.password, QStringLiteral("harbourviewtrust"));
    QCOMPARE(form.meter->estimate()->verdict(), QStringLiteral("strong"));

    // Set after the password was typed, so the call itself has to bring the new verdict: "strong"
    // turns to "very weak", despite the capitals and the space in the known word.
    form.meter->setKnownWords({QStringLiteral("Harbourview Trust")});

    QCOMPARE(form.meter->estimate()->verdict(), QStringLiteral("very weak"));
}

// The name stays fixed and the description carries the verdict, on the meter and on its bar alike.
void TestStrengthMeter::accessibleToScreenReaders()
{
    MeterForm form;
    QTest::keyClicks(form.password, QStringLiteral("password"));

    QCOMPARE(form.meter->accessibleName(), QStringLiteral("Password strength"));
    QCOMPARE(form.bar()->accessibleName(), QStringLiteral("Password strength"));
    QCOMPARE(form.meter->accessibleDescription(),
             QStringLiteral("very weak, less than a second to guess"));
    QCOMPARE(form.bar()->accessibleDescription(), form.meter->accessibleDescription());
}

// The meter does not own the fields it reads, so it must drop each one when it is deleted.
void TestStrengthMeter::outlivesItsFields()
{
    MeterForm form;
    form.meter->addKnownWordFields({form.email});
    QTest::keyClicks(form.password, QStringLiteral("okonkwo1984"));
    QTest::keyClicks(form.email, kEmail);

    delete form.email;
    // Forces a new judgement, which would touch the deleted field if the meter still held it. With
    // the address gone, the password is "very strong" again.
    form.meter->setKnownWords({});
    QCOMPARE(form.meter->estimate()->verdict(), QStringLiteral("very strong"));

    // Deleting a child also takes it out of the window, so the window does not delete it a second
    // time.
    delete form.password;
    form.meter->setKnownWords({});
    QVERIFY(!form.meter->estimate());
}

QTEST_MAIN(TestStrengthMeter)
#include "test_strengthmeter.moc"
