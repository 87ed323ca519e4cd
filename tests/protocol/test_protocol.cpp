/*
 * Tests the wire protocol from the bytes up: frames taken out of a stream, JSON values decoded and
 * encoded by kind, tables, date-times, strings, and the catalogue of methods. Tables are read both
 * by TableReader and by the generic decoder, and the results must agree cell by cell. The time
 * zone is state of the whole process: initTestCase sets UTC first, and TimeZoneForTest changes it
 * for a scope and puts it back, so tests that compare local times depend on both.
 */
#include "badframes.h"
#include "framecodec.h"
#include "hardtable.h"
#include "jsonwriter.h"
#include "methodcatalogue.h"
#include "tablereader.h"
#include "wirevalue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <ctime>

namespace {

// Holds a text beyond ASCII, a number, a Boolean and a null, so a frame that loses or converts one
// of them no longer compares equal.
const QJsonObject kMessage{
    {"op", "execute"}, {"id", 3}, {"values", QJsonArray{"Grüße", 42, true, QJsonValue()}}};

// Has one column for each kind a cell can take. The dates end in +00:00 because the values test
// wants the table back unchanged, and that is the form written under UTC; a Z would name the same
// instant but compare as different text.
QJsonObject goodTable()
{
    return {{"columns", QJsonArray{QJsonObject{{"name", "When"}, {"kind", "datetime"}},
                                   QJsonObject{{"name", "Title"}, {"kind", "text"}},
                                   QJsonObject{{"name", "Id"}, {"kind", "integer"}},
                                   QJsonObject{{"name", "Fav"}, {"kind", "boolean"}}}},
            {"rows", QJsonArray{QJsonArray{"2024-01-02T03:04:05.006+00:00", "a", 1, true},
                                QJsonArray{"2025-12-31T23:59:59.999+00:00", "", -7, false}}}};
}

// Runs the test process in a time zone (the TZ variable) until it goes.
class TimeZoneForTest
{
public:
    // The old value is saved in the initialiser, before TZ is overwritten. tzset makes the C
    // library take up the new value, which it may otherwise go on ignoring.
    explicit TimeZoneForTest(const QByteArray &zone)
        : m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZoneForTest()
    {
        // A null value means that TZ was not set before; it is then removed, as an empty TZ is not
        // the same as none.
        m_previous.isNull() ? qunsetenv("TZ") : qputenv("TZ", m_previous);
        tzset();
    }
    // A copy would restore the zone a second time, at the end of its own life.
    TimeZoneForTest(const TimeZoneForTest &) = delete;
    TimeZoneForTest &operator=(const TimeZoneForTest &) = delete;

private:
    QByteArray m_previous;
};

QJsonObject tableWith(const QJsonArray &columns, const QJsonArray &rows)
{
    return {{"columns", columns}, {"rows", rows}};
}

// Gives what it holds in pieces of at most `piece` bytes a read, as a socket
// gives what has come.
class PiecewiseDevice : public QIODevice
{
public:
    PiecewiseDevice(QByteArray bytes, qint64 piece)
        : m_bytes(std::move(bytes))
        , m_piece(piece)
    {
        // Unbuffered keeps QIODevice from reading ahead into a buffer of its own. Otherwise left()
        // would count bytes as taken that the reader under test never asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 left() const { return m_bytes.size() - m_at; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // With 3 bytes left, a piece of 5 and a request for 4, the result is 3. When nothing is
        // left it is 0, which the frame reader sees as no data for now.
        const qint64 count = std::min({maxSize, m_piece, left()});
        std::copy_n(m_bytes.constData() + m_at, count, data);
        m_at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_piece;
    qint64 m_at = 0;
};

// A text of `length` units that differs from its neighbours' texts.
QString rowText(int row, int length)
{
    // Row 0 gives a run of a and row 25 a run of z; row 26 starts again with a. A length of 0
    // gives an empty text.
    return QString(length, QChar(u'a' + row % 26));
}

// Takes the rows from `from` up to but not including `to`. The second cell holds the row's index
// in the whole list, so a part that starts later goes on counting.
QByteArray textRowsJson(const QList<int> &lengths, qsizetype from, qsizetype to)
{
    QJsonArray rows;
    for (qsizetype row = from; row < to; ++row)
        rows.append(QJsonArray{rowText(int(row), lengths[row]), int(row)});
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

// "name:kind:direction" for every parameter, in ordinal order.
QStringList signature(const MethodSpec &methodSpec)
{
    QStringList parts;
    for (const ParamSpec &param : methodSpec.params)
        parts << QStringLiteral("%1:%2:%3")
                     .arg(param.name, kindName(param.kind), directionName(param.direction));
    return parts;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the enumeration in a QVariant.
Q_DECLARE_METATYPE(ValueKind)

class ProtocolTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot of this name once, before the tests, so the zone is set by the time a
    // date is converted.
    void initTestCase();
    void encodedFrameHasLengthThenCompactJson();
    void frameSplitAcrossReads_data();
    void frameSplitAcrossReads();
    void severalFramesInOneRead();
    void badFramesFailTheReader_data();
    void badFramesFailTheReader();
    void largestFrameIsAccepted();
    void frameReadFromDeviceTakesNoMoreThanItself_data();
    void frameReadFromDeviceTakesNoMoreThanItself();
    void frameBeyondLimitIsNotReadFromDevice();
    void values_data();
    void values();
    void dateTimesKeepTheirMilliseconds();
    void dateTimesAreInstantsInEveryZone_data();
    void dateTimesAreInstantsInEveryZone();
    void dateTimeBounds_data();
    void dateTimeBounds();
    void tablesRoundTrip();
    void tableDatesReadAsSingleValues_data();
    void tableDatesReadAsSingleValues();
    void writtenDateTimesAreUtc_data();
    void writtenDateTimesAreUtc();
    void tableReaderGivesTheGenericCells();
    void tableReaderTakesPartsInTurn();
    void textsKeptAcrossGrowth_data();
    void textsKeptAcrossGrowth();
    void copiedTableKeepsItsTexts();
    void tableReaderRefuses_data();
    void tableReaderRefuses();
    void tableReaderRefusesEveryCutText();
    void writtenStringsReadBack_data();
    void writtenStringsReadBack();
    void utf8TextIsWrittenAsItsUtf16Form_data();
    void utf8TextIsWrittenAsItsUtf16Form();
    void kindAndDirectionNames();
    void tableColumnsByName();
    void catalogue_data();
    void catalogue();
    void catalogueLookup();
};

// Date-times are written with this machine's offset: UTC makes tables
// written back comparable with what was read.
void ProtocolTest::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
}

void ProtocolTest::encodedFrameHasLengthThenCompactJson()
{
    const QByteArray frame = encodeFrame(kMessage);
    const QByteArray body = frame.mid(4);
    // The four bytes hold the length of the body alone, in big-endian order, not counting
    // themselves.
    QCOMPARE(qFromBigEndian<quint32>(frame.constData()), quint32(body.size()));
    QVERIFY(!body.contains('\n'));
    QCOMPARE(QJsonDocument::fromJson(body).object(), kMessage);
}

void ProtocolTest::frameSplitAcrossReads_data()
{
    QTest::addColumn<int>("cut");
    const int size = int(encodeFrame(kMessage).size());
    // 1 and 3 cut inside the length, 4 right behind it, 5 after the first byte of the body, and
    // the last two inside the body and one byte short of its end.
    for (int cut : {1, 3, 4, 5, size / 2, size - 1})
        QTest::addRow("cut at %d", cut) << cut;
}

void ProtocolTest::frameSplitAcrossReads()
{
    QFETCH(int, cut);
    const QByteArray frame = encodeFrame(kMessage);
    FrameReader reader;
    QJsonObject message;
    reader.append(frame.left(cut));
    // Asking too early must leave the bytes in the reader, as the rest appended next has to
    // complete the same frame.
    QCOMPARE(reader.next(&message), FrameReader::Status::NeedMore);
    reader.append(frame.mid(cut));
    QCOMPARE(reader.next(&message), FrameReader::Status::Frame);
    QCOMPARE(message, kMessage);
    QCOMPARE(reader.next(&message), FrameReader::Status::NeedMore);
}

void ProtocolTest::severalFramesInOneRead()
{
    const QJsonObject second{{"op", "ping"}, {"id", 4}};
    const QByteArray third = encodeFrame({{"op", "close"}, {"handle", 1}});
    FrameReader reader;
    // Two whole frames and the start of a third: its four length bytes and one byte of the body.
    reader.append(encodeFrame(kMessage) + encodeFrame(second) + third.left(5));
    QJsonObject message;
    QCOMPARE(reader.next(&message), FrameReader::Status::Frame);
    QCOMPARE(message, kMessage);
    QCOMPARE(reader.next(&message), FrameReader::Status::Frame);
    QCOMPARE(message, second);
    // The reader now knows the length of the third frame but holds one byte of its body, so it has
    // to wait.
    QCOMPARE(reader.next(&message), FrameReader::Status::NeedMore);
    reader.append(third.mid(5));
    QCOMPARE(reader.next(&message), FrameReader::Status::Frame);
    QCOMPARE(message.value("handle").toInt(), 1);
}

void ProtocolTest::badFramesFailTheReader_data()
{
    addBadFrameRows();
}

void ProtocolTest::badFramesFailTheReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    FrameReader reader;
    QJsonObject message;
    reader.append(bytes);
    QCOMPARE(reader.next(&message), FrameReader::Status::Error);
    QVERIFY2(reader.errorText().contains(error), qPrintable(reader.errorText()));
    QVERIFY(reader.failed());
    // The stream cannot be trusted any more: a good frame after it is not read.
    reader.append(encodeFrame(kMessage));
    QCOMPARE(reader.next(&message), FrameReader::Status::Error);
}

void ProtocolTest::largestFrameIsAccepted()
{
    // The wrapping around the text, from the opening brace to the closing one, takes 8 bytes, so
    // the body comes to exactly the limit. The limit includes that size and leaves the length
    // bytes out.
    const QByteArray text(kMaxFrameBytes - 8, 'x');
    const QByteArray body = "{\"t\":\"" + text + "\"}";
    QCOMPARE(body.size(), kMaxFrameBytes);
    FrameReader reader;
    reader.append(rawFrame(body));
    QJsonObject message;
    QCOMPARE(reader.next(&message), FrameReader::Status::Frame);
    QCOMPARE(message.value("t").toString().size(), text.size());
}

void ProtocolTest::frameReadFromDeviceTakesNoMoreThanItself_data()
{
    QTest::addColumn<qint64>("piece");
    const qint64 size = encodeFrame(kMessage).size();
    // The pieces split the length, end with it, reach one byte into the body, stop one short of
    // the frame and match it. The last is larger than both frames together, so there the reader
    // itself must ask for no more than it needs.
    for (const qint64 piece :
         {qint64(1), qint64(3), qint64(4), qint64(5), size - 1, size, qint64(1) << 20})
        QTest::addRow("%lld bytes a read", static_cast<long long>(piece)) << piece;
}

void ProtocolTest::frameReadFromDeviceTakesNoMoreThanItself()
{
    QFETCH(qint64, piece);
    const QJsonObject second{{"op", "ping"}, {"id", 4}};
    const QByteArray following = encodeFrame(second);
    PiecewiseDevice device(encodeFrame(kMessage) + following, piece);
    FrameReader reader;
    QJsonObject message;
    // next comes first and reports NeedMore on the empty reader. Demanding progress from readFrom
    // keeps the loop from running for ever when the device has nothing to give.
    while (reader.next(&message) == FrameReader::Status::NeedMore)
        QVERIFY(reader.readFrom(device) > 0);
    QCOMPARE(message, kMessage);
    // The next frame is still where it came from.
    QCOMPARE(device.left(), following.size());
    // Together with the count above this accounts for the bytes: none of the second frame was
    // taken, and none of the first is left over.
    QCOMPARE(reader.bufferedBytes(), 0);
    while (reader.next(&message) == FrameReader::Status::NeedMore)
        QVERIFY(reader.readFrom(device) > 0);
    QCOMPARE(message, second);
    QCOMPARE(reader.readFrom(device), 0);
}

void ProtocolTest::frameBeyondLimitIsNotReadFromDevice()
{
    QByteArray header(kFrameHeaderBytes, Qt::Uninitialized);
    // One byte more than the limit, announced in a header that is otherwise well formed.
    qToBigEndian(static_cast<quint32>(kMaxFrameBytes + 1), header.data());
    PiecewiseDevice device(header + QByteArray(64, '{'), 1 << 20);
    FrameReader reader;
    // The device would hand over everything at once, yet the reader takes the length alone, and
    // after judging it asks for nothing further. The 64 bytes of body stay in the device.
    QCOMPARE(reader.readFrom(device), kFrameHeaderBytes);
    QCOMPARE(reader.readFrom(device), 0);
    QCOMPARE(device.left(), 64);
    QJsonObject message;
    QCOMPARE(reader.next(&message), FrameReader::Status::Error);
    QVERIFY(reader.errorText().contains("exceeds the limit"));
}

void ProtocolTest::values_data()
{
    QTest::addColumn<ValueKind>("kind");
    QTest::addColumn<QJsonValue>("json");
    QTest::addColumn<bool>("good");

    using K = ValueKind;
    QTest::newRow("text") << K::Text << QJsonValue("Grüße\n") << true;
    QTest::newRow("text empty") << K::Text << QJsonValue("") << true;
    QTest::newRow("text from number") << K::Text << QJsonValue(5) << false;
    // Null is not taken as an empty text; the kind Json, further down, does accept it.
    QTest::newRow("text from null") << K::Text << QJsonValue() << false;
    QTest::newRow("integer") << K::Integer << QJsonValue(-42) << true;
    // Both ends of the 32-bit range are included and the next number above is refused. They are
    // written as doubles because 2147483648 does not fit an int.
    QTest::newRow("integer lowest") << K::Integer << QJsonValue(-2147483648.0) << true;
    QTest::newRow("integer highest") << K::Integer << QJsonValue(2147483647.0) << true;
    QTest::newRow("integer too big") << K::Integer << QJsonValue(2147483648.0) << false;
    QTest::newRow("integer fraction") << K::Integer << QJsonValue(1.5) << false;
    QTest::newRow("integer from text") << K::Integer << QJsonValue("7") << false;
    QTest::newRow("integer from boolean") << K::Integer << QJsonValue(true) << false;
    QTest::newRow("boolean") << K::Boolean << QJsonValue(false) << true;
    QTest::newRow("boolean from number") << K::Boolean << QJsonValue(1) << false;
    QTest::newRow("boolean from text") << K::Boolean << QJsonValue("true") << false;
    // The accepted form has a T between date and time, exactly three digits of milliseconds, and
    // then nothing, a Z or an offset with a colon. The refused rows below break one of these at a
    // time or name a day that does not exist.
    QTest::newRow("datetime") << K::DateTime << QJsonValue("2024-02-29T23:59:58.123") << true;
    QTest::newRow("datetime no day")
        << K::DateTime << QJsonValue("2023-02-29T10:00:00.000") << false;
    QTest::newRow("datetime no millis")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58") << false;
    QTest::newRow("datetime blank")
        << K::DateTime << QJsonValue("2024-02-29 23:59:58.123") << false;
    QTest::newRow("datetime number") << K::DateTime << QJsonValue(45000.5) << false;
    QTest::newRow("datetime with offset")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58.123+05:30") << true;
    QTest::newRow("datetime west of UTC")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58.123-03:00") << true;
    QTest::newRow("datetime in UTC")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58.123Z") << true;
    QTest::newRow("datetime offset without colon")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58.123+0100") << false;
    QTest::newRow("datetime offset of 15 hours")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58.123+15:00") << false;
    QTest::newRow("datetime offset half written")
        << K::DateTime << QJsonValue("2024-02-29T23:59:58.123+01") << false;
    QTest::newRow("table") << K::Table << QJsonValue(goodTable()) << true;
    QTest::newRow("table without rows")
        << K::Table << QJsonValue(tableWith(QJsonArray{}, QJsonArray{})) << true;
    QTest::newRow("table rows missing")
        << K::Table << QJsonValue(QJsonObject{{"columns", QJsonArray{}}}) << false;
    // The table has four columns and the row one cell; a short row is refused, not filled up.
    QTest::newRow("table short row")
        << K::Table
        << QJsonValue(tableWith(goodTable()["columns"].toArray(), QJsonArray{QJsonArray{"x"}}))
        << false;
    QTest::newRow("table cell of wrong kind")
        << K::Table
        << QJsonValue(tableWith(QJsonArray{QJsonObject{{"name", "Id"}, {"kind", "integer"}}},
                                QJsonArray{QJsonArray{"1"}}))
        << false;
    // Both the unknown kind and a table inside a table are refused from the columns, as there are
    // no rows to object to.
    QTest::newRow("table in a table")
        << K::Table
        << QJsonValue(tableWith(QJsonArray{QJsonObject{{"name", "T"}, {"kind", "table"}}}, {}))
        << false;
    QTest::newRow("table column unknown kind")
        << K::Table
        << QJsonValue(tableWith(QJsonArray{QJsonObject{{"name", "T"}, {"kind", "blob"}}}, {}))
        << false;
    QTest::newRow("table column without name")
        << K::Table << QJsonValue(tableWith(QJsonArray{QJsonObject{{"kind", "text"}}}, {}))
        << false;
    QTest::newRow("table from array") << K::Table << QJsonValue(QJsonArray{}) << false;
    QTest::newRow("json null") << K::Json << QJsonValue() << true;
    QTest::newRow("json object") << K::Json << QJsonValue(QJsonObject{{"a", 1}}) << true;
    QTest::newRow("json array") << K::Json << QJsonValue(QJsonArray{1, "b"}) << true;
}

void ProtocolTest::values()
{
    QFETCH(ValueKind, kind);
    QFETCH(QJsonValue, json);
    QFETCH(bool, good);
    QString error;
    const auto decoded = decodeValue(kind, json, &error);
    // Comparing the presence first makes the later reading of the decoded value valid in the good
    // rows.
    QCOMPARE(decoded.has_value(), good);
    // What came in goes out unchanged; a date-time as the same instant, written
    // with this machine's offset.
    if (good && kind == ValueKind::DateTime)
        QCOMPARE(decodeDateTime(encodeValue(kind, *decoded).toString()), decoded->toDateTime());
    else if (good)
        QCOMPARE(encodeValue(kind, *decoded), json);
    else
        QVERIFY(!error.isEmpty());
}

void ProtocolTest::dateTimesKeepTheirMilliseconds()
{
    // 09:30 at one hour ahead of UTC is 08:30 UTC. Seen from nine and a half hours behind, that is
    // 23:00 on the day before, so the offset must change the date as well.
    const QDateTime moment(QDate(2026, 12, 15), QTime(9, 30, 0, 7), Qt::OffsetFromUTC, 3600);
    QCOMPARE(encodeDateTime(moment), QStringLiteral("2026-12-15T09:30:00.007+01:00"));
    QCOMPARE(encodeDateTime(moment.toOffsetFromUtc(-(9 * 3600 + 30 * 60))),
             QStringLiteral("2026-12-14T23:00:00.007-09:30"));
    QCOMPARE(decodeDateTime(encodeDateTime(moment)), moment);
    // QDateTime compares instants, so the line before would pass for any offset. This one makes
    // sure that the result is in local time.
    QCOMPARE(decodeDateTime(encodeDateTime(moment))->timeSpec(), Qt::LocalTime);
}

void ProtocolTest::dateTimesAreInstantsInEveryZone_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("utcMs");

