/*
 * Drives import and export in parts and from end to end. On the way in, bytes become a CSV
 * document, its header decides the layout, a mapping turns rows into records, and the preview
 * marks those to be stored. On the way out, entries are written as CSV, sealed under a passphrase
 * and put on disk, and the round trip tests run that path backwards to compare with the start.
 * Records without a readable date get the fixed kNow, so results do not depend on the clock. Error
 * texts are compared word for word, so rewording a message breaks tests here.
 */
#include "csvformat.h"
#include "csvreader.h"
#include "csvwriter.h"
#include "encryptedexport.h"
#include "exportwriter.h"
#include "groupnames.h"
#include "importfile.h"
#include "importmapper.h"
#include "importpreview.h"
#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// In local time, as the dates the mapper gives are, and with 250 ms so that a date cut to the
// second would not compare equal.
const QDateTime kNow = QDateTime(QDate(2026, 12, 16), QTime(9, 30, 15, 250));
// The cheapest key the format allows: the tests are about the format, not
// about how hard a passphrase is to guess.
constexpr EncryptedExport::KeyCost kQuickCost{1, 8};

// QVERIFY returns without a value, so it cannot stand in a helper that gives one back; qFatal ends
// the run instead. The cost is a parameter so that defaultKeyCostRoundTrips can pass kDefaultCost.
QByteArray sealed(const QByteArray &content, const QString &passphrase,
                  EncryptedExport::KeyCost cost = kQuickCost)
{
    const Fallible<QByteArray> file = EncryptedExport::seal(content, passphrase, cost);
    if (!file.ok())
        qFatal("%s", qPrintable(file.error()));
    return file.value();
}

QByteArray fixture(const QString &name)
{
    // The macro must expand to a string literal, since it is joined to the "/" at compile time.
    QFile file(QStringLiteral(KELDRONA_EXCHANGE_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Takes the steps of an import up to the preview: read, recognise, map. The same header goes to
// recognise and to mapping, since column numbers hold only for the header they were found in. Rows
// that the preview would refuse are still returned.
QList<ImportRecord> importBytes(const QByteArray &bytes)
{
    const Fallible<CsvDocument> document = CsvReader::read(bytes);
    if (!document.ok())
        qFatal("unreadable: %s", qPrintable(document.error()));
    const CsvFormat format = CsvFormats::recognise(document.value().header);
    return ImportMapper::map(document.value(), CsvFormats::mapping(format, document.value().header),
                             kNow);
}

// Leaves out the remarks, so a test that cares about them must look at the records as well, as
// ourCsvRoundTripsEveryField does.
QList<ExchangeEntry> entriesOf(const QList<ImportRecord> &records)
{
    QList<ExchangeEntry> entries;
    for (const ImportRecord &record : records)
        entries.append(record.entry);
    return entries;
}

QString statusWord(PreviewRow::Status status)
{
    switch (status) {
    case PreviewRow::Status::Ready:
        return QStringLiteral("Ready");
    case PreviewRow::Status::Duplicate:
        return QStringLiteral("Duplicate");
    case PreviewRow::Status::Refused:
        return QStringLiteral("Refused");
    case PreviewRow::Status::NotImported:
        return QStringLiteral("NotImported");
    }
    // Reached only by a value outside the four above; describe would then show an empty status.
    return {};
}

// Works on its own copy, since replace changes the text in place. Line breaks become visible
// backslash pairs, so a note of two lines still fits in one line of expected text.
QString escaped(QString text)
{
    return text.replace(u'\r', QLatin1StringView("\\r")).replace(u'\n', QLatin1StringView("\\n"));
}

// A preview row in one line: status, the entry's fields, why, and remarks.
QString describe(const PreviewRow &row)
{
    // Ten parts with nine bars between them. An empty field keeps its place, so a row ending in
    // "100 |  |  | " has group 100 and no favourite, reason or remarks. The date is left out;
    // datesKeptOrNow checks it.
    const ExchangeEntry &e = row.entry;
    return QStringList{statusWord(row.status) + (row.selected ? QStringLiteral("+") : QString()),
                       e.title,
                       e.login,
                       e.password,
                       e.url,
                       escaped(e.note),
                       QString::number(e.groupId),
                       e.favourite ? QStringLiteral("fav") : QString(),
                       escaped(row.reason),
                       row.remarks.join(u' ')}
        .join(QLatin1StringView(" | "));
}

QStringList describe(const QList<PreviewRow> &rows)
{
    QStringList lines;
    for (const PreviewRow &row : rows)
        lines.append(describe(row));
    return lines;
}

// Group, note and favourite keep the defaults of ExchangeEntry. The date is kNow, which is also
// what an import without dates gives, so such entries compare equal.
ExchangeEntry entry(const QString &title, const QString &login, const QString &password,
                    const QString &url)
{
    ExchangeEntry e;
    e.entryDate = kNow;
    e.title = title;
    e.login = login;
    e.password = password;
    e.url = url;
    return e;
}

// Entries whose every field is hard to carry through a file.
QList<ExchangeEntry> awkwardEntries()
{
    // Separators and quotes within fields, blanks at either end and all three kinds of line break
    // in one note: these suffer first if a field is written without quotes or trimmed on reading.
    ExchangeEntry quoted = entry(QStringLiteral("a, \"b\""), QStringLiteral(" lead"),
                                 QStringLiteral("p,\"ÿ\" "), QStringLiteral("https://a.example"));
    // The 7 ms have to be written as .007; without the zeros they would read back as .7, which is
    // 700 ms.
    quoted.entryDate = QDateTime(QDate(2024, 3, 31), QTime(2, 30, 1, 7));
    quoted.groupId = 101;
    quoted.note = QStringLiteral("x\r\ny\nz\r");
    quoted.favourite = true;
    ExchangeEntry plain =
        entry(QStringLiteral("Work mail"), QStringLiteral("me"), QStringLiteral("pw"), QString());
    plain.groupId = 102;
    plain.entryDate = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 999));
    // The password is é 31 times: 31 characters but 62 bytes in UTF-8, and one character short of
    // the 32 that the preview test sees refused. The group stays at its default.
    ExchangeEntry spaced =
        entry(QStringLiteral("=SUM(A1)"), QStringLiteral("émile"), QString(31, QChar(0xE9)),
              QStringLiteral("www.x.example/?a=1,b=2"));
    spaced.note = QStringLiteral("  spaced  ");
    return {quoted, plain, spaced};
}

} // namespace

