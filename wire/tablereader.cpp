/*
 * Turns the JSON text of a table into a CompactTable without building a document for the whole of
 * it. read() takes the table object: readColumns() must have supplied the column kinds before
 * RowReader can read a row, since the kind picks the reader of a cell. appendRows() runs the same
 * RowReader over a later part's bare array of rows. The scanner carries the position and the
 * first-hand error text through all of this. Date-times go through plainInstant(), with
 * decodeInstant() behind it for whatever that declines.
 */
#include "tablereader.h"

#include "jsonscanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <limits>

namespace {

constexpr qsizetype kClockLength = 23; // yyyy-MM-ddTHH:mm:ss.zzz
constexpr int kLargestOffsetMinutes = 14 * 60;
// Years whose instants stay inside 0001 to 9999 under any offset, so that
// the local zone need not be asked (see decodeInstant).
constexpr int kFirstPlainYear = 3;
constexpr int kLastPlainYear = 9997;

// Gives -1 as soon as a character is no ASCII digit, so callers can test for a negative value. The
// caller must have checked that the range lies inside the text.
int digits(QByteArrayView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be known to lie in 1 to 12, because it indexes kDays; plainInstant()
// tests it earlier in the same condition.
int daysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so that a leap day comes last and January and February belong
    // to the year before. For 1970-01-01, y is 1969, era 4, yearOfEra 369, dayOfYear 306 and
    // dayOfEra 135080; 4 * 146097 + 135080 is 719468, which the constant brings to 0.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

// "Z", "+HH:MM" or "-HH:MM" in minutes east of UTC.
std::optional<int> offsetMinutes(QByteArrayView text)
{
    if (text == "Z")
        return 0;
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':')
        return std::nullopt;
    const int hours = digits(text, 1, 2);
    const int minutes = digits(text, 4, 2);
    if (hours < 0 || minutes < 0 || minutes > 59)
        return std::nullopt;
    const int offset = hours * 60 + minutes;
    // "+14:00" is 840 and passes; "+14:01" is 841 and is left to decodeInstant(), which words the
    // refusal.
    if (offset > kLargestOffsetMinutes)
        return std::nullopt;
    return text[0] == '-' ? -offset : offset;
}

// The wire's usual form with its offset, read digit by digit; nothing when
// the text needs the general reading.
std::optional<qint64> plainInstant(QByteArrayView text)
{
    // The length is tested first, as the fixed positions after it are read without further checks.
    // It must exceed the clock's length: a text without an offset is a local reading, which needs
    // the time zone.
    if (text.size() <= kClockLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    const int millisecond = digits(text, 20, 3);
    const std::optional<int> offset = offsetMinutes(text.sliced(kClockLength));
    // A field with a non-digit arrives here as -1 and fails its lower bound. Second 60 and hour 24
    // are declined too.
    if (year < kFirstPlainYear || year > kLastPlainYear || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || millisecond < 0 || !offset)
        return std::nullopt;
    // Subtracting the offset gives UTC, and the minutes may go negative on the way:
    // 1970-01-01T01:30:00.000+02:00 is 3600 + (30 - 120) * 60 = -1800 seconds, or -1800000
    // milliseconds.
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + (minute - *offset) * 60 + second;
    return seconds * 1000 + millisecond;
}

// Reads an array of rows into the table, cell by cell. It holds references, so table and scanner
// must outlive it. A false return leaves the cells read so far in the table.
class RowReader
{
public:
    RowReader(CompactTable &table, JsonScanner &scanner)
        : m_table(table)
        , m_scanner(scanner)
    {
    }

    bool readRows()
    {
        if (!m_scanner.expect('['))
            return false;
        if (m_scanner.take(']'))
            return true;
        do {
            if (!readRow())
                return false;
        } while (m_scanner.take(','));
        return m_scanner.expect(']');
    }

private:
    bool readRow()
    {
        if (!m_scanner.take('['))
            return m_scanner.fail(QStringLiteral("a table row must have one cell per column"));
        // A table without columns skips the loop, so its rows must be written as [].
        const int columns = m_table.columnCount();
        for (int column = 0; column < columns; ++column) {
            if (column > 0 && !m_scanner.take(','))
                return m_scanner.fail(QStringLiteral("a table row must have one cell per column"));
            if (!readCell(m_table.columns()[column].kind))
                return false;
        }
        if (!m_scanner.take(']'))
            return m_scanner.fail(QStringLiteral("a table row must have one cell per column"));
        // The row is closed only once its bracket is read, when it is known to have neither too
        // few cells nor too many.
        m_table.endRow();
        return true;
    }

    bool readCell(ValueKind kind)
    {
        // Null is a value of its own in a Json column and goes on to readJson(); the other kinds
        // refuse it here, with the same message as decodeValue().
        if (kind != ValueKind::Json && m_scanner.takeNull())
            return m_scanner.fail(
                QStringLiteral("expected a value of kind %1, got null").arg(kindName(kind)));
        switch (kind) {
        // readColumns() refuses a table kind, so a table made by read() comes here for text
        // columns alone.
        case ValueKind::Text:
        case ValueKind::Table:
            return readText();
        case ValueKind::Integer:
            return readInteger();
        case ValueKind::Boolean:
            return readBoolean();
        case ValueKind::DateTime:
            return readDateTime();
        case ValueKind::Json:
            return readJson();
        }
        return false;
    }

    bool readText()
    {
        if (!m_scanner.next('"'))
            return m_scanner.fail(QStringLiteral("expected a text"));
        // Measured first, then decoded straight into its column with room
        // for that text alone, so that the column's room follows what it holds.
        const std::optional<qsizetype> bytes = m_scanner.nextStringBytes();
        if (!bytes)
            return false;
        // The byte count is room enough, because no character takes more UTF-16 units than it
        // takes bytes in JSON text. The number of units really written is what appendWritten()
        // must be given.
        const std::optional<qsizetype> units = m_scanner.readString(m_table.textRoom(*bytes));
        if (!units)
            return false;
        m_table.appendWritten(*units);
        return true;
    }

    bool readInteger()
    {
        const std::optional<qint64> number = m_scanner.readInteger();
        // The range is narrower than the type read: 2147483648 fits a qint64 but is refused, as
        // decodeInteger() refuses it.
        if (!number || *number < std::numeric_limits<qint32>::min() ||
            *number > std::numeric_limits<qint32>::max())
            return m_scanner.fail(QStringLiteral("expected a 32-bit integer"));
        m_table.appendValue(*number);
        return true;
    }

    bool readBoolean()
    {
        const std::optional<bool> value = m_scanner.readBoolean();
        if (!value)
            return m_scanner.fail(QStringLiteral("expected a boolean"));
        m_table.appendValue(*value ? 1 : 0);
        return true;
    }

    bool readDateTime()
    {
        std::optional<qint64> instant;
        QString error = QStringLiteral("expected a date-time as yyyy-MM-ddTHH:mm:ss.zzz+HH:MM");
        // When the scanner can hand out the text as a view, nothing is copied; otherwise the
        // string is decoded first and turned back to UTF-8. The preset error serves a cell that is
        // no string, and readInstant() replaces it when decodeInstant() names another cause.
        if (const std::optional<QByteArrayView> plain = m_scanner.readPlainString())
            instant = TableReader::readInstant(*plain, &error);
        else if (!m_scanner.next('"'))
            return m_scanner.fail(error);
        else if (const std::optional<QString> text = m_scanner.readString())
            instant = TableReader::readInstant(text->toUtf8(), &error);
        else
            return false;
        if (!instant)
            return m_scanner.fail(error);
        m_table.appendValue(*instant);
        return true;
    }

    // Kept as the generic decoder would write it again.
    bool readJson()
    {
        const std::optional<QByteArrayView> json = m_scanner.skipValue();
        if (!json)
            return false;
        // The brackets let a bare value such as 5 or null be parsed, since a document's top level
        // is an array or object. They come off again below: "[5]" has three characters, and the
        // one from position 1 is kept.
        const QJsonDocument document = QJsonDocument::fromJson('[' + json->toByteArray() + ']');
        if (!document.isArray())
            return m_scanner.fail(QStringLiteral("expected a JSON value"));
        const QByteArray compact = document.toJson(QJsonDocument::Compact);
        m_table.appendText(QString::fromUtf8(compact.sliced(1, compact.size() - 2)));
        return true;
    }

    CompactTable &m_table;
    JsonScanner &m_scanner;
};

std::optional<QList<WireColumn>> readColumns(JsonScanner &scanner)
{
    QList<WireColumn> columns;
    if (!scanner.expect('['))
        return std::nullopt;
    if (scanner.take(']'))
        return columns;
    do {
        std::optional<QString> name;
        std::optional<ValueKind> kind;
        if (!scanner.expect('{'))
            return std::nullopt;
        if (!scanner.take('}')) {
            do {
                const std::optional<QString> key = scanner.readString();
                if (!key || !scanner.expect(':'))
                    return std::nullopt;
                // Members may come in either order, unknown ones are passed over, and a repeated
                // one replaces the earlier value.
                if (*key == u"name")
                    name = scanner.readString();
                else if (*key == u"kind")
                    kind = kindFromName(scanner.readString().value_or(QString()));
                else
                    scanner.skipValue();
            } while (scanner.take(','));
            if (!scanner.expect('}'))
                return std::nullopt;
        }
        // An unknown kind name leaves kind empty and ends here as well. A table inside a cell is
        // not allowed.
        if (!name || !kind || *kind == ValueKind::Table) {
            scanner.fail(QStringLiteral("a table column needs a name and a cell kind"));
            return std::nullopt;
        }
        columns.append({*name, *kind});
    } while (scanner.take(','));
    if (!scanner.expect(']'))
        return std::nullopt;
    return columns;
}

const QString kNeedsArrays = QStringLiteral("a table needs \"columns\" and \"rows\" arrays");

} // namespace

namespace TableReader {

std::optional<CompactTable> read(QByteArrayView json, bool *continued, QString *error)
{
    JsonScanner scanner(json);
    std::optional<CompactTable> table;
    bool rowsRead = false;
    *continued = false;
    // take() is used in place of expect() so that a text that is no object gets the same message
    // as one lacking its arrays.
    if (!scanner.take('{')) {
        *error = kNeedsArrays;
        return std::nullopt;
    }
    if (!scanner.take('}')) {
        do {
            const std::optional<QString> key = scanner.readString();
            if (!key || !scanner.expect(':'))
                break;
            if (*key == u"columns") {
                if (table)
                    scanner.fail(QStringLiteral("a table has one \"columns\" array"));
                else if (const auto columns = readColumns(scanner))
                    table.emplace(*columns);
            } else if (*key == u"rows") {
                // Without columns there would be no kinds to read cells by, so
                // {"rows":[],"columns":[]} is refused.
                if (!table || rowsRead) {
                    scanner.fail(QStringLiteral("a table's \"rows\" come once, after its columns"));
                    break;
                }
                rowsRead = RowReader(*table, scanner).readRows();
            } else if (*key == u"continued") {
                // Anything but true ends the reply, as with the generic reader.
                *continued = scanner.skipValue() == QByteArrayView("true");
            } else {
                scanner.skipValue();
            }
        } while (scanner.take(','));
        scanner.expect('}');
    }
    if (!scanner.failed() && !scanner.atEnd())
        scanner.fail(QStringLiteral("text follows the table"));
    // Looked at only when nothing failed earlier, so that a more exact message is not replaced by
    // this general one.
    if (!scanner.failed() && (!table || !rowsRead))
        scanner.fail(kNeedsArrays);
    if (scanner.failed()) {
        *error = scanner.error();
        return std::nullopt;
    }
    return table;
}

bool appendRows(CompactTable &table, QByteArrayView json, QString *error)
{
    JsonScanner scanner(json);
    // This can be false without the scanner having failed, when the rows are sound but more text
    // follows; the message is chosen by that difference.
    const bool read = RowReader(table, scanner).readRows() && scanner.atEnd();
    if (read)
        return true;
    *error = scanner.failed() ? scanner.error() : QStringLiteral("text follows the rows");
    return false;
}

std::optional<qint64> readInstant(QByteArrayView text, QString *error)
{
    // Nothing from plainInstant() is no error yet: a missing offset or a year such as 0001 may
    // still be accepted by the general reading, which also sets the error text.
    if (const std::optional<qint64> instant = plainInstant(text))
        return instant;
    if (const auto value = decodeInstant(QString::fromUtf8(text), error))
        return value->toMSecsSinceEpoch();
    return std::nullopt;
}

} // namespace TableReader