    // 02:30 on 29 March 2026 does not exist in Berlin (clocks go from 02:00 to 03:00).
    QTest::newRow("Berlin, offset in the gap's wall time")
        << QByteArray("Europe/Berlin") << "2026-03-29T02:30:00.000+01:00"
        << QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch();
    // A text without an offset is local time. For a time skipped by the clocks the winter offset
    // of one hour is expected, so 02:30 is 01:30 UTC.
    QTest::newRow("Berlin, older text in the gap")
        << QByteArray("Europe/Berlin") << "2026-03-29T02:30:00.000"
        << QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch();
    // The offset in the text decides and not the zone of the machine: 12:00 at +02:00 is 10:00 UTC
    // in New York as well.
    QTest::newRow("New York, summer offset")
        << QByteArray("America/New_York") << "2026-07-01T12:00:00.000+02:00"
        << QDateTime(QDate(2026, 7, 1), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("Tokyo, older text is local")
        << QByteArray("Asia/Tokyo") << "2026-07-01T12:00:00.000"
        << QDateTime(QDate(2026, 7, 1), QTime(3, 0), Qt::UTC).toMSecsSinceEpoch();
}

void ProtocolTest::dateTimesAreInstantsInEveryZone()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    QFETCH(qint64, utcMs);
    // -1 stands for a refused text. The expected instants lie in 2026, so it cannot be mistaken
    // for one of them.
    qint64 decodedMs = -1;
    qint64 againMs = -1;
    {
        // The zone holds for this block, and the results are kept as plain numbers outside it. The
        // second pass writes the date-time with the local offset and reads it again, which must
        // lead to the same instant.
        const TimeZoneForTest inZone(zone);
        const auto decoded = decodeDateTime(text);
        decodedMs = decoded ? decoded->toMSecsSinceEpoch() : -1;
        const auto again = decoded ? decodeDateTime(encodeDateTime(*decoded)) : std::nullopt;
        againMs = again ? again->toMSecsSinceEpoch() : -1;
    }
    QCOMPARE(decodedMs, utcMs);
    QCOMPARE(againMs, utcMs);
}