// Qt Test runs each slot as a test, and first calls the slot of the same name ending in _data, if
// there is one, to fill its table. The class has no fields: a test builds its input from the
// helpers and its own temporary directory, so any of them can be run alone.
class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    void readsRecords_data();
    void readsRecords();
    void refusesBrokenFiles_data();
    void refusesBrokenFiles();
    void writesQuotesWhereOthersNeedThem_data();
    void writesQuotesWhereOthersNeedThem();
    void writtenRecordsReadBack_data();
    void writtenRecordsReadBack();
    void recognisesLayouts_data();
    void recognisesLayouts();
    void groupsByName_data();
    void groupsByName();
    void previewOfEachLayout_data();
    void previewOfEachLayout();
    void datesKeptOrNow_data();
    void datesKeptOrNow();
    void manualMappingReadsAnyColumns();
    void datesOfOtherFiles_data();
    void datesOfOtherFiles();
    void guessedMappingForOtherFiles_data();
    void guessedMappingForOtherFiles();
    void entriesAlreadyInTheVaultAreSkipped();
    void secondImportOfTheSameFileStoresNothingNew();
    void ourCsvRoundTripsEveryField();
    void bitwardenCsvRoundTripsAllButDates();
    void encryptedExportRoundTrips_data();
    void encryptedExportRoundTrips();
    void defaultKeyCostRoundTrips();
    void wrongPassphraseIsRefused();
    void keyThatCannotBeMadeIsReported();
    void damagedEncryptedFileIsRefused_data();
    void damagedEncryptedFileIsRefused();
    void encryptedFileCutAnywhereIsRefused_data();
    void encryptedFileCutAnywhereIsRefused();
    void importFileOpensPlainAndSealed_data();
    void importFileOpensPlainAndSealed();
    void privateFileIsOwnerOnlyAndReplacesWhole();
    void privateFileFailureLeavesNothing();
    void oversizedOrMissingFileIsRefused();
};

// The first record in each row is the header, which readsRecords compares apart from the rest.
void TestExchange::readsRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QStringList>>("records");

    QTest::newRow("plain, LF") << QByteArray("a,b\n1,2\n")
                               << QList<QStringList>{{"a", "b"}, {"1", "2"}};
    QTest::newRow("CRLF, no final break")
        << QByteArray("a,b\r\n1,2") << QList<QStringList>{{"a", "b"}, {"1", "2"}};
    QTest::newRow("CR only") << QByteArray("a,b\r1,2\r")
                             << QList<QStringList>{{"a", "b"}, {"1", "2"}};
    QTest::newRow("quoted comma and quote")
        << QByteArray("a,b\n\"x,y\",\"say \"\"hi\"\"\"\n")
        << QList<QStringList>{{"a", "b"}, {"x,y", "say \"hi\""}};
    // Breaks inside quotes are content and stay as they are, though outside quotes CRLF, LF and CR
    // each end a record.
    QTest::newRow("quoted line breaks kept as they are")
        << QByteArray("a,b\r\n\"1\r\n2\",\"3\n4\r5\"\r\n")
        << QList<QStringList>{{"a", "b"}, {"1\r\n2", "3\n4\r5"}};
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and "a" is one.
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF"
                                       "a,b\n1,2\n")
                         << QList<QStringList>{{"a", "b"}, {"1", "2"}};
    // A blank line gives no record, but ",," gives one with three empty fields. A quoted empty
    // field counts the same as an unquoted one.
    QTest::newRow("empty fields and blank lines")
        << QByteArray("a,b,c\n\n,,\n\"\",x,\n\n")
        << QList<QStringList>{{"a", "b", "c"}, {"", "", ""}, {"", "x", ""}};
    // Characters of two, three and four bytes; the last becomes a surrogate pair in a QString.
    QTest::newRow("UTF-8") << QByteArray("n\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91\n")
                           << QList<QStringList>{{"n"}, {QStringLiteral("é€\U0001F511")}};
    // One mark at the start is dropped. A second belongs to the first column's name, so stripping
    // marks in a loop would lose text.
    QTest::newRow("BOM twice: the second is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "a,b\n1,2\n")
        << QList<QStringList>{{QStringLiteral("\uFEFFa"), "b"}, {"1", "2"}};
    QTest::newRow("header only") << QByteArray("a,b\n") << QList<QStringList>{{"a", "b"}};
    // There is one field more than there are commas: kMaxColumns - 1 commas make exactly
    // kMaxColumns empty fields, the most that is taken.
    QTest::newRow("as many columns as an import reads")
        << QByteArray(CsvReader::kMaxColumns - 1, ',') + "\n"
        << QList<QStringList>{QStringList(CsvReader::kMaxColumns, QString())};
    // The header does not count towards kMaxRows, so this file has kMaxRows + 1 lines and is still
    // read.
    QTest::newRow("as many rows as an import reads")
        << QByteArray("a\n") + QByteArray("x\n").repeated(CsvReader::kMaxRows)
        << QList<QStringList>{{"a"}} + QList<QStringList>(CsvReader::kMaxRows, {"x"});
}

void TestExchange::readsRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QStringList>, records);

    const Fallible<CsvDocument> read = CsvReader::read(bytes);

    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read.value().header, records.first());
    QCOMPARE(read.value().rows, records.mid(1));
}

