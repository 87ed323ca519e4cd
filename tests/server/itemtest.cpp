/*
 * Drives piCreateNew, piEdit, piDel and piGetList on a running test server and checks the replies,
 * the listed rows and the refusals. One server serves nearly all tests, while init() renews the
 * two accounts before each of them. Entries go out through itemValues() and come back as rows of
 * eleven cells, with the item's identifier in the last. Tests that compare whole frames first
 * replace what differs from run to run, which is request ids, item ids and times of change, and
 * then compare with recordings or with a second list. Where a recording does not match, the actual
 * reply is written to the temporary directory.
 */
#include "databasechange.h"
#include "rawclient.h"
#include "servertests.h"
#include "testaccount.h"
#include "testserver.h"
#include "twoaccounts.h"
#include "wirevalue.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <ctime>

namespace {

// At nearly 10000 characters a note this makes about 1.5 million characters, which the tests below
// expect in three frames. The recorded digests belong to this number.
constexpr int kLongEntries = 150;

// The entries below are written as brace lists by position, so the order of these fields matters:
// two swapped texts would still compile.
struct Entry
{
    // 100 stands for no group; 101 is listed as "Personal" and 102 as "Work".
    int groupId = 100;
    QString title;
    QString login;
    QString password;
    QString url;
    QString note;
    QString date; // wire form
    bool favourite = false;
};

// The order here is the wire order of piCreateNew and piEdit: refusedInput() replaces single
// values by their position, with the group at 2 and the note at 7.
QJsonArray itemValues(int itemId, int userId, const Entry &entry)
{
    return {itemId,         userId,    entry.groupId, entry.title, entry.login,
            entry.password, entry.url, entry.note,    entry.date,  entry.favourite};
}

// The usual entry of these tests, with each field filled. Its date falls on a leap day and carries
// an offset, so a list in UTC shows another hour.
const Entry kMail{101,
                  "Mail",
                  "me",
                  "scrambled-1",
                  "www.mail.example",
                  "first line\nsecond line",
                  "2024-02-29T23:59:58.123+01:00",
                  true};

// Texts that JSON must escape or that sort differently by byte, by UTF-16
// unit and ignoring case, empty cells and the longest note.
QList<Entry> awkwardEntries()
{
    QString longNote;
    // The piece is 11 UTF-16 units long, the last two a surrogate pair. 910 pieces make 10010
    // units, and the cut to 10000 leaves 909 whole pieces and one "a", so no pair is split.
    while (longNote.size() < 10000)
        longNote += QStringLiteral("ab\"\\\u00e9\n\t\u0001 \U0001F600");
    longNote.truncate(10000);
    // The position in this list is the n of "@item<n>@" in the recording, so moving or inserting
    // an entry calls for a new recording.
    return {
        {101, QStringLiteral("Quote \"and\" back\\slash"), QStringLiteral("a\"b\\c"),
         QStringLiteral("p\"\\"), QStringLiteral("www.example.org/?q=\"x\"&r=\\"),
         QStringLiteral("line1\nline2\r\ttab"), QStringLiteral("2024-02-29T23:59:58.123+01:00"),
         true},
        {100, QStringLiteral("control\u0001\u0008\u000c\u001f\u007f end"), QString(), QString(),
         QString(), QString(), QStringLiteral("2000-01-01T00:00:00.000+00:00"), false},
        {102, QStringLiteral("\u00c9clair \u65e5\u672c \U0001F600"), QStringLiteral("\u00fc"),
         QStringLiteral("\u03a9"), QStringLiteral("https://\u4f8b\u3048.jp/\u00df"),
         QStringLiteral("\ufeffBOM first, \u2028 line separator"),
         QStringLiteral("1999-12-31T23:59:59.999-05:00"), false},
        {101, QStringLiteral("apple"), QStringLiteral("me"), QStringLiteral("x"), QString(),
         longNote, QStringLiteral("2026-03-29T02:30:00.000+01:00"), true},
        {100, QStringLiteral("Apple"), QStringLiteral("me too"), QStringLiteral("y"), QString(),
         QStringLiteral("same title as another, ignoring case"),
         QStringLiteral("2026-10-25T02:30:00.000+02:00"), false},
        {100, QStringLiteral("_under"), QString(), QString(), QString(), QString(),
         QStringLiteral("2026-01-01T12:00:00.000+01:00"), false},
        {100, QStringLiteral("[bracket"), QString(), QString(), QString(), QString(),
         QStringLiteral("2026-01-01T12:00:00.000+01:00"), false},
        {102, QStringLiteral("\U0001F600 smile"), QString(), QString(), QString(), QString(),
         QStringLiteral("2026-01-01T12:00:00.000+01:00"), true},
        {102, QStringLiteral("\uff21 fullwidth"), QString(), QString(), QString(), QString(),
         QStringLiteral("2026-01-01T12:00:00.000+01:00"), false},
        {101, QStringLiteral("\u03a3igma"), QString(), QString(), QString(), QString(),
         QStringLiteral("2026-01-01T12:00:00.000+01:00"), false},
        {101, QStringLiteral("\u03c3igma"), QString(), QString(), QString(), QString(),
         QStringLiteral("2026-01-01T12:00:00.000+01:00"), false},
    };
}

// The expected reply of awkwardEntries(), recorded from the server, with
// "@request@" for the request's id and "@item<n>@" for the id of entry n.
QByteArray expectedListReply(int requestId, const QList<int> &itemIds)
{
    QFile file(QStringLiteral(KELDRONA_SERVER_FIXTURES "/awkward-list-reply.json"));
    // An empty result tells the caller that the recording could not be read, as a real reply is
    // not empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray expected = file.readAll().trimmed();
    expected.replace("@request@", QByteArray::number(requestId));
    // The closing "@" belongs to the search text: without it "@item1" would also match the start
    // of "@item10@".
    for (qsizetype n = 0; n < itemIds.size(); ++n)
        expected.replace("@item" + QByteArray::number(n) + '@', QByteArray::number(itemIds[n]));
    return expected;
}

// Entries whose list takes several frames: long notes with every kind of
// escape, titles that sort apart from their order of creation.
QList<Entry> longEntries()
{
    QList<Entry> entries;
    for (int n = 0; n < kLongEntries; ++n) {
        const QString piece = QStringLiteral("%1 \"q\" \\ \u00e9\t\u0002 \U0001F600 ").arg(n);
        QString note;
        // Stops before a piece would pass 10000 units. For n = 0 the piece has 15 units and the
        // note ends at 9990.
        while (note.size() < 10000 - piece.size())
            note += piece;
        // The numbers n * 7 % 101 run 0, 7, 14 and so on and repeat after 101 entries, where n has
        // turned from even to odd. Entry 0 is "A entry 0" and entry 101 is "b entry 0", so no two
        // titles are equal and the sorted order does not hang on ties.
        entries.append(
            {100 + n % 3, QStringLiteral("%1 entry %2").arg(n % 2 ? "b" : "A").arg(n * 7 % 101),
             QStringLiteral("login %1").arg(n), QStringLiteral("pass\"%1").arg(n),
             QStringLiteral("https://example.org/%1").arg(n), note,
             QStringLiteral("2026-03-29T02:%1:00.000+01:00").arg(n % 60, 2, 10, QChar(u'0')),
             n % 4 == 0});
    }
    return entries;
}

// Each frame of a reply with the request's id and the entries' ids put back
// as in the recordings: "@request@" and "@item<n>@" for the id of entry n.
QList<QByteArray> recordedForm(QList<QByteArray> frames, const QList<int> &itemIds)
{
    // The server's reply repeats the request's id, which depends on how many calls the client made
    // before.
    const QRegularExpression id(QStringLiteral("^\\{\"id\":\\d+,"));
    for (QByteArray &frame : frames) {
        // The first 40 bytes are enough to hold the id and spare converting a long frame. If
        // nothing matches, the length is 0 and the mark is put in front, so the frame then differs
        // from its recording.
        const qsizetype idEnd = id.match(QString::fromLatin1(frame.left(40))).capturedLength();
        frame.replace(0, idEnd, "{\"id\":@request@,");
        for (qsizetype n = 0; n < itemIds.size(); ++n)
            frame.replace("," + QByteArray::number(itemIds[n]) + ']',
                          ",@item" + QByteArray::number(n) + "@]");
    }
    return frames;
}

// The item identifiers of each frame's rows, in order.
QList<QList<int>> frameItemIds(const QList<QByteArray> &frames)
{
    QList<QList<int>> ids;
    for (const QByteArray &frame : frames) {
        QJsonObject part = QJsonDocument::fromJson(frame).object();
        // The first frame is a full reply with the table as its second value; the frames after it
        // carry their rows at the top level.
        if (ids.isEmpty())
            part = part.value("values").toArray().at(1).toObject();
        ids.append(QList<int>());
        for (const QJsonValue &row : part.value("rows").toArray())
            ids.last() << row.toArray().at(10).toInt();
    }
    return ids;
}

// One line per frame: its length and SHA-256 in its recorded form.
QByteArray digestLines(const QList<QByteArray> &frames)
{
    QByteArray lines;
    // Callers pass frames in their recorded form, so neither length nor digest depends on how many
    // digits the ids have. A changed length hints at a cut at another row, a changed digest alone
    // at other contents.
    for (const QByteArray &frame : frames)
        lines += QByteArray::number(frame.size()) + ' ' +
                 QCryptographicHash::hash(frame, QCryptographicHash::Sha256).toHex() + '\n';
    return lines;
}

} // namespace

class ItemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void rowHoldsWhatWasSent_data();
    void rowHoldsWhatWasSent();
    void listIsSortedByTitleIgnoringCase();
    void editAndDeleteOwnEntries();
    void otherUsersEntriesAreOutOfReach();
    void editSetsTheModifiedTime();
    void vaultMethodsNeedTheUsersSession_data();
    void vaultMethodsNeedTheUsersSession();
    void refusedInput_data();
    void refusedInput();
    void datesAreTheSameInstantInEveryZone();
    void listBytesAreUnchanged();
    void listInPartsIsUnchanged();
    void entryThatDoesNotOpenIsLeftOutOfItsPart_data();
    void entryThatDoesNotOpenIsLeftOutOfItsPart();
    void callsAfterALongListAreAnsweredInOrder();
    void callAfterAnIdleMinuteOpensNoConnection();

private:
    QJsonArray rows();
    QJsonObject create(const Entry &entry);
    QList<QByteArray> listFrames();
    QList<int> createLongEntries();

    // The server and both users: client speaks with the session of me, other with the session of
    // you.
    TwoAccounts m_two;
};

// Starts the server once for the whole class; what one test writes to its log is still there in
// the next.
void ItemTest::initTestCase()
{
    QVERIFY2(m_two.start(), qPrintable(m_two.server.log()));
}