void ProtocolTest::tablesRoundTrip()
{
    QString error;
    const auto decoded = decodeValue(ValueKind::Table, goodTable(), &error);
    QVERIFY2(decoded, qPrintable(error));
    const WireTable table = decoded->value<WireTable>();
    QCOMPARE(table.columns.size(), 4);
    QCOMPARE(table.columns[0], (WireColumn{"When", ValueKind::DateTime}));
    QCOMPARE(table.rows.size(), 2);
    // The expected value is a local time, and matches 03:04:05.006+00:00 because the tests run
    // under UTC.
    QCOMPARE(table.rows[0][0].toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
    QCOMPARE(table.rows[1][2].toInt(), -7);
    QCOMPARE(table.rows[1][3].toBool(), false);
}

void ProtocolTest::tableReaderGivesTheGenericCells()
{
    const QByteArray json = hardTable(10000);
    const std::optional<WireTable> generic = genericTable(json);
    QVERIFY(generic);
    bool continued = false;
    QString error;
    const std::optional<CompactTable> compact = TableReader::read(json, &continued, &error);
    QVERIFY2(compact, qPrintable(error));
    QVERIFY(continued);
    // Compares every cell of the hard table. Errors the two readers have in common would pass
    // here, which is why the values below are spelled out.
    QCOMPARE(compact->toWireTable(), *generic);

    // Spelled out too, so that both readers cannot be wrong alike.
    QCOMPARE(compact->text(0, 1), QStringLiteral(R"(say "hi" \ back\slash /)"));
    QCOMPARE(compact->text(1, 1), QString::fromUtf8("été \U0001F600 €"));
    // The length of 20 is given because the text ends in a NUL, at which a search for the end
    // would stop.
    QCOMPARE(compact->text(1, 2), QStringView(u"tab\there\r\nline\b\f \x01\x1f\0", 20));
    QCOMPARE(compact->text(2, 1), QString::fromUtf8("Grüße 日本 \U0001F600"));
    QCOMPARE(compact->text(2, 2), QString(10000, u'n'));
    QCOMPARE(compact->text(3, 1), QString());
    // Date-times are held as milliseconds since 1970 in UTC.
    QCOMPARE(compact->value(0, 0),
             QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch());
    // 01:00 on 25 October at +02:00 is 23:00 UTC on 24 October.
    QCOMPARE(compact->value(1, 0),
             QDateTime(QDate(2026, 10, 24), QTime(23, 0), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(compact->value(1, 3), -2147483648LL);
    QCOMPARE(compact->value(2, 3), 2147483647LL);
    // A Boolean is held as a number, with true as 1.
    QCOMPARE(compact->value(2, 4), 1);
}

void ProtocolTest::tableReaderTakesPartsInTurn()
{
    bool continued = false;
    QString error;
    const QByteArray rows = hardRows(300);
    std::optional<CompactTable> table = TableReader::read(hardTable(300), &continued, &error);
    QVERIFY2(table, qPrintable(error));
    QVERIFY2(TableReader::appendRows(*table, rows, &error), qPrintable(error));
    // A part without rows must be accepted and add nothing; the count below stays at 4 + 4.
    QVERIFY2(TableReader::appendRows(*table, "[]", &error), qPrintable(error));
    table->squeeze();

    std::optional<WireTable> generic = genericTable(hardTable(300));
    QVERIFY(generic);
    // The generic route is given the same two parts, so the comparison covers the joining as well
    // as the reading.
    QVERIFY(appendTableRows(*generic, QJsonDocument::fromJson(rows).array(), &error));
    QCOMPARE(table->rowCount(), 8);
    QCOMPARE(table->toWireTable(), *generic);
    // The rows of the first part stay where they were put.
    QCOMPARE(table->text(2, 2), QString(300, u'n'));
    // Row 6 is the third row of the second part, whose rows start at index 4.
    QCOMPARE(table->text(6, 2), QString(300, u'n'));
}

void ProtocolTest::textsKeptAcrossGrowth_data()
{
    // A column's first room is its first text, in whole pages of 2,048
    // units; it then grows fourfold.
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<int>("firstPart");
    // The first text takes the whole room of 2,048, so the single unit after it needs the first
    // growth, to 8,192.
    QTest::addRow("a text exactly filling a page") << QList<int>{2048, 1, 2047} << 1;
    // 2,049 units need two pages, 4,096. The next 2,047 fill them to the last unit, and the 3 that
    // follow force the growth.
    QTest::addRow("a text one unit beyond a page") << QList<int>{2049, 2047, 3} << 2;
    // The first part fills 2,048 units. The next row makes the column grow to 8,192, which 1 +
    // 6,143 more units fill exactly, and the last row makes it grow a second time.
    QTest::addRow("a part ending where the column is full")
        << QList<int>{1024, 1024, 1, 6143, 1} << 2;
    QTest::addRow("a part ending where the column grows") << QList<int>{1024, 1025, 7} << 2;
    // Empty texts need no room, so the first room is taken by the third row. The 4,096 units at
    // the end then no longer fit into 2,048.
    QTest::addRow("empty texts before the first") << QList<int>{0, 0, 5, 0, 4096} << 1;
    QTest::addRow("only empty texts") << QList<int>{0, 0, 0} << 2;
    // The long text has 2,097,153 units, far more than four times the first page, so a single
    // fourfold step is not enough to hold it.
    QTest::addRow("growing into huge pages") << QList<int>{3, 2 * 1024 * 1024 + 1, 5} << 2;
}

void ProtocolTest::textsKeptAcrossGrowth()
{
    QFETCH(QList<int>, lengths);
    QFETCH(int, firstPart);
    const QByteArray first = R"({"columns":[{"name":"Note","kind":"text"},)"
                             R"({"name":"Id","kind":"integer"}],"rows":)" +
                             textRowsJson(lengths, 0, firstPart) + R"(,"continued":true})";
    bool continued = false;
    QString error;
    std::optional<CompactTable> table = TableReader::read(first, &continued, &error);
    QVERIFY2(table, qPrintable(error));
    // The first `firstPart` rows came with the table; the rest are added to the columns as they
    // stand, in the middle of their growth.
    QVERIFY(
        TableReader::appendRows(*table, textRowsJson(lengths, firstPart, lengths.size()), &error));
    // Runs before and after squeeze, which may change the room but not the texts. A failed
    // QCOMPARE leaves only the lambda, so the test goes on to the second check though it is
    // already marked as failed.
    const auto check = [&] {
        QCOMPARE(table->rowCount(), lengths.size());
        for (int row = 0; row < lengths.size(); ++row) {
            QCOMPARE(table->text(row, 0), rowText(row, lengths[row]));
            QCOMPARE(table->value(row, 1), row);
        }
    };
    check();
    table->squeeze();
    check();
}

void ProtocolTest::copiedTableKeepsItsTexts()
{
    CompactTable original({{"Title", ValueKind::Text}});
    original.appendText(u"first");
    original.endRow();
    // Taken after one row, so both tables begin with the same text and then get different second
    // rows.
    CompactTable copy = original;
    // Both grow beyond the room they shared.
    original.appendText(rowText(1, 5000));
    original.endRow();
    copy.appendText(rowText(2, 3));
    copy.endRow();
    // Gives up the spare room of the copy while the original, with its 5,000 units, is still in
    // use; neither may see the other's change.
    copy.squeeze();
    QCOMPARE(original.rowCount(), 2);
    QCOMPARE(original.text(0, 0), u"first");
    QCOMPARE(original.text(1, 0), rowText(1, 5000));
    QCOMPARE(copy.rowCount(), 2);
    QCOMPARE(copy.text(0, 0), u"first");
    QCOMPARE(copy.text(1, 0), rowText(2, 3));
}

void ProtocolTest::tableReaderRefuses_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("genericToo"); // false where Qt's JSON reader lets it pass

    // The cells are put in as raw JSON, so a row can be malformed in one cell while the other two
    // stay good. The refusal then has a single cause.
    const auto row = [](const QByteArray &text, const QByteArray &number, const QByteArray &date) {
        return "[[" + text + "," + number + "," + date + "]]";
    };
    const QByteArray date = R"("2026-01-01T00:00:00.000Z")";
    QTest::newRow("unknown escape") << row(R"("a\x")", "1", date) << "unknown escape" << false;
    QTest::newRow("short \\u escape") << row("\"\\u12\"", "1", date) << "four hex digits" << true;
    QTest::newRow("\\u escape without hex")
        << row("\"\\u12g4\"", "1", date) << "four hex digits" << true;
    QTest::newRow("text not closed") << QByteArray(R"([["abc)") << "not closed" << true;
    QTest::newRow("raw control character")
        << row("\"a\x01b\"", "1", date) << "control character" << false;
    // 0xC3 announces a second byte from 0x80 to 0xBF, and 0x28 is an ordinary bracket.
    QTest::newRow("broken UTF-8") << row("\"\xC3\x28\"", "1", date) << "not valid UTF-8" << true;
    // These two bytes would spell the slash, which has a one-byte form; longer spellings are not
    // valid UTF-8.
    QTest::newRow("overlong UTF-8") << row("\"\xC0\xAF\"", "1", date) << "not valid UTF-8" << true;
    // The bytes spell U+D800, half of a surrogate pair, which UTF-8 may not encode.
    QTest::newRow("UTF-8 of a surrogate")
        << row("\"\xED\xA0\x80\"", "1", date) << "not valid UTF-8" << true;
    QTest::newRow("UTF-8 cut short")
        << row("\"\xF0\x9F\x98\"", "1", date) << "not valid UTF-8" << true;
    QTest::newRow("null text") << row("null", "1", date)
                               << "expected a value of kind text, got null" << true;
    QTest::newRow("number as text") << row("5", "1", date) << "expected a text" << true;
    QTest::newRow("too few cells") << QByteArray(R"([["a",1]])") << "one cell per column" << true;
    // The extra cell is added to the date argument, so the row ends with a fourth cell for three
    // columns.
    QTest::newRow("too many cells")
        << row(R"("a")", "1", date + ",2") << "one cell per column" << true;
    QTest::newRow("row is no array") << QByteArray(R"([{"a":1}])") << "one cell per column" << true;
    QTest::newRow("integer beyond 32 bits")
        << row(R"("a")", "2147483648", date) << "expected a 32-bit integer" << true;
    QTest::newRow("integer with a fraction")
        << row(R"("a")", "1.5", date) << "expected a 32-bit integer" << true;
    // A JSON number ends after a leading 0. The 1 behind it stands where a comma should be, and so
    // the refusal is about the cells and not about the number.
    QTest::newRow("number with a leading zero")
        << row(R"("a")", "01", date) << "one cell per column" << true;
    QTest::newRow("no date") << row(R"("a")", "1", R"("2026-02-30T00:00:00.000Z")")
                             << "expected a date-time" << true;
    QTest::newRow("offset too far") << row(R"("a")", "1", R"("2026-01-01T00:00:00.000+14:01")")
                                    << "offset must lie within" << true;
    QTest::newRow("text after the rows") << QByteArray("[] x") << "text follows" << true;
    QTest::newRow("no rows") << QByteArray("{}") << "'[' expected" << true;
}

// Malformed rows are refused with a reason, never half taken; the generic
// decoder refuses them as well, but for an unknown escape or a raw control
// character, which Qt's JSON reader lets pass.
void ProtocolTest::tableReaderRefuses()
{
    QFETCH(QByteArray, rows);
    QFETCH(QString, error);
    QFETCH(bool, genericToo);
    const QByteArray columns = R"({"columns":[{"name":"T","kind":"text"},)"
                               R"({"name":"N","kind":"integer"},{"name":"D","kind":"datetime"}],)";
    CompactTable table(QList<WireColumn>{
        {"T", ValueKind::Text}, {"N", ValueKind::Integer}, {"D", ValueKind::DateTime}});
    QString refusal;
    QVERIFY(!TableReader::appendRows(table, rows, &refusal));
    QVERIFY2(refusal.contains(error), qPrintable(refusal));
    // The table was empty before, so a count of 0 shows that no part of the refused row was kept.
    QCOMPARE(table.rowCount(), 0);
    bool continued = false;
    // The same rows must also be refused inside a whole table text, where they come after the
    // columns.
    QVERIFY(!TableReader::read(columns + R"("rows":)" + rows + "}", &continued, &refusal));
    QCOMPARE(!genericTable(columns + R"("rows":)" + rows + "}"), genericToo);
}

void ProtocolTest::tableReaderRefusesEveryCutText()
{
    const QByteArray json = hardTable(40);
    bool continued = false;
    QString error;
    QVERIFY(TableReader::read(json, &continued, &error));
    // Goes through every proper beginning of the text, the empty one included. The closing brace
    // comes last, so none of them is a complete table. The note is short here because the whole
    // text is read again for each cut.
    for (qsizetype cut = 0; cut < json.size(); ++cut) {
        // Cleared each time, so that a reason left from the cut before cannot pass for a new one.
        error.clear();
        QVERIFY2(!TableReader::read(json.first(cut), &continued, &error), json.first(cut).data());
        QVERIFY(!error.isEmpty());
    }
}

void ProtocolTest::kindAndDirectionNames()
{
    for (ValueKind kind : {ValueKind::Text, ValueKind::Integer, ValueKind::Boolean,
                           ValueKind::DateTime, ValueKind::Table, ValueKind::Json})
        QCOMPARE(kindFromName(kindName(kind)), kind);
    // Kind names are matched with their case, so only the small form "text" is known.
    QCOMPARE(kindFromName("Text"), std::nullopt);
    QCOMPARE(kindFromName("string"), std::nullopt);
    for (ParamDirection direction :
         {ParamDirection::In, ParamDirection::InOut, ParamDirection::Result})
        QCOMPARE(directionFromName(directionName(direction)), direction);
    QCOMPARE(directionFromName("out"), std::nullopt);
}

void ProtocolTest::tableColumnsByName()
{
    const WireTable table{{{"FirstName", ValueKind::Text}, {"UserID", ValueKind::Integer}}, {}};
    // Column names are found without regard to case, unlike the kind names above; a missing column
    // gives -1.
    QCOMPARE(table.columnIndex("userid"), 1);
    QCOMPARE(table.columnIndex("FIRSTNAME"), 0);
    QCOMPARE(table.columnIndex("Phone"), -1);
}

void ProtocolTest::catalogue_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("params");

    // Shared by piCreateNew and piEdit, which have the same parameters. The order counts, as the
    // test compares the list position by position.
    const QStringList item{"ItemID:integer:inout",
                           "UserID:integer:in",
                           "GroupID:integer:in",
                           "Title:text:in",
                           "LoginAccount:text:in",
                           "LoginPass:text:in",
                           "WebURL:text:in",
                           "Note:text:in",
                           "EntryDate:datetime:in",
                           "Favourite:boolean:in",
                           "ReturnParameter:boolean:result"};
    QTest::newRow("DSServerModuleCreate")
        << "DSServerModuleCreate" << QStringList{"Sender:json:in"};
    QTest::newRow("EchoString") << "EchoString"
                                << QStringList{"Value:text:in", "ReturnParameter:text:result"};
    QTest::newRow("ReverseString")
        << "ReverseString" << QStringList{"Value:text:in", "ReturnParameter:text:result"};
    QTest::newRow("getCountries") << "getCountries" << QStringList{"ReturnParameter:table:result"};
    QTest::newRow("getUserTypes") << "getUserTypes" << QStringList{"ReturnParameter:table:result"};
    QTest::newRow("AccountLogin") << "AccountLogin"
                                  << QStringList{"uid:text:in", "pwd:text:in",
                                                 "ReturnParameter:table:result"};
    QTest::newRow("AccountEmailPW")
        << "AccountEmailPW" << QStringList{"uid:text:in", "ReturnParameter:boolean:result"};
    QTest::newRow("AccountCreateNew") << "AccountCreateNew"
                                      << QStringList{"Company:text:in",
                                                     "Title:text:in",
                                                     "FirstName:text:in",
                                                     "LastName:text:in",
                                                     "LoginEmail:text:in",
                                                     "LoginPWD:text:in",
                                                     "Mobile:text:in",
                                                     "Phone:text:in",
                                                     "AddressLine1:text:in",
                                                     "AddressLine2:text:in",
                                                     "City:text:in",
                                                     "County:text:in",
                                                     "PostCode:text:in",
                                                     "Country:text:in",
                                                     "UserTypeID:integer:in",
                                                     "UserCreated:boolean:inout",
                                                     "ExistingUser:boolean:inout",
                                                     "UserID:integer:inout",
                                                     "VCode:text:inout",
                                                     "ReturnParameter:boolean:result"};
    QTest::newRow("AccountVerify")
        << "AccountVerify"
        << QStringList{"LoginEmail:text:in", "LoginPWD:text:in", "VCode:text:in",
                       "ReturnParameter:boolean:result"};
    QTest::newRow("AccountChangePW")
        << "AccountChangePW"
        << QStringList{"UserID:integer:in", "LoginEmail:text:in", "LoginPWD:text:in",
                       "NewPW:text:in", "ReturnParameter:boolean:result"};
    QTest::newRow("AccountResetPW_req")
        << "AccountResetPW_req"
        << QStringList{"LoginEmail:text:in", "ReturnParameter:boolean:result"};
    QTest::newRow("AccountResetPW")
        << "AccountResetPW"
        << QStringList{"LoginEmail:text:in", "pwResetVCode:text:in", "newPW:text:in",
                       "ReturnParameter:boolean:result"};
    QTest::newRow("piGetList") << "piGetList"
                               << QStringList{"UserID:integer:in", "ReturnParameter:table:result"};
    QTest::newRow("piCreateNew") << "piCreateNew" << item;
    QTest::newRow("piEdit") << "piEdit" << item;
    QTest::newRow("piDel") << "piDel"
                           << QStringList{"ItemID:integer:inout", "UserID:integer:in",
                                          "ReturnParameter:boolean:result"};
}

void ProtocolTest::catalogue()
{
    QFETCH(QString, method);
    QFETCH(QStringList, params);
    // The catalogue is searched by the full name on the wire, with the class before the dot; the
    // rows give the short name.
    const MethodSpec *methodSpec = findMethod("TServerMethodsKD." + method);
    QVERIFY(methodSpec);
    QCOMPARE(methodSpec->shortName(), method);
    QCOMPARE(signature(*methodSpec), params);
    qsizetype sent = 0;
    for (qsizetype i = 0; i < methodSpec->params.size(); ++i) {
        const ParamSpec &param = methodSpec->params[i];
        // Searching with the name in capitals shows that parameters are found whatever the case of
        // the name.
        QCOMPARE(methodSpec->ordinalOf(param.name.toUpper()), int(i));
        // Everything sent comes before anything only returned.
        if (param.sentByCaller())
            QCOMPARE(sent++, i);
    }
    QCOMPARE(methodSpec->sentCount(), sent);
}

void ProtocolTest::catalogueLookup()
{
    // 16 is also the number of rows in catalogue_data, so a new method needs a row there and new
    // numbers here.
    QCOMPARE(methodCatalogue().size(), 16);
    QCOMPARE(kMethodCount, 16);
    QSet<QString> names;
    for (const MethodSpec &entry : methodCatalogue()) {
        names.insert(entry.wireName);
        // An identifier finds its own entry, and its spelling is the method's name.
        QCOMPARE(&methodSpec(entry.id), &entry);
    }
    // The set drops duplicates, so 16 names mean that no two entries share one.
    QCOMPARE(names.size(), 16);
    QCOMPARE(methodSpec(MethodId::AccountResetPW_req).wireName,
             QStringLiteral("TServerMethodsKD.AccountResetPW_req"));
    // The short name alone is not enough, and the full name must match in case, unlike the names
    // of parameters.
    QCOMPARE(findMethod("piGetList"), nullptr);
    QCOMPARE(findMethod("TServerMethodsKD.PIGETLIST"), nullptr);
    QCOMPARE(findMethod("TServerMethodsKD.piGetList")->ordinalOf("nothing"), -1);
}

// Provides main with a core application and no GUI. The class is declared in full above, so the
// slots defined further down are run as well.
QTEST_GUILESS_MAIN(ProtocolTest)
void ProtocolTest::dateTimeBounds_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error"); // part of the refusal; empty: read

    const QString offset = QStringLiteral("offset must lie within -14:00 and +14:00");
    const QString years = QStringLiteral("within the years 0001 to 9999");
    QTest::newRow("offset +14:00") << QByteArray("UTC") << "2026-07-01T12:00:00.000+14:00"
                                   << "";
    QTest::newRow("offset -14:00") << QByteArray("UTC") << "2026-07-01T12:00:00.000-14:00"
                                   << "";
    QTest::newRow("offset +14:01")
        << QByteArray("UTC") << "2026-07-01T12:00:00.000+14:01" << offset;
    // The hour alone is still 14, so a check that looked at the hours without the minutes would
    // let this through.
    QTest::newRow("offset -14:59")
        << QByteArray("UTC") << "2026-07-01T12:00:00.000-14:59" << offset;
    QTest::newRow("offset +15:00")
        << QByteArray("UTC") << "2026-07-01T12:00:00.000+15:00" << offset;
    QTest::newRow("first instant of year 1") << QByteArray("UTC") << "0001-01-01T00:00:00.000Z"
                                             << "";
    QTest::newRow("last instant of year 9999") << QByteArray("UTC") << "9999-12-31T23:59:59.999Z"
                                               << "";
    // 23:59:59.999 at fourteen hours behind UTC is 13:59:59.999 UTC on the next day, which lies in
    // the year 10000.
    QTest::newRow("year 10000 in UTC")
        << QByteArray("UTC") << "9999-12-31T23:59:59.999-14:00" << years;
    // Midnight at one minute ahead of UTC is 23:59 UTC on the last day before year 1.
    QTest::newRow("year 0 in UTC") << QByteArray("UTC") << "0001-01-01T00:00:00.000+00:01" << years;
    // This zone is 14 hours ahead of UTC, so noon UTC is already 02:00 on the first day of the
    // year 10000 there, although the year in UTC still fits.
    QTest::newRow("year 10000 in local time")
        << QByteArray("Pacific/Kiritimati") << "9999-12-31T12:00:00.000Z" << years;
    QTest::newRow("year 0 in local time")
        << QByteArray("Pacific/Honolulu") << "0001-01-01T01:00:00.000Z" << years;
    // 23:00 local time is 09:00 UTC on the same day, so the year fits on both sides.
    QTest::newRow("local text at the last hour")
        << QByteArray("Pacific/Kiritimati") << "9999-12-31T23:00:00.000"
        << "";
}