void TestExchange::refusesBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");

    QTest::newRow("unclosed quote")
        << QByteArray("a,b\n1,2\n3,\"x\n\ny\n") << "Line 3: a quoted field is not closed.";
    QTest::newRow("text after closing quote")
        << QByteArray("a,b\n\"x\nz\"y,2\n")
        << "Line 3: a quoted field goes on after its closing quote.";
    QTest::newRow("too few fields")
        << QByteArray("a,b,c\n1,2,3\n\n4,5\n") << "Line 4 has 2 fields, but the header row has 3.";
    QTest::newRow("too many fields")
        << QByteArray("a\n1,2\n") << "Line 2 has 2 fields, but the header row has 1.";
    // 0xE9 is é in Latin-1, but in UTF-8 it starts a character of three bytes, and "t" cannot
    // follow it.
    QTest::newRow("not UTF-8") << QByteArray("a,b\n\xE9t\xE9,2\n")
                               << "The file is not UTF-8 text. Save it as UTF-8 and try again.";
    // 0xC3 needs one more byte. Input that ends inside a character must fail, not lose that
    // character in silence.
    QTest::newRow("cut within a character")
        << QByteArray("a,b\n1,\xC3")
        << "The file is not UTF-8 text. Save it as UTF-8 and try again.";
    // kMaxColumns commas make one field too many. The messages spell out 100 and 100000 while the
    // inputs are built from the constants, so a changed limit needs a look at both.
    QTest::newRow("header of more columns than an import reads")
        << QByteArray(CsvReader::kMaxColumns, ',') + "\n"
        << "The header row has 101 columns; an import reads at most 100.";
    // 999999 commas make a million fields, and the message still gives the full count although two
    // were wanted.
    QTest::newRow("a row of a million fields")
        << QByteArray("a,b\n") + QByteArray(999999, ',') + "\n"
        << "Line 2 has 1000000 fields, but the header row has 2.";
    QTest::newRow("more rows than an import reads")
        << QByteArray("a\n") + QByteArray("x\n").repeated(CsvReader::kMaxRows + 1)
        << "The file has more than 100000 rows; an import reads at most that many at a time.";
    QTest::newRow("empty") << QByteArray() << "The file holds no header row.";
    // Blank lines are passed over before the header too, which leaves no record to be the header
    // row.
    QTest::newRow("blank lines only") << QByteArray("\r\n\n") << "The file holds no header row.";
}

void TestExchange::refusesBrokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);

    const Fallible<CsvDocument> read = CsvReader::read(bytes);

    QVERIFY(!read.ok());
    QCOMPARE(read.error(), error);
}

void TestExchange::writesQuotesWhereOthersNeedThem_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("plain") << "abc" << QByteArray("abc");
    QTest::newRow("empty") << "" << QByteArray("");
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"");
    QTest::newRow("quote") << "a\"b" << QByteArray("\"a\"\"b\"");
    QTest::newRow("line break") << "a\nb" << QByteArray("\"a\nb\"");
    // A blank or tab at either end calls for quotes, since a reader that trims fields would lose
    // it; a blank inside does not.
    QTest::newRow("leading blank") << " a" << QByteArray("\" a\"");
    QTest::newRow("trailing tab") << "a\t" << QByteArray("\"a\t\"");
    QTest::newRow("inner blank") << "a b" << QByteArray("a b");
    // Without quotes, such a field at the very start of a file would be taken for a byte order
    // mark and lose its first character.
    QTest::newRow("leading U+FEFF") << QStringLiteral("\uFEFFa")
                                    << QByteArray("\"\xEF\xBB\xBF"
                                                  "a\"");
}

void TestExchange::writesQuotesWhereOthersNeedThem()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, written);

    // The field stands first in its record with x behind it, so its quoting and the separator both
    // show. Records end with CRLF, whatever breaks the field itself holds.
    QCOMPARE(CsvWriter::write({{"h", "i"}, {{field, "x"}}}), "h,i\r\n" + written + ",x\r\n");
}

void TestExchange::writtenRecordsReadBack_data()
{
    QTest::addColumn<QStringList>("row");

    QTest::newRow("plain") << QStringList{"a", "b", "c"};
    QTest::newRow("separators") << QStringList{"a,b", "\"q\"", "x\r\ny"};
    // A lone CR, a lone LF and the pair the wrong way round must come back as they are, not evened
    // out to CRLF.
    QTest::newRow("lone breaks") << QStringList{"\r", "\n", "\n\r"};
    QTest::newRow("blanks at the ends") << QStringList{" a", "b ", " "};
    // Three empty fields are written as two commas, which the reader keeps as a row; a blank line
    // it would skip.
    QTest::newRow("empty") << QStringList{"", "", ""};
    QTest::newRow("beyond Latin-1")
        << QStringList{QStringLiteral("€"), QStringLiteral("\U0001F511"), "ß"};
}

void TestExchange::writtenRecordsReadBack()
{
    QFETCH(QStringList, row);
    // The same row twice, so that the end of one record and the start of the next are both tried
    // with these fields.
    const CsvDocument document{{"h1", "h2", "h3"}, {row, row}};

    const QByteArray bytes = CsvWriter::write(document);
    const Fallible<CsvDocument> read = CsvReader::read(bytes);

    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read.value().header, document.header);
    QCOMPARE(read.value().rows, document.rows);
    // The last record has its line break too. No byte order mark is written, since a program that
    // does not know it would read it as part of the first column's name.
    QVERIFY(bytes.endsWith("\r\n"));
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
}

void TestExchange::recognisesLayouts_data()
{
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<CsvFormat>("format");

    // Each layout is tried with its own header, then with the same names reversed, in capitals and
    // with blanks around them: recognition must not depend on order, case or padding.
    for (const CsvFormat format : {CsvFormat::KeePassXC, CsvFormat::Bitwarden, CsvFormat::Chrome,
                                   CsvFormat::Firefox, CsvFormat::Keldrona}) {
        const QStringList header = CsvFormats::header(format);
        QTest::addRow("%s", qPrintable(CsvFormats::name(format))) << header << format;
        QStringList reordered(header.rbegin(), header.rend());
        for (QString &name : reordered)
            name = QStringLiteral(" %1 ").arg(name.toUpper());
        QTest::addRow("%s reordered, upper case, blanks", qPrintable(CsvFormats::name(format)))
            << reordered << format;
    }
    // A column too many does not hide a layout, but a column too few does: without its note the
    // same header is Other.
    QTest::newRow("Chrome with an extra column")
        << QStringList{"name", "url", "username", "password", "note", "extra"} << CsvFormat::Chrome;
    QTest::newRow("Chrome without its note")
        << QStringList{"name", "url", "username", "password"} << CsvFormat::Other;
    QTest::newRow("anything else") << QStringList{"Site", "User", "Secret"} << CsvFormat::Other;
}