// Fresh accounts for each test, so that every test starts with empty lists.
void ItemTest::init()
{
    QVERIFY2(m_two.renew(), qPrintable(m_two.server.log()));
}

QJsonArray ItemTest::rows()
{
    return m_two.me->listRows(m_two.client);
}

QJsonObject ItemTest::create(const Entry &entry)
{
    // The item identifier is sent as 0, since the server gives out the real one and returns it as
    // the first value.
    return m_two.client.call("piCreateNew", itemValues(0, m_two.me->userId, entry));
}

// Every frame of one list reply, as text.
QList<QByteArray> ItemTest::listFrames()
{
    // An empty list means that the call could not be sent.
    if (!m_two.client.sendCall("piGetList", {m_two.me->userId}))
        return {};
    // The reply's own frame carries the mark inside its table.
    const auto continues = [](const QByteArray &frame, bool first) {
        // In the first frame the table is the last of the reply's values, so two more brackets
        // follow its mark; later frames end with the mark itself. Looking at the end of the text
        // avoids parsing and leaves the bytes as they came.
        return frame.endsWith(first ? R"("continued":true}]})" : R"("continued":true})");
    };
    QList<QByteArray> frames{m_two.client.readFrameText()};
    // An empty frame ends the loop too, so a reply that breaks off does not keep it running.
    while (!frames.last().isEmpty() && continues(frames.last(), frames.size() == 1))
        frames << m_two.client.readFrameText();
    return frames;
}

// longEntries(), with their last change at fixed times; their identifiers.
QList<int> ItemTest::createLongEntries()
{
    QList<int> itemIds;
    for (const Entry &entry : longEntries()) {
        const QJsonArray created = valuesOf(create(entry));
        // Value 10 of the reply tells whether the entry was stored. One failure gives up the whole
        // list, and the callers check for an empty one.
        if (!created.at(10).toBool())
            return {};
        itemIds << created.at(0).toInt();
    }
    // The time of change is part of each row's bytes, so it is set from the item's distance to the
    // first: 1766000000 for the first entry and 1766000037 for one whose id is one higher. The
    // condition on the user leaves other accounts' rows alone.
    if (!changeDatabase(m_two.server,
                        "UPDATE items SET modified_at = 1766000000 + 37 * (id - ?) "
                        "WHERE user_id = ?",
                        {itemIds.first(), m_two.me->userId}))
        return {};
    return itemIds;
}

void ItemTest::rowHoldsWhatWasSent_data()
{
    // The list shows a group's name and a Yes or No where the request has a number and a bool;
    // each row here pairs what is sent with what is shown.
    QTest::addColumn<int>("groupId");
    QTest::addColumn<bool>("favourite");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("mark");

    QTest::newRow("no group") << 100 << false << ""
                              << "No";
    QTest::newRow("personal favourite") << 101 << true << "Personal"
                                        << "Yes";
    QTest::newRow("work") << 102 << false << "Work"
                          << "No";
}