// Every date-time read can be written back with a four-digit year and a
// valid offset; anything else is refused at once, saying why.
void ProtocolTest::dateTimeBounds()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    QFETCH(QString, error);
    const TimeZoneForTest inZone(zone);
    QString refusal;
    const auto decoded = decodeValue(ValueKind::DateTime, QJsonValue(text), &refusal);
    QCOMPARE(decoded.has_value(), error.isEmpty());
    if (decoded) {
        const QString written = encodeDateTime(decoded->toDateTime());
        // Finding the first hyphen at index 4 proves a year of four digits without a sign.
        QCOMPARE(written.indexOf(u'-'), 4);
        QCOMPARE(decodeDateTime(written), decoded->toDateTime());
    } else {
        QVERIFY2(refusal.contains(error), qPrintable(refusal));
    }
}

void ProtocolTest::tableDatesReadAsSingleValues_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QStringList>("texts");

    // Each side of the changes to and from summer time, as the server writes
    // them, plus older local text and another offset.
    QTest::newRow("Berlin") << QByteArray("Europe/Berlin")
                            << QStringList{
                                   "2026-03-29T00:59:59.999Z",     "2026-03-29T01:00:00.000Z",
                                   "2026-10-25T00:59:59.999Z",     "2026-10-25T01:00:00.000Z",
                                   "2026-03-29T02:30:00.000",      "2026-10-25T02:30:00.000",
                                   "2026-07-01T12:00:00.000-09:30"};
    // Here the changes come at 07:00 and 06:00 UTC. The local 02:30 in March does not exist and
    // 01:30 in November comes twice.
    QTest::newRow("New York") << QByteArray("America/New_York")
                              << QStringList{
                                     "2026-03-08T06:59:59.999Z",     "2026-03-08T07:00:00.000Z",
                                     "2026-11-01T05:59:59.999Z",     "2026-11-01T06:00:00.000Z",
                                     "2026-03-08T02:30:00.000",      "2026-11-01T01:30:00.000",
                                     "2026-07-01T12:00:00.000+14:00"};
    // A zone without summer time: 15:00 UTC is midnight at the start of the next year there. The
    // second text lies one millisecond before 1970, so its count is negative.
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo")
                           << QStringList{"2026-12-31T15:00:00.000Z", "1969-12-31T23:59:59.999Z",
                                          "2026-07-01T12:00:00.000", "0001-01-02T00:00:00.000Z"};
}