void TestExchange::recognisesLayouts()
{
    QFETCH(QStringList, header);
    QFETCH(CsvFormat, format);

    QCOMPARE(CsvFormats::recognise(header), format);
}

void TestExchange::groupsByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("groupId");

    // 101 and 102 are found by name in upper or lower case. Other names give 100, and so does "
    // Work", because the name is not trimmed.
    QTest::newRow("Personal") << "Personal" << 101;
    QTest::newRow("Work") << "Work" << 102;
    QTest::newRow("personal") << "personal" << 101;
    QTest::newRow("WORK") << "WORK" << 102;
    QTest::newRow("blank") << " Work" << 100;
    QTest::newRow("other") << "Banking" << 100;
    QTest::newRow("All") << "All" << 100;
    QTest::newRow("none") << "" << 100;
}

void TestExchange::groupsByName()
{
    QFETCH(QString, name);
    QFETCH(int, groupId);

    QCOMPARE(GroupNames::idForName(name), groupId);
}

void TestExchange::previewOfEachLayout_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rows");

    // The end shared by refusals over characters, with its line break already in the form that
    // escaped gives it.
    const QString latin1Only =
        QStringLiteral("\\r\\nPlease use only Western European (Latin-1) characters.");
    // The third password has 32 characters, 26 letters and 6 digits, and is refused for its
    // length. The second entry is imported without its TOTP value, and the remark says so.
    QTest::newRow("KeePassXC")
        << "keepassxc.csv"
        << QStringList{
               "Ready+ | Payroll, EU | ann | p@ss,\"word\" | https://pay.example | "
               "line one\\r\\nline two | 102 |  |  | ",
               "Ready+ | Mail | ann@mail.example | hunter2 | https://mail.example |  | 101 |  |  | "
               "Not kept: TOTP.",
               "Refused | Bank | ann | abcdefghijklmnopqrstuvwxyz012345 | https://bank.example |  "
               "| 100 |  | Password is too long. | ",
               "Refused |  | nobody | x |  |  | 100 |  | Please enter an Account Title. | "};
    // Each value that is lost gets a remark of its own, joined by a blank. A card is NotImported
    // rather than Refused, since nothing in it is faulty. Position 3 counts from 1: f, l, €.
    QTest::newRow("Bitwarden")
        << "bitwarden.csv"
        << QStringList{
               "Ready+ | Intranet | bob | s3cret | https://intra.example |  | 102 | fav |  | ",
               "Ready+ | Shop | bob@shop.example | shoppw | https://shop.example | likes "
               "\"quotes\" | 101 |  |  | Not kept: fields. Not kept: login_totp.",
               "NotImported | Visa |  |  |  | card note | 100 |  | Not imported: a \"card\" "
               "item, not a login. | ",
               "Refused | Airline | bob | fl€ght | https://fly.example |  | 100 |  | The password "
               "cannot hold the character at position 3." +
                   latin1Only + " | "};
    // The third row repeats the first and points to it by its number. The first of the two stays
    // selected, so the entry is stored once.
    QTest::newRow("Chrome")
        << "chrome.csv"
        << QStringList{
               "Ready+ | example.com | carol | pw1 | https://example.com/login |  | 100 |  |  | ",
               "Ready+ | Forum | carol | pw,2 | https://forum.example | multi\\r\\nline | 100 |  "
               "|  | ",
               "Duplicate | example.com | carol | pw1 | https://example.com/login |  | 100 |  | "
               "The same as row 1. | "};
    QTest::newRow("Firefox")
        << "firefox.csv"
        << QStringList{"Ready+ | www.mozilla.example | dave | fx-pass | "
                       "https://www.mozilla.example |  | 100 |  |  | ",
                       "Ready+ | news.example | dave | news | https://news.example:8443/path |  | "
                       "100 |  |  | "};
    // Letters such as é and ä are within Latin-1 and pass, unlike the € in the row for Bitwarden.
    QTest::newRow("ours") << "keldrona.csv"
                          << QStringList{
                                 "Ready+ | Router, home | admin | a\"b,c | http://192.168.1.1 | "
                                 "first\\r\\nsecond | 101 | fav |  | ",
                                 "Ready+ | Café | émile | pässwörd |  |  | 102 |  |  | ",
                                 "Ready+ | Plain | u | p |  |  | 100 |  |  | "};
}

void TestExchange::previewOfEachLayout()
{
    QFETCH(QString, file);
    QFETCH(QStringList, rows);

    // The vault is empty, so a Duplicate here can only mean a repeat within the file.
    const QList<PreviewRow> preview = ImportPreview::build(importBytes(fixture(file)), {});

    QCOMPARE(describe(preview), rows);
    // Numbering starts at 1 and runs on through refused and not imported rows, so that "row 1" in
    // a reason names the right record.
    for (int i = 0; i < preview.size(); ++i)
        QCOMPARE(preview.at(i).row, i + 1);
}

// The row here counts from 0, as it indexes the records, while the preview numbers its rows from
// 1.
void TestExchange::datesKeptOrNow_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("row");
    QTest::addColumn<QDateTime>("date");

    QTest::newRow("KeePassXC created")
        << "keepassxc.csv" << 0 << QDateTime(QDate(2023, 1, 15), QTime(10, 20, 30), Qt::UTC);
    // The preview refuses this row for its password, yet the mapper gives a record for it: judging
    // entries is left to ImportPreview.
    QTest::newRow("KeePassXC none") << "keepassxc.csv" << 2 << kNow;
    // The last three digits, 123, are milliseconds and must not be cut off.
    QTest::newRow("Firefox milliseconds")
        << "firefox.csv" << 0 << QDateTime::fromMSecsSinceEpoch(1700000000123);
    QTest::newRow("Firefox none") << "firefox.csv" << 1 << kNow;
    QTest::newRow("ours with offset")
        << "keldrona.csv" << 0 << QDateTime(QDate(2025, 6, 1), QTime(10, 34, 56, 789), Qt::UTC);
    QTest::newRow("ours none") << "keldrona.csv" << 2 << kNow;
    QTest::newRow("Chrome has none") << "chrome.csv" << 0 << kNow;
    QTest::newRow("Bitwarden has none") << "bitwarden.csv" << 0 << kNow;
}