void ItemTest::rowHoldsWhatWasSent()
{
    QFETCH(int, groupId);
    QFETCH(bool, favourite);
    QFETCH(QString, groupName);
    QFETCH(QString, mark);
    Entry entry = kMail;
    entry.groupId = groupId;
    entry.favourite = favourite;
    entry.password = QString(250, u'q'); // the longest scrambled form allowed
    const QJsonArray created = valuesOf(create(entry));
    // The request has ten values, 0 to 9; the reply has one more at 10, the success flag.
    QCOMPARE(created.size(), 11);
    QCOMPARE(created[10].toBool(), true);
    const int itemId = created[0].toInt();
    QVERIFY(itemId > 0);

    const QJsonObject table =
        valuesOf(m_two.client.call("piGetList", {m_two.me->userId})).at(1).toObject();
    QStringList columns;
    // Name and kind are joined to one text per column, so a single comparison covers names, kinds
    // and order.
    for (const QJsonValue &column : table.value("columns").toArray())
        columns << column.toObject().value("name").toString() + ' ' +
                       column.toObject().value("kind").toString();
    QCOMPARE(columns,
             (QStringList{"EntryDate datetime", "Title text", "LoginAccount text",
                          "Modified datetime", "WebURL text", "Note text", "Favourite text",
                          "GroupName text", "GroupID text", "LoginPass text", "ItemID integer"}));
    const QJsonArray row = table.value("rows").toArray().at(0).toArray();
    QCOMPARE(row.size(), 11);
    // Compared as instants, not as text: 23:59:58.123 sent with +01:00 is listed as 22:59:58.123
    // in UTC.
    QCOMPARE(decodeDateTime(row[0].toString()), decodeDateTime(entry.date));
    QCOMPARE(row[1].toString(), entry.title);
    QCOMPARE(row[2].toString(), entry.login);
    // The server sets this time itself, so here it must just be readable;
    // editSetsTheModifiedTime() checks its value.
    QVERIFY(QDateTime::fromString(row[3].toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(row[4].toString(), entry.url);
    QCOMPARE(row[5].toString(), entry.note);
    QCOMPARE(row[6].toString(), mark);
    QCOMPARE(row[7].toString(), groupName);
    // The group's number is sent as an integer but listed as text, in line with the column's kind.
    QCOMPARE(row[8].toString(), QString::number(groupId));
    QCOMPARE(row[9].toString(), entry.password);
    QCOMPARE(row[10].toInt(), itemId);
}

void ItemTest::listIsSortedByTitleIgnoringCase()
{
    // Created out of order and in mixed case: sorting by bytes would give ALPHA2, Beta2, Gamma,
    // alpha, beta instead.
    for (const char *title : {"beta", "Gamma", "alpha", "Beta2", "ALPHA2"}) {
        Entry entry = kMail;
        entry.title = QString::fromLatin1(title);
        QVERIFY(valuesOf(create(entry)).at(10).toBool());
    }
    QStringList titles;
    for (const QJsonValue &row : rows())
        titles << row.toArray().at(1).toString();
    QCOMPARE(titles, (QStringList{"alpha", "ALPHA2", "beta", "Beta2", "Gamma"}));
}

void ItemTest::editAndDeleteOwnEntries()
{
    const int first = valuesOf(create(kMail)).at(0).toInt();
    Entry bank = kMail;
    bank.title = "Bank";
    const int second = valuesOf(create(bank)).at(0).toInt();
    QVERIFY(first != second);

    // Each field differs from kMail; the note is emptied and the favourite mark taken away, so the
    // edit must also be able to clear values.
    Entry changed{
        102, "Mail2", "you", "scrambled-2", "mail.example/x", "", "2020-01-01T00:00:00.000", false};
    const QJsonArray edited =
        valuesOf(m_two.client.call("piEdit", itemValues(first, m_two.me->userId, changed)));
    QCOMPARE(edited[0].toInt(), first);
    QCOMPARE(edited[10].toBool(), true);
    QJsonArray list = rows();
    // Still two rows: the edit has changed the entry in place and not added one.
    QCOMPARE(list.size(), 2);
    const QJsonArray row = list[1].toArray(); // "Bank" sorts first
    QCOMPARE(row[10].toInt(), first);
    QCOMPARE(row[1].toString(), changed.title);
    QCOMPARE(decodeDateTime(row[0].toString()), decodeDateTime(changed.date));
    QCOMPARE(row[9].toString(), changed.password);
    QCOMPARE(row[7].toString(), "Work");
    QCOMPARE(row[6].toString(), "No");

    const QJsonArray deleted = valuesOf(m_two.client.call("piDel", {second, m_two.me->userId}));
    // The reply to piDel repeats the item identifier at 0 and holds the success flag at 2, not at
    // 10 as for piCreateNew and piEdit.
    QCOMPARE(deleted[0].toInt(), second);
    QCOMPARE(deleted[2].toBool(), true);
    list = rows();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].toArray()[10].toInt(), first);
    // Deleting again finds nothing.
    QCOMPARE(valuesOf(m_two.client.call("piDel", {second, m_two.me->userId}))[2].toBool(), false);
}