// A list's date cells skip the conversion to local time that a single value
// gets; they must still be the same instants, showing the same local clock.
void ProtocolTest::tableDatesReadAsSingleValues()
{
    QFETCH(QByteArray, zone);
    QFETCH(QStringList, texts);
    const TimeZoneForTest inZone(zone);
    QJsonArray rows;
    for (const QString &text : std::as_const(texts))
        rows.append(QJsonArray{text});
    WireTable table;
    // The columns have to be there before the rows, as they say how many cells a row has and of
    // what kind.
    table.columns = {{QStringLiteral("When"), ValueKind::DateTime}};
    QString error;
    QVERIFY2(appendTableRows(table, rows, &error), qPrintable(error));
    QCOMPARE(table.rows.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const auto single = decodeDateTime(texts[i]);
        QVERIFY(single);
        const QDateTime cell = table.rows[i][0].toDateTime();
        QCOMPARE(cell.toMSecsSinceEpoch(), single->toMSecsSinceEpoch());
        // The conversion the list leaves out is made here. The offset is compared too, as in the
        // hour that comes twice the date and time alone do not tell the two apart.
        const QDateTime local = cell.toLocalTime();
        QCOMPARE(local.date(), single->date());
        QCOMPARE(local.time(), single->time());
        QCOMPARE(local.offsetFromUtc(), single->offsetFromUtc());
    }

    // Read straight into compact storage, the same instants.
    QByteArray json = R"({"columns":[{"name":"When","kind":"datetime"}],"rows":[)";
    for (qsizetype i = 0; i < texts.size(); ++i)
        json += (i > 0 ? ",[\"" : "[\"") + texts[i].toLatin1() + "\"]";
    json += "]}";
    // Starts as true, so the check below shows that the reader sets it to false when the text says
    // nothing of more rows.
    bool continued = true;
    const std::optional<CompactTable> compact = TableReader::read(json, &continued, &error);
    QVERIFY2(compact, qPrintable(error));
    QVERIFY(!continued);
    QCOMPARE(compact->rowCount(), texts.size());
    for (int i = 0; i < compact->rowCount(); ++i)
        QCOMPARE(compact->value(i, 0), decodeDateTime(texts[i])->toMSecsSinceEpoch());
}