void TestExchange::datesKeptOrNow()
{
    QFETCH(QString, file);
    QFETCH(int, row);
    QFETCH(QDateTime, date);

    const QDateTime read = importBytes(fixture(file)).at(row).entry.entryDate;

    // Moments are compared because some expected dates are in UTC. The check after it holds the
    // mapper to local time, whatever zone the file used.
    QCOMPARE(read.toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
    QCOMPARE(read.timeSpec(), Qt::LocalTime);
}

void TestExchange::manualMappingReadsAnyColumns()
{
    // The second row has a 0 for its favourite, no address and a date that cannot be read. No
    // mapping is set for Kind, which must be passed over without a remark.
    const QByteArray bytes("Site,Secret,User,Starred,When,Where,Kind\n"
                           "Bank,pw,ann,yes,2020-05-06T07:08:09Z,https://b.example,x\n"
                           "Shop,pw2,bob,0,not a date,,y\n");
    const Fallible<CsvDocument> document = CsvReader::read(bytes);
    QVERIFY(document.ok());
    QCOMPARE(CsvFormats::recognise(document.value().header), CsvFormat::Other);
    // Columns count from 0 in the order of the header. Note and group are left unset, so the
    // entries must keep the defaults for them.
    ColumnMapping mapping;
    mapping.title = 0;
    mapping.password = 1;
    mapping.login = 2;
    mapping.favourite = 3;
    mapping.entryDate = 4;
    mapping.url = 5;

    const QList<ImportRecord> records = ImportMapper::map(document.value(), mapping, kNow);

    QCOMPARE(records.size(), 2);
    ExchangeEntry bank = entry("Bank", "ann", "pw", "https://b.example");
    bank.favourite = true;
    // QDateTime compares moments, so this UTC value equals the local one that the mapper makes of
    // it.
    bank.entryDate = QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
    QCOMPARE(records.at(0).entry, bank);
    QCOMPARE(records.at(0).remarks, QStringList());
    // An unreadable date does not cost the user the row: the entry is kept with kNow, which
    // entry() also sets, and the remark gives the text that failed.
    QCOMPARE(records.at(1).entry, entry("Shop", "bob", "pw2", QString()));
    QCOMPARE(records.at(1).remarks,
             QStringList{"The date \"not a date\" is not understood; the entry is dated now."});
}

void TestExchange::datesOfOtherFiles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date"); // invalid: dated now, with a remark

    // Several spellings of one moment: 12:20:30 at +02:00 is 10:20:30 UTC, and so are 1673778030
    // seconds, or the same number with three more digits as milliseconds.
    const QDateTime utc(QDate(2023, 1, 15), QTime(10, 20, 30), Qt::UTC);
    QTest::newRow("ISO, Z") << "2023-01-15T10:20:30Z" << utc;
    QTest::newRow("ISO, offset, milliseconds") << "2023-01-15T12:20:30.000+02:00" << utc;
    // Without a Z or an offset the time counts as local, so the expected value is built without a
    // zone.
    QTest::newRow("ISO, local") << "2023-01-15T10:20:30"
                                << QDateTime(QDate(2023, 1, 15), QTime(10, 20, 30));
    QTest::newRow("seconds") << QString::number(utc.toSecsSinceEpoch()) << utc;
    QTest::newRow("milliseconds") << QString::number(utc.toMSecsSinceEpoch()) << utc;
    QTest::newRow("blanks around") << " 2023-01-15T10:20:30Z " << utc;
    // All digits, yet not to be read as a count: as seconds since 1970 it would silently give a
    // day in August 1970.
    QTest::newRow("compact date") << "20230115" << QDateTime();
    QTest::newRow("words") << "yesterday" << QDateTime();
    // 22 digits do not fit in a 64-bit integer, so the conversion has to fail rather than wrap
    // round to some other date.
    QTest::newRow("too many digits") << "1234567890123456789012" << QDateTime();
    // Years end at 9999, in a text and in a count alike: 999999999999999 ms lies more than 31000
    // years after 1970.
    QTest::newRow("year 10000") << "10000-01-01T00:00:00Z" << QDateTime();
    QTest::newRow("milliseconds past 9999") << "999999999999999" << QDateTime();
    // Digits to QChar, but of a script no count since 1970 is written in.
    QTest::newRow("seconds in Arabic-Indic digits")
        << QStringLiteral("\u0661\u0667\u0660\u0660\u0660\u0660\u0660\u0660\u0660\u0660")
        << QDateTime();
    QTest::newRow("year 9999") << "9999-06-30T12:00:00Z"
                               << QDateTime(QDate(9999, 6, 30), QTime(12, 0), Qt::UTC);
}

void TestExchange::datesOfOtherFiles()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    // With nothing but a good title beside the date, the number of remarks alone tells whether the
    // date was understood.
    const CsvDocument document{{"Title", "Date"}, {{"t", text}}};
    ColumnMapping mapping;
    mapping.title = 0;
    mapping.entryDate = 1;

    const ImportRecord record = ImportMapper::map(document, mapping, kNow).first();

    QCOMPARE(record.entry.entryDate.toMSecsSinceEpoch(),
             (date.isValid() ? date : kNow).toMSecsSinceEpoch());
    QCOMPARE(record.remarks.size(), date.isValid() ? 0 : 1);
}

void TestExchange::guessedMappingForOtherFiles_data()
{
    QTest::addColumn<QStringList>("header");
    // title, login, password, url, note, group, favourite, date
    QTest::addColumn<QList<int>>("columns");

    // The numbers are columns of the header, with -1 for a field that no column fits. "User Name"
    // is found at 2 although it is written as two words.
    QTest::newRow("common names, any case")
        << QStringList{"Name", "URL", "User Name", "Password", "Extra", "Grouping", "Fav"}
        << QList<int>{0, 2, 3, 1, 4, 5, 6, -1};
    // The login column is taken although email stands to its left, so the order of the known names
    // decides and not the order of the columns. " Notes " is found in spite of its blanks.
    QTest::newRow("first fitting name wins")
        << QStringList{"email", "login", "secret", "Title", "folder", "Created", " Notes "}
        << QList<int>{3, 1, 2, -1, 6, 4, -1, 5};
    QTest::newRow("nothing known")
        << QStringList{"a", "b"} << QList<int>{-1, -1, -1, -1, -1, -1, -1, -1};
}

