/*
 * Checks that an entry's date survives being shown as text and read back in a given locale.
 * FormatEntryDate and ParseEntryDate must undo each other down to the second, with milliseconds
 * dropped. The zone is fixed first, in initTestCase, because the data rows and the expected texts
 * are in local time. Further tests pin the shape of the text and the input that the parser must
 * refuse.
 */
#include "entrydate.h"

#include <QTest>
#include <QTimeZone>
#include <ctime>

class TestEntryDate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTripKeepsTheSecond_data();
    void roundTripKeepsTheSecond();
    void patternHasFourDigitYearSecondsAndNoZone_data();
    void patternHasFourDigitYearSecondsAndNoZone();
    void valueWithOffsetShowsInLocalTime();
    void twoDigitYearTextIsRefused();
    void textOfAnotherShapeIsRefused_data();
    void textOfAnotherShapeIsRefused();
    void invalidValueGivesEmptyText();
};

void TestEntryDate::initTestCase()
{
    // A zone with daylight saving, so that local time and UTC differ.
    qputenv("TZ", "America/New_York");
    // The C library keeps the zone it has already read; tzset makes it take the new TZ before the
    // data rows build their local times.
    tzset();
}

void TestEntryDate::roundTripKeepsTheSecond_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QDateTime>("value");
    // 23:59:59.999 would move into the year 2000 if milliseconds were rounded rather than cut,
    // 1926 and 2026 share their last two digits, and the times near midnight and noon try the
    // 12-hour clocks.
    const QList<QDateTime> values = {
        QDateTime(QDate(2026, 3, 5), QTime(21, 7, 9, 450)),
        QDateTime(QDate(1926, 11, 30), QTime(0, 0, 1)),
        QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999)),
        QDateTime(QDate(2031, 7, 4), QTime(12, 30, 0)),
        QDateTime(QDate(2026, 1, 9), QTime(0, 5, 7)),
    };
    for (const char *localeName :
         {"en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "ko_KR", "zh_CN", "ar_EG", "fi_FI", "C"})
        for (const QDateTime &value : values)
            QTest::addRow("%s %s", localeName, qPrintable(value.toString(Qt::ISODateWithMs)))
                << QString::fromLatin1(localeName) << value;
}

void TestEntryDate::roundTripKeepsTheSecond()
{
    QFETCH(QString, localeName);
    QFETCH(QDateTime, value);
    const QLocale locale(localeName);

    const QString text = FormatEntryDate(value, locale);
    const std::optional<QDateTime> parsed = ParseEntryDate(text, locale);

    QVERIFY2(parsed.has_value(), qPrintable(text));
    // The text holds no milliseconds, so 21:07:09.450 is expected back as 21:07:09.000.
    const QDateTime toTheSecond = value.addMSecs(-value.time().msec());
    QCOMPARE(*parsed, toTheSecond);
    QCOMPARE(parsed->date().year(), value.date().year());
}

void TestEntryDate::patternHasFourDigitYearSecondsAndNoZone_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en_US") << "en_US"
                           << "3/5/2026 9:07:09 PM";
    QTest::newRow("en_GB") << "en_GB"
                           << "05/03/2026 21:07:09";
    QTest::newRow("de_DE") << "de_DE"
                           << "05.03.2026 21:07:09";
    // Finnish puts dots in the time and pads neither day nor month, so neither colons nor fixed
    // widths can be counted on.
    QTest::newRow("fi_FI") << "fi_FI"
                           << "5.3.2026 21.07.09";
}

void TestEntryDate::patternHasFourDigitYearSecondsAndNoZone()
{
    QFETCH(QString, localeName);
    QFETCH(QString, expected);
    const QDateTime value(QDate(2026, 3, 5), QTime(21, 7, 9, 450));

    QCOMPARE(FormatEntryDate(value, QLocale(localeName)), expected);
}

void TestEntryDate::valueWithOffsetShowsInLocalTime()
{
    // 12:00 at UTC+05:30 is 06:30 UTC, 01:30 in New York in March before the switch.
    const QDateTime fromServer(QDate(2026, 3, 5), QTime(12, 0, 0), QTimeZone(5 * 3600 + 1800));
    const QLocale locale(QStringLiteral("en_GB"));

    const QString text = FormatEntryDate(fromServer, locale);

    QCOMPARE(text, QStringLiteral("05/03/2026 01:30:00"));
    const std::optional<QDateTime> parsed = ParseEntryDate(text, locale);
    QVERIFY(parsed.has_value());
    // The two dates carry different zones, so the moments are compared as seconds since 1970.
    QCOMPARE(parsed->toSecsSinceEpoch(), fromServer.toSecsSinceEpoch());
}

void TestEntryDate::twoDigitYearTextIsRefused()
{
    // Qt's own short form: its "26" would read back as 1926.
    const QLocale locale(QStringLiteral("en_US"));
    const QDateTime value(QDate(2026, 3, 5), QTime(21, 7, 9));

    QVERIFY(!ParseEntryDate(locale.toString(value, QLocale::ShortFormat), locale).has_value());
}

void TestEntryDate::textOfAnotherShapeIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("words") << "yesterday";
    QTest::newRow("no seconds") << "05.03.2026 21:07";
    // Fits the German pattern digit for digit, but February has no 31st: the calendar has to be
    // checked as well as the shape.
    QTest::newRow("no such day") << "31.02.2026 21:07:09";
    QTest::newRow("ISO") << "2026-03-05T21:07:09";
}

void TestEntryDate::textOfAnotherShapeIsRefused()
{
    QFETCH(QString, text);
    QVERIFY(!ParseEntryDate(text, QLocale(QStringLiteral("de_DE"))).has_value());
}

void TestEntryDate::invalidValueGivesEmptyText()
{
    // An invalid date shows as nothing, and the "empty" row above shows that such text reads back
    // as no date.
    QCOMPARE(FormatEntryDate(QDateTime(), QLocale(QStringLiteral("de_DE"))), QString());
}

QTEST_GUILESS_MAIN(TestEntryDate)
#include "test_entrydate.moc"