void ItemTest::otherUsersEntriesAreOutOfReach()
{
    // The server's log runs on over all tests, so its length is noted here and the check at the
    // end reads from there.
    const qsizetype logStart = m_two.server.log().size();
    const int mine = valuesOf(create(kMail)).at(0).toInt();

    // With their own session and UserID, another user's ItemID answers false.
    Entry theirs = kMail;
    // A changed title makes it visible in the final list whether any of the edits below got
    // through.
    theirs.title = "Hijacked";
    const QJsonArray edit =
        valuesOf(m_two.other.call("piEdit", itemValues(mine, m_two.you->userId, theirs)));
    QCOMPARE(edit[0].toInt(), mine);
    // A false flag without an error, the same kind of answer that piDel gives for an entry that is
    // already gone.
    QCOMPARE(edit[10].toBool(), false);
    const QJsonArray del = valuesOf(m_two.other.call("piDel", {mine, m_two.you->userId}));
    QCOMPARE(del[0].toInt(), mine);
    QCOMPARE(del[2].toBool(), false);
    // The other user's list stays empty too, so the edit has not stored the entry under their
    // account either.
    const QJsonArray theirList = valuesOf(m_two.other.call("piGetList", {m_two.you->userId}));
    QCOMPARE(theirList[1].toObject().value("rows").toArray().size(), 0);

    // With their session and my UserID: refused outright.
    for (const QJsonObject &reply :
         {m_two.other.call("piGetList", {m_two.me->userId}),
          m_two.other.call("piEdit", itemValues(mine, m_two.me->userId, theirs)),
          m_two.other.call("piDel", {mine, m_two.me->userId})})
        QVERIFY(reply.value("error").toString().contains("another user"));

    // Read with the owner's session: the entry is still there under its old title after two edits
    // and two deletions tried from the other account.
    const QJsonArray list = rows();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].toArray()[1].toString(), kMail.title);
    // The lists read only their user's rows: none was read and then dropped.
    const QString log = m_two.server.log().mid(logStart);
    QVERIFY2(!log.contains("left out of the list"), qPrintable(log));
}

void ItemTest::editSetsTheModifiedTime()
{
    const int itemId = valuesOf(create(kMail)).at(0).toInt();
    // Moves the time of creation a day back. Without this, an edit that left the time alone would
    // still pass, as the entry was created a moment ago.
    QVERIFY(changeDatabase(
        m_two.server, "UPDATE items SET modified_at = modified_at - 86400 WHERE id = ?", {itemId}));
    // One second of slack, because modified_at counts whole seconds: an edit at 12:00:05.700 may
    // be stored as 12:00:05.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(valuesOf(m_two.client.call("piEdit", itemValues(itemId, m_two.me->userId, kMail)))
                .at(10)
                .toBool());
    const QDateTime modified =
        QDateTime::fromString(rows()[0].toArray()[3].toString(), Qt::ISODateWithMs);
    // The upper bound is taken after the edit, so the stored time must lie between the two
    // readings of the clock.
    QVERIFY2(modified >= before && modified <= QDateTime::currentDateTime(),
             qPrintable(modified.toString(Qt::ISODate)));
}

void ItemTest::vaultMethodsNeedTheUsersSession_data()
{
    QTest::addColumn<QString>("method");
    // These words are turned into real sessions in the test function, as the other user's session
    // is not fixed in advance.
    QTest::addColumn<QString>("session"); // "none", "made-up" or "other"
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("code");

    // Four methods with three sessions each give twelve rows. A session that belongs to the other
    // user gets no code, while a missing or unknown one gets "session-ended".
    for (const char *method : {"piGetList", "piCreateNew", "piEdit", "piDel"}) {
        QTest::addRow("%s without session", method) << method << "none"
                                                    << "not logged in: log in again"
                                                    << "session-ended";
        QTest::addRow("%s made-up session", method) << method << "made-up"
                                                    << "not logged in: log in again"
                                                    << "session-ended";
        QTest::addRow("%s other user's session", method) << method << "other"
                                                         << "another user" << QString();
    }
}

void ItemTest::vaultMethodsNeedTheUsersSession()
{
    QFETCH(QString, method);
    QFETCH(QString, session);
    QFETCH(QString, error);
    QFETCH(QString, code);
    // Created while the client still has its own session; afterwards each call must be refused and
    // leave this entry as it is.
    const int itemId = valuesOf(create(kMail)).at(0).toInt();
    const QString own = m_two.client.session();
    // The same connection is used with another session, so the answer must follow from the session
    // sent and not from who logged in on this connection.
    m_two.client.setSession(session == "none" ? QString()
                            : session == "made-up"
                                ? QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
                                : m_two.other.session());
    // Valid values for piCreateNew and piEdit, so that the session is what the refusal is about.
    // The title "X" would show up in the list if the call got through.
    QJsonArray values =
        itemValues(itemId, m_two.me->userId, Entry{100, "X", "", "", "", "", kMail.date, false});
    // The two other methods take fewer values: the list just the user, the deletion the item and
    // the user.
    if (method == "piGetList")
        values = {m_two.me->userId};
    else if (method == "piDel")
        values = {itemId, m_two.me->userId};
    const QJsonObject reply = m_two.client.call(method, values);
    QVERIFY2(reply.value("error").toString().contains(error),
             qPrintable(reply.value("error").toString()));
    // A reply without a code reads as an empty text, which is what the rows for the other user's
    // session expect.
    QCOMPARE(reply.value("code").toString(), code);
    // Has to come before rows(), which calls with the client's session and would be refused as
    // well.
    m_two.client.setSession(own);
    const QJsonArray list = rows();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].toArray()[1].toString(), kMail.title);
}