void TestExchange::guessedMappingForOtherFiles()
{
    QFETCH(QStringList, header);
    QFETCH(QList<int>, columns);

    const ColumnMapping m = CsvFormats::guessMapping(header);

    // The outer parentheses keep the commas inside the braces from being read as further arguments
    // of the macro.
    QCOMPARE((QList<int>{m.title, m.login, m.password, m.url, m.note, m.group, m.favourite,
                         m.entryDate}),
             columns);
    // Compared apart from the list above, since kind has to stay unset for all of these headers.
    QCOMPARE(m.kind, -1);
}

void TestExchange::entriesAlreadyInTheVaultAreSkipped()
{
    const QList<ExchangeEntry> vault{
        entry("example.com", "carol", "pw1", "https://example.com/login"),
        // Differs in the password only: not the same entry.
        entry("Forum", "carol", "pw,3", "https://forum.example")};

    const QList<PreviewRow> preview =
        ImportPreview::build(importBytes(fixture("chrome.csv")), vault);

    QCOMPARE(preview.size(), 3);
    // These two rows repeat each other within the file. With the same entry in the vault as well,
    // both are reported as already there, so the vault's answer goes before "The same as row 1."
    for (const int row : {0, 2}) {
        QCOMPARE(preview.at(row).status, PreviewRow::Status::Duplicate);
        QCOMPARE(preview.at(row).reason, QStringLiteral("Already in the vault."));
        QVERIFY(!preview.at(row).selected);
    }
    QCOMPARE(preview.at(1).status, PreviewRow::Status::Ready);
    QVERIFY(preview.at(1).selected);
}

void TestExchange::secondImportOfTheSameFileStoresNothingNew()
{
    for (const char *file :
         {"keepassxc.csv", "bitwarden.csv", "chrome.csv", "firefox.csv", "keldrona.csv"}) {
        const QList<ImportRecord> records = importBytes(fixture(file));
        QList<ExchangeEntry> stored;
        // Collects what would be stored if the first preview were accepted unchanged.
        for (const PreviewRow &row : ImportPreview::build(records, {}))
            if (row.selected)
                stored.append(row.entry);
        // Without this check, a preview that selects nothing at all would pass the loop below.
        QVERIFY(!stored.isEmpty());

        // The same records are now held against the stored entries. Rows may be Duplicate, Refused
        // or NotImported, but none may still be selected.
        for (const PreviewRow &row : ImportPreview::build(records, stored))
            QVERIFY2(!row.selected, qPrintable(QStringLiteral("%1 row %2").arg(file).arg(row.row)));
    }
}

void TestExchange::ourCsvRoundTripsEveryField()
{
    const QList<ExchangeEntry> entries = awkwardEntries();

    const QList<ImportRecord> records = importBytes(ExportWriter::keldronaCsv(entries));

    // The entries must come back in their order, and the empty remarks below mean that the mapper
    // gave nothing up on the way.
    QCOMPARE(entriesOf(records), entries);
    for (const ImportRecord &record : records)
        QCOMPARE(record.remarks, QStringList());
}

void TestExchange::bitwardenCsvRoundTripsAllButDates()
{
    QList<ExchangeEntry> entries = awkwardEntries();
    // Written before the dates are replaced, so the writer is handed the original ones. The layout
    // carries no date, and the import has to fill in kNow instead.
    const QByteArray bytes = ExportWriter::bitwardenCsv(entries);
    for (ExchangeEntry &e : entries)
        e.entryDate = kNow;

    const Fallible<CsvDocument> document = CsvReader::read(bytes);
    QVERIFY(document.ok());
    // Makes sure that the header we write is known by its own layout and does not merely get
    // through as Other.
    QCOMPARE(CsvFormats::recognise(document.value().header), CsvFormat::Bitwarden);
    QCOMPARE(entriesOf(importBytes(bytes)), entries);
}

void TestExchange::encryptedExportRoundTrips_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("passphrase");

    QTest::newRow("our CSV") << ExportWriter::keldronaCsv(awkwardEntries())
                             << QStringLiteral("correct horse battery staple");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("x");
    // 200 KiB and 17 bytes need four parts of at most 64 KiB: three full ones and a last one of
    // 8209 bytes.
    QByteArray large(200 * 1024 + 17, Qt::Uninitialized);
    // i * 7 alone repeats every 256 bytes, which would make the full parts alike. Adding i / 251
    // shifts the pattern, so parts put together in another order would show.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 7 + i / 251);
    QTest::newRow("several chunks") << large << QStringLiteral("Pässwörd €\U0001F511");
    // The edge case where the content fills a part to its last byte and nothing is left over.
    QTest::newRow("exactly one chunk") << QByteArray(64 * 1024, 'a') << QStringLiteral("p");
}

void TestExchange::encryptedExportRoundTrips()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, passphrase);

    const QByteArray file = sealed(content, passphrase);
    const Fallible<QByteArray> opened = EncryptedExport::open(file, passphrase);

    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    QCOMPARE(opened.value(), content);
    QVERIFY(EncryptedExport::looksSealed(file));
    // Left out for short content: an empty array is contained in every array, and a few bytes can
    // turn up by chance. For sixteen that is out of the question in practice.
    if (content.size() >= 16)
        QVERIFY(!file.contains(content.left(16)));
    // A new salt and stream each time: two files of one content differ.
    QVERIFY(sealed(content, passphrase) != file);
}

// The one test that seals with kDefaultCost. The cost is not handed to open, which has to find it
// in the file; that is why files made at either cost are opened by the same call.
void TestExchange::defaultKeyCostRoundTrips()
{
    const QList<ExchangeEntry> entries = awkwardEntries();
    const QByteArray file = sealed(ExportWriter::keldronaCsv(entries), QStringLiteral("passphrase"),
                                   EncryptedExport::kDefaultCost);

    const Fallible<QByteArray> opened = EncryptedExport::open(file, QStringLiteral("passphrase"));

    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    QCOMPARE(entriesOf(importBytes(opened.value())), entries);
}