void ProtocolTest::writtenDateTimesAreUtc_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("text");

    const auto utc = [](int year, int month, int day, QTime time) {
        return QDateTime(QDate(year, month, day), time, Qt::UTC);
    };
    QTest::newRow("epoch") << utc(1970, 1, 1, QTime(0, 0)) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("leap day") << utc(2024, 2, 29, QTime(23, 59, 58, 123))
                              << "2024-02-29T23:59:58.123Z";
    // 2100 divides by 100 but not by 400 and has no 29 February, so 1 March comes a day sooner
    // than a simple rule of four would say.
    QTest::newRow("day after a century's missing leap day")
        << utc(2100, 3, 1, QTime(0, 0, 0, 1)) << "2100-03-01T00:00:00.001Z";
    // The count is -1. Dividing with truncation toward zero would put it on 1 January 1970, so
    // days have to be rounded down.
    QTest::newRow("last millisecond before the epoch")
        << utc(1969, 12, 31, QTime(23, 59, 59, 999)) << "1969-12-31T23:59:59.999Z";
    QTest::newRow("year 1") << utc(1, 1, 1, QTime(12, 0)) << "0001-01-01T12:00:00.000Z";
    QTest::newRow("last of year 9999")
        << utc(9999, 12, 31, QTime(23, 59, 59, 999)) << "9999-12-31T23:59:59.999Z";
    // 07:05:03 at one hour ahead becomes 06:05:03, and the milliseconds are written even when they
    // are 0.
    QTest::newRow("local time with an offset")
        << QDateTime(QDate(2026, 12, 16), QTime(7, 5, 3), Qt::OffsetFromUTC, 3600)
        << "2026-12-16T06:05:03.000Z";
}