void ItemTest::refusedInput_data()
{
    // Ordinals follow itemValues(): 2 is the group, 3 to 7 are title, login, password, web address
    // and note.
    QTest::addColumn<int>("field"); // ordinal in piCreateNew / piEdit
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");

    // 99 and 103 lie directly outside the valid groups 100 to 102, and 0 is what an unset number
    // would send.
    QTest::newRow("GroupID 99") << 2 << QJsonValue(99) << "GroupID";
    QTest::newRow("GroupID 103") << 2 << QJsonValue(103) << "GroupID";
    QTest::newRow("GroupID 0") << 2 << QJsonValue(0) << "GroupID";
    // One character more than allowed: a password of 250 is accepted in rowHoldsWhatWasSent(), and
    // a note of 10000 in listBytesAreUnchanged().
    QTest::newRow("Title 251") << 3 << QJsonValue(QString(251, u't')) << "Title";
    QTest::newRow("LoginAccount 251") << 4 << QJsonValue(QString(251, u'l')) << "LoginAccount";
    QTest::newRow("LoginPass 251") << 5 << QJsonValue(QString(251, u'p')) << "LoginPass";
    QTest::newRow("WebURL 2049") << 6 << QJsonValue(QString(2049, u'w')) << "WebURL";
    QTest::newRow("Note 10001") << 7 << QJsonValue(QString(10001, u'n')) << "Note";
}

void ItemTest::refusedInput()
{
    QFETCH(int, field);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    const int itemId = valuesOf(create(kMail)).at(0).toInt();
    for (const char *method : {"piCreateNew", "piEdit"}) {
        QJsonArray values = itemValues(itemId, m_two.me->userId, kMail);
        // A single value is spoilt and the rest stay valid, so the error must name this field.
        values[field] = value;
        const QJsonObject reply = m_two.client.call(method, values);
        QVERIFY2(reply.value("error").toString().contains(error), method);
    }
    const QJsonArray list = rows();
    // One row means that no refused piCreateNew has stored anything; title and group show that no
    // refused piEdit has changed the entry in part.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].toArray()[1].toString(), kMail.title);
    QCOMPARE(list[0].toArray()[8].toString(), "101");
}

// The server and this client in different zones, and a date whose wall time
// falls in this client's daylight-saving gap: the list gives the same instant,
// shown in the client's own zone.
void ItemTest::datesAreTheSameInstantInEveryZone()
{
    const QByteArray previousZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again; setting the variable alone need not change the zone it
    // already uses.
    tzset();
    // QVERIFY and QCOMPARE return from the function when they fail, so the zone is put back by a
    // guard that also runs then. Otherwise later tests would run in Berlin's time.
    const auto restoreZone = qScopeGuard([&] {
        // A null value means that TZ was not set at all, which is not the same as set but empty,
        // so it is removed again.
        previousZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", previousZone);
        tzset();
    });
    // A server of its own, since the zone has to be set before the start and the shared one is
    // already running.
    TestServer tokyo;
    tokyo.setTimeZone(QStringLiteral("Asia/Tokyo"));
    QVERIFY2(tokyo.start(), qPrintable(tokyo.log()));
    RawClient client;
    QVERIFY(client.connectTo(tokyo.host(), tokyo.port()));
    const auto account = TestAccount::createVerified(client, tokyo, "zone@example.org", "c");
    QVERIFY(account && account->login(client));
    Entry entry = kMail;
    entry.date = QStringLiteral("2026-03-29T02:30:00.000+01:00"); // 02:30 does not exist in Berlin
    // Whole seconds, like the stored time of change, so the comparison below needs no slack.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(
        valuesOf(client.call("piCreateNew", itemValues(0, account->userId, entry)))[10].toBool());

    const QJsonArray row = account->listRows(client).at(0).toArray();
    // Written in UTC, whatever the server's own zone.
    QCOMPARE(row[0].toString(), QStringLiteral("2026-03-29T01:30:00.000Z"));
    const auto entryDate = decodeDateTime(row[0].toString());
    QVERIFY(entryDate);
    // 02:30 at +01:00 is 01:30 UTC. Berlin's clocks went from 02:00 to 03:00 at 01:00 UTC that
    // day, so the same instant reads 03:30 there.
    QCOMPARE(entryDate->toMSecsSinceEpoch(),
             QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC).toMSecsSinceEpoch());
    QCOMPARE(entryDate->time(), QTime(3, 30)); // Berlin's summer time, the client's zone
    const auto modified = decodeDateTime(row[3].toString());
    QVERIFY(modified);
    QVERIFY(modified->toSecsSinceEpoch() >= before);
    QVERIFY(modified->toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch());
}