void TestExchange::wrongPassphraseIsRefused()
{
    const QByteArray file = sealed("secret,data\r\n", QStringLiteral("Right"));

    // Another case, a blank at the end and no passphrase at all: nothing may be trimmed or folded
    // before the key is made, and an empty passphrase gets the same answer as others that do not
    // fit.
    for (const QString &wrong : {QStringLiteral("right"), QStringLiteral("Right "), QString()}) {
        const Fallible<QByteArray> opened = EncryptedExport::open(file, wrong);
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error(), QStringLiteral("The passphrase is wrong."));
    }
}

// Calls seal itself, since the helper sealed would end the run on the very error that is wanted
// here.
void TestExchange::keyThatCannotBeMadeIsReported()
{
    // Below libsodium's least memory, as a machine without the memory fails.
    const Fallible<QByteArray> file = EncryptedExport::seal("a", QStringLiteral("p"), {1, 0});

    QVERIFY(!file.ok());
    QCOMPARE(file.error(),
             QStringLiteral("The file's key could not be made: there is not enough memory."));
}

void TestExchange::damagedEncryptedFileIsRefused_data()
{
    QTest::addColumn<int>("flipAt"); // from the end when negative
    QTest::addColumn<int>("keep");   // bytes kept, or all when -1
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QString>("error");

    // Zero and negative numbers are real positions for a flip, so "no flip" needs a value that no
    // file here can reach.
    const int none = std::numeric_limits<int>::max();
    QTest::newRow("magic") << 0 << -1 << QByteArray()
                           << "The file is not an encrypted Morvale Keldrona export.";
    // The byte holds 1 and flipping 0x02 makes it 3, the version in the message. The version has
    // to be judged before the header's checksum, or a file of a newer format would be called
    // damaged.
    QTest::newRow("version") << 8 << -1 << QByteArray()
                             << "The file was written in format version 3, which this version of "
                                "Morvale Keldrona cannot read.";
    QTest::newRow("key settings") << 12 << -1 << QByteArray()
                                  << "The file is damaged: its header does not check.";
    // A changed salt leads to another key, which would look like a wrong passphrase. The header is
    // therefore checked first, and the message speaks of damage.
    QTest::newRow("salt") << 20 << -1 << QByteArray()
                          << "The file is damaged: its header does not check.";
    QTest::newRow("stream header")
        << 60 << -1 << QByteArray() << "The file is damaged: its header does not check.";
    QTest::newRow("header checksum")
        << 80 << -1 << QByteArray() << "The file is damaged: its header does not check.";
    // Counted from the end, so the flip falls in the last part; the header and the passphrase
    // still check.
    QTest::newRow("content") << -3 << -1 << QByteArray()
                             << "The file is damaged: its content does not check.";
    QTest::newRow("cut within the header")
        << none << 50 << QByteArray() << "The file is damaged: it ends within its header.";
    // The header takes 90 bytes, so this cut leaves it whole with no part behind it.
    QTest::newRow("cut after the header")
        << none << 90 << QByteArray() << "The file is damaged: it ends early.";
    // 200 lies 110 bytes past the header, inside a part, so the length that part claims no longer
    // matches what is there.
    QTest::newRow("cut in the last part")
        << none << 200 << QByteArray()
        << "The file is damaged: it ends early or a part's length is wrong.";
    // 90 + 65557 = 65647 bytes are the header and the first full part. What is kept checks as far
    // as it goes, so the missing end has to be noticed by itself.
    QTest::newRow("cut before the last part")
        << none << 90 + 4 + 64 * 1024 + 17 << QByteArray() << "The file is damaged: it ends early.";
    QTest::newRow("more after the end")
        << none << -1 << QByteArray("x") << "The file is damaged: it goes on after its end.";
}

void TestExchange::damagedEncryptedFileIsRefused()
{
    QFETCH(int, flipAt);
    QFETCH(int, keep);
    QFETCH(QByteArray, appended);
    QFETCH(QString, error);
    // 100 KiB makes two parts, one of 64 KiB and one of 36 KiB, which gives the table an edge
    // between parts to cut at.
    QByteArray file = sealed(QByteArray(100 * 1024, 'c'), QStringLiteral("pass"));

    if (flipAt != std::numeric_limits<int>::max()) {
        // A negative position counts from the end of the whole file, so the flip has to come
        // before the cut and the addition: -3 is the third byte from the end.
        const int at = flipAt < 0 ? int(file.size()) + flipAt : flipAt;
        // A single bit is changed, the least damage that has to be noticed.
        file[at] = char(file.at(at) ^ 0x02);
    }
    if (keep >= 0)
        file.truncate(keep);
    file.append(appended);
    const Fallible<QByteArray> opened = EncryptedExport::open(file, QStringLiteral("pass"));

    QVERIFY(!opened.ok());
    QCOMPARE(opened.error(), error);
}

void TestExchange::encryptedFileCutAnywhereIsRefused_data()
{
    QTest::addColumn<int>("contentSize");
    QTest::addColumn<int>("skipFrom"); // cuts from here to skipTo are alike: not tried
    QTest::addColumn<int>("skipTo");
    const int header = 90;
    const int firstPartEnd = header + 4 + 64 * 1024 + 17;
    // No length equals -1, so there is no jump and every cut from 0 up is tried.
    QTest::newRow("one part") << 100 << -1 << -1;
    // The jump leads from 98 to 65639, across the inside of the first part. Lengths within 8 bytes
    // of the part's two edges are still tried.
    QTest::newRow("a full part and a short last one")
        << 64 * 1024 + 10 << header + 8 << firstPartEnd - 8;
}