// The server writes every date-time in UTC; the text must name the same
// instant for decodeDateTime.
void ProtocolTest::writtenDateTimesAreUtc()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, text);
    QByteArray out;
    JsonWriter::appendDateTime(out, value);
    // The quotes belong to what appendDateTime writes, so the output is a complete JSON value.
    QCOMPARE(QString::fromLatin1(out), u'"' + text + u'"');
    const auto decoded = decodeDateTime(text);
    QVERIFY(decoded);
    QCOMPARE(decoded->toMSecsSinceEpoch(), value.toMSecsSinceEpoch());
}

void ProtocolTest::writtenStringsReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("plain") << "Entry 7"
                           << "Entry 7";
    QTest::newRow("quotes and backslashes") << "a\"b\\c"
                                            << "a\"b\\c";
    QTest::newRow("line breaks and tabs") << "one\r\ntwo\tthree"
                                          << "one\r\ntwo\tthree";
    // U+0001 and U+001F have to be escaped in JSON, while U+007F may stand as it is; read back,
    // the three must be unchanged.
    QTest::newRow("other control characters")
        << QString(QChar(u'\x01')) + QChar(u'\x1f') + QChar(u'\x7f')
        << QString(QChar(u'\x01')) + QChar(u'\x1f') + QChar(u'\x7f');
    QTest::newRow("Latin-1 and beyond") << "Gr\u00fc\u00dfe \u20ac"
                                        << "Gr\u00fc\u00dfe \u20ac";
    QTest::newRow("outside the basic plane")
        << QString::fromUcs4(U"key \U0001F511") << QString::fromUcs4(U"key \U0001F511");
    // Half a surrogate pair has no UTF-8 form, so U+FFFD is written for it. This is why the text
    // read back has a column of its own.
    QTest::newRow("lone high surrogate")
        << QString(QChar(0xd83d)) + u'x' << QString(QChar(0xfffd)) + u'x';
    QTest::newRow("lone low surrogate at the end")
        << u'x' + QString(QChar(0xdd11)) << u'x' + QString(QChar(0xfffd));
}