// Byte for byte the reply recorded for the same entries: every escape, every
// UTF-8 sequence, the order and the empty cells.
void ItemTest::listBytesAreUnchanged()
{
    QList<int> itemIds;
    for (const Entry &entry : awkwardEntries()) {
        const QJsonArray created = valuesOf(create(entry));
        QVERIFY2(created.at(10).toBool(), qPrintable(m_two.server.log()));
        // Identifiers are gathered in the order of awkwardEntries(), as expectedListReply() puts
        // the n-th one in place of "@item<n>@".
        itemIds << created.at(0).toInt();
    }
    // Fixes the times of change, which are part of the compared bytes: the first entry gets
    // 1766000000, and one whose id is one higher gets a second more.
    QVERIFY(changeDatabase(m_two.server,
                           "UPDATE items SET modified_at = 1766000000 + id - ? "
                           "WHERE user_id = ?",
                           {itemIds.first(), m_two.me->userId}));
    QVERIFY(m_two.client.sendCall("piGetList", {m_two.me->userId}));
    const QByteArray actual = m_two.client.readFrameText();
    // Here the id is read from the reply and put into the recording; listInPartsIsUnchanged() goes
    // the other way and puts marks into the reply.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("^\\{\"id\":(\\d+),")).match(QString::fromUtf8(actual));
    QVERIFY2(id.hasMatch(), actual.left(200).constData());
    const QByteArray expected = expectedListReply(id.captured(1).toInt(), itemIds);
    QVERIFY(!expected.isEmpty());
    // Compared by hand instead of with QCOMPARE, so that a difference can be located and the whole
    // reply kept for a look.
    if (actual != expected) {
        QFile dump(QDir::temp().filePath(QStringLiteral("awkward-list-reply.actual.json")));
        if (dump.open(QIODevice::WriteOnly))
            dump.write(actual);
        // std::mismatch stops at the end of the shorter text, so a reply that merely breaks off is
        // reported with its own length as the position.
        QFAIL(qPrintable(
            QStringLiteral("the reply differs from the recorded one from byte %1; "
                           "it is in %2")
                .arg(std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end())
                         .first -
                     actual.begin())
                .arg(dump.fileName())));
    }
}