void TestExchange::encryptedFileCutAnywhereIsRefused()
{
    QFETCH(int, contentSize);
    QFETCH(int, skipFrom);
    QFETCH(int, skipTo);
    const QByteArray file = sealed(QByteArray(contentSize, 'c'), QStringLiteral("pass"));
    const QString notOurs = QStringLiteral("The file is not an encrypted Morvale Keldrona export.");
    const QString damaged = QStringLiteral("The file is damaged: ");

    // Walks through the shorter lengths one by one, except that skipFrom is followed at once by
    // skipTo. Both ends of the gap are tried; the gap saves 65540 openings in the larger file.
    for (qsizetype keep = 0; keep < file.size(); keep = keep == skipFrom ? skipTo : keep + 1) {
        const Fallible<QByteArray> opened =
            EncryptedExport::open(file.left(keep), QStringLiteral("pass"));
        QVERIFY2(!opened.ok(), qPrintable(QString::number(keep)));
        // The mark at the start takes 8 bytes. With fewer the file cannot be known as ours; from 8
        // on it is ours but damaged. No cut may be blamed on the passphrase.
        QVERIFY2(keep < 8 ? opened.error() == notOurs : opened.error().startsWith(damaged),
                 qPrintable(QStringLiteral("%1: %2").arg(keep).arg(opened.error())));
    }
    // The whole file does open, so the refusals above come from the cuts and not from a file that
    // could never be read.
    QCOMPARE(EncryptedExport::open(file, QStringLiteral("pass")).value(),
             QByteArray(contentSize, 'c'));
}

void TestExchange::importFileOpensPlainAndSealed_data()
{
    QTest::addColumn<bool>("isSealed");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QString>("error"); // empty: the entries read back

    QTest::newRow("plain") << false << QString() << QString();
    // A passphrase given for a plain file is passed over and does not count as an error.
    QTest::newRow("plain, passphrase unused") << false << QStringLiteral("x") << QString();
    QTest::newRow("sealed") << true << QStringLiteral("open sesame") << QString();
    QTest::newRow("sealed, wrong passphrase")
        << true << QStringLiteral("open sesame!") << QStringLiteral("The passphrase is wrong.");
    // Giving no passphrase is answered like giving one that does not fit, not with an error of its
    // own.
    QTest::newRow("sealed, no passphrase")
        << true << QString() << QStringLiteral("The passphrase is wrong.");
}

void TestExchange::importFileOpensPlainAndSealed()
{
    QFETCH(bool, isSealed);
    QFETCH(QString, passphrase);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // The name says neither CSV nor sealed, so the kind of file has to be told from its content.
    const QString path = dir.filePath(QStringLiteral("vault.export"));
    const QByteArray csv = ExportWriter::keldronaCsv(awkwardEntries());
    // write returns the error text or nothing, so the negation means that the file was written.
    QVERIFY(!PrivateFile::write(path, isSealed ? sealed(csv, QStringLiteral("open sesame")) : csv));

    const Fallible<ImportFile> file = ImportFile::read(path);
    QVERIFY2(file.ok(), qPrintable(file.error()));
    // Known from read alone, before a passphrase is given, so a caller can ask for one just when
    // it is needed.
    QCOMPARE(file.value().needsPassphrase(), isSealed);
    // The second step of an import: a sealed file is opened with the passphrase here, and then the
    // text is parsed. A passphrase that does not fit therefore shows here and not in read.
    const Fallible<CsvDocument> document = file.value().document(passphrase);

    QCOMPARE(document.ok() ? QString() : document.error(), error);
    // After a refusal there is no document to map, and the comparison of the error above is the
    // whole test.
    if (document.ok())
        QCOMPARE(entriesOf(ImportMapper::map(
                     document.value(),
                     CsvFormats::mapping(CsvFormat::Keldrona, document.value().header), kNow)),
                 awkwardEntries());
}

void TestExchange::privateFileIsOwnerOnlyAndReplacesWhole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    // An older file that others may read and that holds more than the new content: neither its
    // permissions nor the tail of its text may survive.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer than the new");
    old.close();
    QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                               QFile::ReadOther));
    // With a mask of 0 the system takes no permission bits away, so the 0600 below can only come
    // from write itself. The mask belongs to the whole process and is put back before the first
    // check, because a failing check returns at once.
    const mode_t oldMask = ::umask(0);

    const std::optional<QString> error = PrivateFile::write(path, "new\r\n");

    ::umask(oldMask);
    QVERIFY2(!error, qPrintable(error.value_or(QString())));
    // The word struct is needed because stat is also the name of the function.
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // st_mode holds the type of the file as well; 0777 leaves just the permission bits.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    const Fallible<QByteArray> read = PrivateFile::read(path, 1024);
    QVERIFY(read.ok());
    QCOMPARE(read.value(), QByteArray("new\r\n"));
    // Hidden files are listed too, so a temporary file left beside the new one would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.csv"});
}

void TestExchange::privateFileFailureLeavesNothing()
{
    QTemporaryDir dir;
    // The directory does not exist, so the write cannot succeed. The message names the file
    // without the path to it.
    const QString path = dir.filePath(QStringLiteral("missing/export.csv"));

    const std::optional<QString> error = PrivateFile::write(path, "data");

    QCOMPARE(error.value_or(QString()),
             QStringLiteral("Unable to write \"export.csv\": No such file or directory."));
    // A failed write must not have created the directory or left a temporary file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestExchange::oversizedOrMissingFileIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    QVERIFY(!PrivateFile::write(path, QByteArray(2 * 1024 * 1024 + 1, 'x')));

    // The file is one byte over this limit. The limit itself is still allowed: further down the
    // same file is read when the limit is its exact size, 2097153 bytes.
    const Fallible<QByteArray> read = PrivateFile::read(path, 2 * 1024 * 1024);

    QVERIFY(!read.ok());
    QCOMPARE(read.error(),
             QStringLiteral("\"big.csv\" is larger than 2 MiB, more than an import takes."));
    QVERIFY(PrivateFile::read(path, 2 * 1024 * 1024 + 1).ok());
    // A missing file is reported with the system's reason and must not pass for an empty one,
    // which would be refused for having no header row.
    const Fallible<ImportFile> missing = ImportFile::read(dir.filePath(QStringLiteral("gone.csv")));
    QVERIFY(!missing.ok());
    QCOMPARE(missing.error(),
             QStringLiteral("Unable to read \"gone.csv\": No such file or directory."));
}

// Starts without a GUI, so the tests run where there is no display. The moc output is included
// below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestExchange)
#include "test_exchange.moc"