void ProtocolTest::writtenStringsReadBack()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    // Qt's JSON reader expects an array or an object at the top, so the string is wrapped in
    // brackets. The function must add to what is already in the buffer.
    QByteArray out = "[";
    JsonWriter::appendString(out, text);
    out.append(']');
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.array().at(0).toString(), readBack);
}

void ProtocolTest::utf8TextIsWrittenAsItsUtf16Form_data()
{
    QTest::addColumn<QByteArray>("utf8");

    QByteArray ascii;
    // Takes in NUL, the other control characters, the quote and the backslash, and so the ASCII
    // bytes that need an escape together with those that do not.
    for (int byte = 0; byte < 0x80; ++byte)
        ascii.append(char(byte));
    QTest::newRow("every ASCII byte") << ascii;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("quotes and backslashes at the ends") << QByteArray("\"a\\b\"\\");
    QTest::newRow("two, three and four bytes") << QByteArray("Gr\xc3\xbc\xc3\x9f \xe2\x82\xac "
                                                             "\xf0\x9f\x94\x91!");
    // In order: U+0080, U+07FF, U+0800, U+FFFF, U+10000 and U+10FFFF, the limits between the
    // lengths of two, three and four bytes.
    QTest::newRow("the first and last of each length")
        << QByteArray("\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf");
    QTest::newRow("noncharacters") << QByteArray("\xef\xbf\xbe\xef\xb7\x90");
    // U+D7FF and U+E000 are the neighbours of the surrogate range and are valid, so a check of
    // that range must not reach too far.
    QTest::newRow("around the surrogates") << QByteArray("\xed\x9f\xbf\xee\x80\x80");
    // QString::fromUtf8 drops a byte order mark at the very start, so the direct way has to drop
    // it as well. With two of them the second stays, as does one inside the text.
    QTest::newRow("leading byte order mark") << QByteArray("\xef\xbb\xbftext");
    QTest::newRow("two byte order marks") << QByteArray("\xef\xbb\xbf\xef\xbb\xbfx");
    QTest::newRow("byte order mark inside") << QByteArray("a\xef\xbb\xbf\x01");
    // The b is in a literal of its own because a hexadecimal escape goes on as long as hexadecimal
    // digits follow and would take it in.
    QTest::newRow("overlong two bytes") << QByteArray("a\xc0\x80"
                                                      "b");
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xafx");
    // U+FFFF spelled with four bytes where three are enough.
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x8f\xbf\xbf");
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80\xed\xb0\x80");
    // The first four bytes would be U+110000, one beyond the last code point; 0xF5 cannot begin a
    // character at all.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80\xf5\x80\x80\x80");
    QTest::newRow("lone continuation byte") << QByteArray("\"\x80\"");
    // The third byte of the euro sign is missing and nothing follows, so the end of the input has
    // to be checked before a byte is read.
    QTest::newRow("cut short at the end") << QByteArray("euro \xe2\x82");
    // The byte after the broken character is ordinary text and must be kept, not swallowed as part
    // of it.
    QTest::newRow("cut short before ASCII") << QByteArray("\xe2\x82"
                                                          "A\xf0\x9f\x94\n");
    QTest::newRow("bytes never in UTF-8") << QByteArray("\xfe\xff\xc1\xbf");
}

// The list writes opened texts from their UTF-8 bytes; the bytes must be
// those of the texts converted to UTF-16 first, valid or not.
void ProtocolTest::utf8TextIsWrittenAsItsUtf16Form()
{
    QFETCH(QByteArray, utf8);
    QByteArray written = "[";
    JsonWriter::appendUtf8String(written, utf8);
    QByteArray converted = "[";
    // appendString serves as the yardstick and is itself checked by writtenStringsReadBack. For
    // broken bytes the comparison also fixes how many replacement characters are written, as
    // fromUtf8 decides that.
    JsonWriter::appendString(converted, QString::fromUtf8(utf8));
    QCOMPARE(written, converted);
}

#include "test_protocol.moc"