// A list of several frames, byte for byte as recorded from the server when
// it wrote every frame before sending the first: the same frames, cut at the
// same rows. The recording keeps each frame's length and digest.
void ItemTest::listInPartsIsUnchanged()
{
    const QList<int> itemIds = createLongEntries();
    QVERIFY2(!itemIds.isEmpty(), qPrintable(m_two.server.log()));
    const QList<QByteArray> frames = listFrames();
    // With three or more frames the reply has a first, a middle and a last one, which differ in
    // their form.
    QVERIFY(frames.size() >= 3);
    const QByteArray actual = digestLines(recordedForm(frames, itemIds));
    QFile file(QStringLiteral(KELDRONA_SERVER_FIXTURES "/long-list-reply.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();
    if (actual != expected) {
        // A digest tells that a frame has changed but not where, so the frames are written out
        // with their marks, one to a line.
        QFile dump(QDir::temp().filePath(QStringLiteral("long-list-reply.actual.json")));
        if (dump.open(QIODevice::WriteOnly))
            for (const QByteArray &frame : recordedForm(frames, itemIds))
                dump.write(frame + '\n');
        QFAIL(qPrintable(
            QStringLiteral("frames (length, digest):\n%1differ from the recorded "
                           "ones:\n%2the frames are in %3")
                .arg(QString::fromLatin1(actual), QString::fromLatin1(expected), dump.fileName())));
    }
}

void ItemTest::entryThatDoesNotOpenIsLeftOutOfItsPart_data()
{
    QTest::addColumn<int>("part");       // 0 the first, 1 the middle, 2 the last
    QTest::addColumn<bool>("atEnd");     // the part's last row, else its first
    QTest::addColumn<QString>("column"); // the text that no longer opens

    // Both ends of each of the three parts are covered, because a missing row there is most likely
    // to move a cut or upset the separators between rows. Over the six rows each of the five text
    // columns is broken at least once.
    QTest::newRow("first part, first row, note") << 0 << false << "note";
    QTest::newRow("first part, last row, password") << 0 << true << "login_pass";
    QTest::newRow("middle part, first row, web address") << 1 << false << "web_url";
    QTest::newRow("middle part, last row, title") << 1 << true << "title";
    QTest::newRow("last part, first row, login") << 2 << false << "login_account";
    QTest::newRow("last part, last row, note") << 2 << true << "note";
}

// A text moved from another row no longer opens: its entry is left out and
// logged, and the frames are byte for byte those of the list without it,
// cut at the same rows, wherever it falls.
void ItemTest::entryThatDoesNotOpenIsLeftOutOfItsPart()
{
    QFETCH(int, part);
    QFETCH(bool, atEnd);
    QFETCH(QString, column);
    const QList<int> itemIds = createLongEntries();
    QVERIFY2(!itemIds.isEmpty(), qPrintable(m_two.server.log()));
    // Taken from a list before anything is broken, to find out which entries stand at the edges of
    // the frames.
    const QList<QList<int>> parts = frameItemIds(listFrames());
    // The rows above name the parts 0, 1 and 2, so "last" is right only with exactly three frames.
    QCOMPARE(parts.size(), 3);
    const int broken = atEnd ? parts[part].last() : parts[part].first();
    // The text must come from a different entry: copied onto itself it would still open, and
    // nothing would be left out.
    const int source = broken == itemIds.first() ? itemIds.last() : itemIds.first();
    // The column's name is put into the text because a name cannot be bound as a value. The two
    // ids are bound in the order of the question marks, the source in the inner SELECT first.
    QVERIFY(changeDatabase(
        m_two.server,
        QStringLiteral("UPDATE items SET %1 = (SELECT %1 FROM items WHERE id = ?) WHERE id = ?")
            .arg(column),
        {source, broken}));

    const qsizetype logStart = m_two.server.log().size();
    const QList<QByteArray> frames = listFrames();
    const QString log = m_two.server.log().mid(logStart);
    QVERIFY2(log.contains(QStringLiteral("entry %1 of user %2 left out of the list")
                              .arg(broken)
                              .arg(m_two.me->userId)),
             qPrintable(log));
    // The comma and the bracket pick out the id as a row's last cell, as in recordedForm().
    QVERIFY(std::none_of(frames.begin(), frames.end(), [&](const QByteArray &frame) {
        return frame.contains("," + QByteArray::number(broken) + ']');
    }));
    // An entry that no longer opens can still be deleted. The list taken afterwards shows how the
    // frames look when it was never read.
    QVERIFY(valuesOf(m_two.client.call("piDel", {broken, m_two.me->userId})).at(2).toBool());
    // The two lists come from different requests, so both are brought into recorded form to make
    // their ids equal.
    QCOMPARE(recordedForm(frames, itemIds), recordedForm(listFrames(), itemIds));
}

// Calls sent behind a list of several frames are answered after its last
// frame, in the order sent: no frame of another reply comes between.
void ItemTest::callsAfterALongListAreAnsweredInOrder()
{
    const QList<Entry> entries = longEntries();
    for (const Entry &entry : entries)
        QVERIFY(resultOf(create(entry)));
    // Kept ahead of the four sends below, which then go out one after the other with no reply read
    // in between.
    QVERIFY(m_two.client.prepare("EchoString"));
    QVERIFY(m_two.client.sendCall("piGetList", {m_two.me->userId}));
    // The text "after" as id tells the answer to the ping apart from the replies to the calls.
    m_two.client.sendRaw(encodeFrame({{"op", "ping"}, {"id", "after"}}));
    QVERIFY(m_two.client.sendCall("EchoString", {"last"}));
    QVERIFY(m_two.client.sendCall("piGetList", {m_two.me->userId}));

    for (int list = 0; list < 2; ++list) {
        const QJsonObject reply = m_two.client.readFrame();
        const QJsonObject table = valuesOf(reply).at(1).toObject();
        qsizetype rows = table.value("rows").toArray().size();
        int frames = 1;
        // The first frame is counted before the loop. Each pass reads one more and takes the mark
        // from it, so the frame without the mark is the last one read.
        for (bool more = table.value("continued").toBool(); more; ++frames) {
            const QJsonObject part = m_two.client.readFrame();
            // A frame of any other reply would carry a different id and fail here.
            QCOMPARE(part.value("id"), reply.value("id"));
            rows += part.value("rows").toArray().size();
            more = part.value("continued").toBool();
        }
        QVERIFY(frames >= 3);
        // The rows of all frames add up to the number of entries, so none is lost or sent twice at
        // a cut.
        QCOMPARE(rows, entries.size());
        // The ping and the echo were sent between the two lists, so their answers must be next
        // after the first one; the second pass then reads the other list.
        if (list == 0) {
            QCOMPARE(m_two.client.readFrame(), (QJsonObject{{"id", "after"}}));
            QCOMPARE(valuesOf(m_two.client.readFrame()).at(1).toString(), "last");
        }
    }
}

// A worker keeps its database connection, and the statements prepared on it,
// while no call comes: opening one on PostgreSQL takes milliseconds.
void ItemTest::callAfterAnIdleMinuteOpensNoConnection()
{
    if (TestServer::storageUnderTest() != TestServer::Storage::PostgreSQL)
        QSKIP("SQLite opens its file in process: only PostgreSQL's connections are seen");
    // Calls in advance, so that connections needed for this call are open before the backends are
    // counted.
    for (int i = 0; i < 8; ++i)
        QVERIFY(m_two.client.call("piGetList", {m_two.me->userId}).contains("values"));
    const QList<int> before = databaseBackends(m_two.server);
    // databaseBackends() also returns an empty list when its query fails, and the comparison below
    // would then mean nothing.
    QVERIFY(!before.isEmpty());
    // Longer than an idle thread of Qt's pools lives by default (30 s).
    QThread::sleep(35);
    QVERIFY(m_two.client.call("piGetList", {m_two.me->userId}).contains("values"));
    // Each backend found now must have been there before. One that has gone is no failure, but a
    // new process id shows a new connection.
    for (const int pid : databaseBackends(m_two.server))
        QVERIFY2(before.contains(pid), "a call after an idle time opened a new connection");
}

// The way to this test from outside, as its class is declared in this source alone.
std::unique_ptr<QObject> makeItemTest()
{
    return std::make_unique<ItemTest>();
}

#include "itemtest.moc"
