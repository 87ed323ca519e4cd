/*
 * Checks which message an entry is refused with, and that the random source can be replaced and
 * restored. The firstRefusal rows start from a complete entry, mostly with one field changed, and
 * several break two rules at once to pin the order of the checks. An empty expected text means the
 * entry is accepted.
 */
#include "entryrules.h"
#include "randomsource.h"

#include <QTest>

namespace {

// Passes every rule, so a refusal after one change must come from that change.
EntryTexts complete()
{
    return {QStringLiteral("Work"),
            QStringLiteral("Bank"),
            QStringLiteral("me"),
            QStringLiteral("secret"),
            QStringLiteral("https://bank.example"),
            QStringLiteral("a\r\nnote")};
}

// The field is chosen by a pointer to member, so one helper serves every text of the entry.
EntryTexts with(QString EntryTexts::*field, const QString &value)
{
    EntryTexts entry = complete();
    entry.*field = value;
    return entry;
}

// The common ending of the refusals for characters a password cannot hold; it starts on a new
// line.
const QString kLatin1Only =
    QStringLiteral("\r\nPlease use only Western European (Latin-1) characters.");

} // namespace

// Declared in a .cpp file with Q_OBJECT, so the generated test_rules.moc must be included at the
// end.
class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void firstRefusal_data();
    void firstRefusal();
    void randomSourceFallsBackToTheSystem();
};

void TestRules::firstRefusal_data()
{
    QTest::addColumn<EntryTexts>("entry");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("complete") << complete() << QString();
    // Only an empty title is refused; blanks are not trimmed away first.
    QTest::newRow("blanks are a title")
        << with(&EntryTexts::title, QStringLiteral("  ")) << QString();
    QTest::newRow("empty url and note") << with(&EntryTexts::url, QString()) << QString();
    // Several fields are missing here, and the group is the one reported.
    QTest::newRow("all empty") << EntryTexts{} << "Please select a Group.";
    QTest::newRow("no group") << with(&EntryTexts::group, QString()) << "Please select a Group.";
    // Title, login and password are missing; the title is named first. "All" is accepted as a
    // group.
    QTest::newRow("no title, no password") << EntryTexts{QStringLiteral("All"), {}, {}, {}, {}, {}}
                                           << "Please enter an Account Title.";
    QTest::newRow("no login") << with(&EntryTexts::login, QString())
                              << "Please enter a Login Name.";
    QTest::newRow("no password") << with(&EntryTexts::password, QString())
                                 << "Please enter Password.";
    // 30 + 1 = 31 characters is the longest password accepted. U+00FF is the last Latin-1
    // character and counts as one, though UTF-8 needs two bytes for it.
    QTest::newRow("31 characters")
        << with(&EntryTexts::password, QString(30, u'a') + u'\u00FF') << QString();
    QTest::newRow("32 characters")
        << with(&EntryTexts::password, QString(32, u'a')) << "Password is too long.";
    // U+0100 is the first code point beyond Latin-1. Positions count from 1.
    QTest::newRow("U+0100 first") << with(&EntryTexts::password, QStringLiteral("\u0100abc"))
                                  << "The password cannot hold the character at position 1." +
                                         kLatin1Only;
    // "price" fills positions 1 to 5, so the euro sign, which Latin-1 lacks, is at 6.
    QTest::newRow("euro sixth") << with(&EntryTexts::password, QStringLiteral("price€10"))
                                << "The password cannot hold the character at position 6." +
                                       kLatin1Only;
    // The emoji takes two UTF-16 units in a QString; the position reported is that of the first,
    // right after "ab".
    QTest::newRow("emoji third") << with(&EntryTexts::password, QStringLiteral("ab\U0001F511cd"))
                                 << "The password cannot hold the character at position 3." +
                                        kLatin1Only;
    // 39 + 1 = 40 characters breaks the length rule too, but the character is reported.
    QTest::newRow("unstorable named before too long")
        << with(&EntryTexts::password, QString(39, u'a') + QStringLiteral("Ω"))
        << "The password cannot hold the character at position 40." + kLatin1Only;
    // The limits are inclusive: 250 passes and 251 is refused, and likewise for the URL and the
    // note.
    QTest::newRow("title 250") << with(&EntryTexts::title, QString(250, u't')) << QString();
    QTest::newRow("title 251") << with(&EntryTexts::title, QString(251, u't'))
                               << "The Account Title is too long (at most 250 characters).";
    QTest::newRow("login 251") << with(&EntryTexts::login, QString(251, u'l'))
                               << "The Login Name is too long (at most 250 characters).";
    QTest::newRow("url 2048") << with(&EntryTexts::url, QString(2048, u'u')) << QString();
    QTest::newRow("url 2049") << with(&EntryTexts::url, QString(2049, u'u'))
                              << "The Website URL is too long (at most 2048 characters).";
    QTest::newRow("note 10000") << with(&EntryTexts::note, QString(10000, u'n')) << QString();
    QTest::newRow("note 10001") << with(&EntryTexts::note, QString(10001, u'n'))
                                << "The Note is too long (at most 10000 characters).";
    // Title and password are both too long. The password is reported, although a missing title
    // comes before a missing password.
    QTest::newRow("password checks before field limits") << EntryTexts{QStringLiteral("Work"),
                                                                       QString(251, u't'),
                                                                       QStringLiteral("me"),
                                                                       QString(32, u'a'),
                                                                       {},
                                                                       {}}
                                                         << "Password is too long.";
}

void TestRules::firstRefusal()
{
    QFETCH(EntryTexts, entry);
    QFETCH(QString, refusal);

    // No refusal becomes an empty string, to match the rows that expect acceptance.
    QCOMPARE(EntryRules::firstRefusal(entry).value_or(QString()), refusal);
}

void TestRules::randomSourceFallsBackToTheSystem()
{
    // A fixed source giving the highest value allowed: for a bound of 66 that is 65, which
    // RandomBelow must pass on.
    SetRandomSourceForTesting([](int bound) { return bound - 1; });
    QCOMPARE(RandomBelow(66), 65);
    // An empty function removes the replacement; the source is global, so it would otherwise stay
    // in force.
    SetRandomSourceForTesting({});
    // Real random values cannot be predicted, so only the range 0 to 65 is checked, over many
    // draws.
    for (int i = 0; i < 1000; ++i) {
        const int value = RandomBelow(66);
        QVERIFY(value >= 0 && value < 66);
    }
}

QTEST_GUILESS_MAIN(TestRules)
#include "test_rules.moc"
