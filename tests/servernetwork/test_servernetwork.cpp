// The pieces of the server's network layer that decide on outside bytes
// and addresses alone: the PROXY header, the address groups of the caps and
// the skim of large requests, the turns at reading them and their buffers,
// and the frames of a long reply as they are written.
#include "addressgroup.h"
#include "framecodec.h"
#include "largebuffers.h"
#include "largereadturns.h"
#include "proxyheader.h"
#include "replyencoder.h"
#include "requestskim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>
#include <QtTest>

namespace {

// The length is given because the fifth byte is NUL: without it, QByteArray would take the literal
// as a C string and stop after four bytes.
const QByteArray kSignature("\r\n\r\n\0\r\nQUIT\n", 12);

// Lays out 16 fixed bytes, then the body: 12 of signature, one for version and command, one for
// family and protocol, two for the body's length. The length is always that of `body`, so a case
// that needs a header cut short has to cut the finished bytes instead. It is cast to 16 bits, so a
// body must stay below 65,536 bytes.
QByteArray header(quint8 versionCommand, quint8 familyProtocol, const QByteArray &body)
{
    QByteArray bytes = kSignature;
    bytes.append(char(versionCommand));
    bytes.append(char(familyProtocol));
    char length[2];
    // The length goes out in network byte order, high byte first: a body of 12 bytes gives 0x00
    // 0x0C.
    qToBigEndian(quint16(body.size()), length);
    bytes.append(length, 2);
    return bytes + body;
}

// Twelve bytes: source address at 0, destination address at 4, source port at 8, destination port
// at 10, all big-endian. With the fixed bytes this makes a header of 16 + 12 = 28 bytes.
QByteArray ipv4Body(const char *source)
{
    QByteArray body(12, '\0');
    qToBigEndian(QHostAddress(QString::fromLatin1(source)).toIPv4Address(), body.data());
    qToBigEndian(QHostAddress(QStringLiteral("10.0.0.1")).toIPv4Address(), body.data() + 4);
    qToBigEndian(quint16(50123), body.data() + 8);
    qToBigEndian(quint16(45050), body.data() + 10);
    return body;
}

// Thirty-six bytes, of which only the source address means something to the tests. The 20 filler
// bytes take the place of the destination address (16) and the two ports (2 + 2), so the whole
// header is 16 + 36 = 52 bytes.
QByteArray ipv6Body(const char *source)
{
    const Q_IPV6ADDR address = QHostAddress(QString::fromLatin1(source)).toIPv6Address();
    QByteArray body(reinterpret_cast<const char *>(address.c), 16);
    return body + QByteArray(20, '\x01');
}

// An EchoString call around these values, with its members in this order.
QByteArray echoCall(const QByteArray &values)
{
    // The values go in as they are, neither checked nor escaped, so a case can place broken JSON
    // at an exact spot of an otherwise valid request.
    return R"({"op":"execute","id":7,"handle":1,"values":[)" + values + "]}";
}

// Adds the quotes and escapes nothing. Cases rely on this to put raw control bytes, bad UTF-8 and
// half escapes inside a JSON text.
QByteArray quoted(const QByteArray &text)
{
    return '"' + text + '"';
}

// 5,000 bytes: a long text.
const QByteArray kLong(5000, 'x');

// A one-column table of numbered rows that counts the rows written so far;
// the rows of `leftOut` are found to be left out as they are written.
class CountedRows : public ReplyTable
{
public:
    // Rows are numbered from 0 to `rows` - 1, and those left out still count in rowCount(): only
    // appendRow() and hasRowFrom() tell that they are missing.
    explicit CountedRows(int rows, QSet<int> leftOut = {})
        : m_leftOut(std::move(leftOut))
    {
        for (int row = 0; row < rows; ++row)
            m_numbers << row;
    }
    // Takes the row numbers themselves, so a table can be built that never had certain rows. It
    // serves as the expected result for a table that leaves the same rows out.
    explicit CountedRows(QList<int> numbers)
        : m_numbers(std::move(numbers))
    {
    }
    const QList<WireColumn> &columns() const override { return m_columns; }
    qsizetype rowCount() const override { return m_numbers.size(); }
    bool appendRow(QByteArray &out, qsizetype row) override
    {
        // Refused before `out` or the counter is touched, so a row left out adds no byte and is
        // not counted as written.
        if (m_leftOut.contains(m_numbers[row]))
            return false;
        ++written;
        // A row takes 95 bytes plus its digits, 96 for row 5 and 97 for row 42, so about ten rows
        // fill a part of 1,000 bytes. The number in front lets a test tell which row it reads.
        out.append("[\"" + QByteArray::number(m_numbers[row]) + ' ' + QByteArray(90, 'r') + "\"]");
        return true;
    }
    // Looks ahead without writing or counting. With row 59 of 60 left out, hasRowFrom(59) steps on
    // to 60 and returns false, although rowCount() alone would suggest one more row.
    bool hasRowFrom(qsizetype row) override
    {
        while (row < rowCount() && m_leftOut.contains(m_numbers[row]))
            ++row;
        return row < rowCount();
    }

    int written = 0;

private:
    QList<WireColumn> m_columns{{QStringLiteral("Text"), ValueKind::Text}};
    QList<int> m_numbers;
    QSet<int> m_leftOut;
};

// Every frame of the reply to a list call whose result is `table`.
QList<QByteArray> listFrames(const SharedReplyTable &table, qsizetype partBytes)
{
    MethodCall call;
    call.method = &methodSpec(MethodId::piGetList);
    // The table is the second of the values, so in the reply's JSON it is found at index 1 of
    // "values".
    call.values = {1, QVariant::fromValue(table)};
    QList<QByteArray> frames;
    // The callback's result tells the encoder whether to go on; true each time collects the whole
    // reply. `frames` is returned right after the call, so this counts on encode() having handed
    // over every frame by the time it returns.
    ReplyEncoder(nullptr, partBytes).encode(7, call, [&frames](QByteArray frame) {
        frames << frame;
        return true;
    });
    return frames;
}

} // namespace

// Qt Test runs each private slot as a test of its own. One whose name ends in _data is not a test:
// it fills the table for the slot of the same name without the ending, which then runs once for
// each row.
class TestServerNetwork : public QObject
{
    Q_OBJECT

private slots:
    void proxyHeaders_data();
    void proxyHeaders();
    void proxyHeaderInPieces();
    void addressGroups_data();
    void addressGroups();
    void skimReadsAsQtDoes_data();
    void skimReadsAsQtDoes();
    void readTurnsGoInOrder();
    void readTurnOfAReaderGoneIsNotGiven();
    void largeBuffersAreKeptUpToALimit();
    void frameGrowsInStorageGiven();
    void replyFramesLeaveAsTheyAreWritten_data();
    void replyFramesLeaveAsTheyAreWritten();
    void rowsLeftOutLeaveNoTrace_data();
    void rowsLeftOutLeaveNoTrace();
};

void TestServerNetwork::proxyHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    // For a finished header, the bytes it takes up. For an unfinished one, the bytes needed before
    // parsing can get further. It is not compared for an invalid one.
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QString>("source"); // or a part of the error

    const int done = int(ProxyHeader::Status::Done);
    const int invalid = int(ProxyHeader::Status::Invalid);
    const int needMore = int(ProxyHeader::Status::NeedMore);
    // In 0x21 the high half is version 2 and the low half the command that carries a client's
    // address; in 0x11 the halves are IPv4 and stream.
    const QByteArray v4 = header(0x21, 0x11, ipv4Body("203.0.113.7"));
    QTest::newRow("IPv4") << v4 << done << qsizetype(28) << "203.0.113.7";
    // The length stays 28 with 6 more bytes behind the header, so the caller knows where the first
    // frame begins.
    QTest::newRow("IPv4, a frame after it")
        << v4 + QByteArray("\0\0\0\2{}", 6) << done << qsizetype(28) << "203.0.113.7";
    // The extension is a type byte, a two-byte length of 3 and three bytes of value. It belongs to
    // the header, so the length is 16 + 12 + 6 = 34.
    QTest::newRow("IPv4 with extensions")
        << header(0x21, 0x11, ipv4Body("198.51.100.1") + QByteArray("\x04\x00\x03xyz", 6)) << done
        << qsizetype(34) << "198.51.100.1";
    QTest::newRow("IPv6") << header(0x21, 0x21, ipv6Body("2001:db8::5")) << done << qsizetype(52)
                          << "2001:db8::5";
    // Command 0 is a connection the balancer opened for itself, so there is no client address and
    // the source stays null.
    QTest::newRow("balancer's own check")
        << header(0x20, 0x00, {}) << done << qsizetype(16) << QString();
    // The addresses are passed over but not believed: they count in the length of 28, while the
    // source stays null.
    QTest::newRow("balancer's own check with addresses")
        << header(0x20, 0x11, ipv4Body("203.0.113.7")) << done << qsizetype(28) << QString();
    QTest::newRow("address family unspecified")
        << header(0x21, 0x00, QByteArray(4, 'x')) << done << qsizetype(20) << QString();
    QTest::newRow("empty") << QByteArray() << needMore << qsizetype(16) << QString();
    // Thirteen bytes do not reach the length field, so the fixed 16 are all that can be asked for.
    QTest::newRow("part of the fixed bytes")
        << v4.left(13) << needMore << qsizetype(16) << QString();
    // At 20 bytes the length field is in, so the answer is the whole header, 16 + 12 = 28.
    QTest::newRow("part of the addresses") << v4.left(20) << needMore << qsizetype(28) << QString();
    // Six bytes are fewer than the fixed 16, yet the answer must be Invalid and not NeedMore:
    // bytes that already differ from the signature cannot become a header by waiting.
    QTest::newRow("a frame instead")
        << QByteArray("\0\0\0\2{}", 6) << invalid << qsizetype(0) << "does not start with";
    QTest::newRow("version 1 text") << QByteArray("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r\n") << invalid
                                    << qsizetype(0) << "does not start with";
    QTest::newRow("a wrong byte late in the signature")
        << QByteArray("\r\n\r\n\0\r\nQUIX", 12) << invalid << qsizetype(0) << "does not start with";
    QTest::newRow("version 3") << header(0x31, 0x11, ipv4Body("203.0.113.7")) << invalid
                               << qsizetype(0) << "version 3";
    QTest::newRow("unknown command") << header(0x22, 0x11, ipv4Body("203.0.113.7")) << invalid
                                     << qsizetype(0) << "unknown command 2";
    // The body is as long as two UNIX addresses of 108 bytes, so the refusal comes from the family
    // and not from a short body.
    QTest::newRow("UNIX addresses")
        << header(0x21, 0x31, QByteArray(216, '\0')) << invalid << qsizetype(0) << "family 3";
    // One byte fewer than the 12 that IPv4 needs. The length field matches the body, so nothing
    // more would come and waiting would not help; the next case does the same with 35 of 36.
    QTest::newRow("IPv4 too short")
        << header(0x21, 0x11, QByteArray(11, '\0')) << invalid << qsizetype(0) << "too short";
    QTest::newRow("IPv6 too short")
        << header(0x21, 0x21, QByteArray(35, '\0')) << invalid << qsizetype(0) << "too short";
}

void TestServerNetwork::proxyHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(qsizetype, length);
    QFETCH(QString, source);
    const ProxyHeader::Result result = ProxyHeader::parse(bytes);
    QCOMPARE(int(result.status), status);
    // In these rows `source` holds a piece of the error message instead of an address.
    if (result.status == ProxyHeader::Status::Invalid) {
        QVERIFY2(result.error.contains(source), qPrintable(result.error));
        return;
    }
    QCOMPARE(result.length, length);
    if (result.status == ProxyHeader::Status::Done)
        QCOMPARE(result.source, source.isEmpty() ? QHostAddress() : QHostAddress(source));
}

// Fed a byte more at a time, the header is unfinished until its last byte.
void TestServerNetwork::proxyHeaderInPieces()
{
    // The three extra bytes count in the length field, so the header is 16 + 36 + 3 = 55 bytes.
    // With 52 of them the addresses are complete, but the answer must still be NeedMore.
    const QByteArray whole = header(0x21, 0x21, ipv6Body("2001:db8:7::1") + "tlv");
    for (qsizetype size = 0; size < whole.size(); ++size)
        QCOMPARE(ProxyHeader::parse(whole.left(size)).status, ProxyHeader::Status::NeedMore);
    QCOMPARE(ProxyHeader::parse(whole).source, QHostAddress("2001:db8:7::1"));
}

void TestServerNetwork::addressGroups_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("group");

    QTest::newRow("IPv4") << "203.0.113.7"
                          << "203.0.113.7";
    // The same client gets the same group whether it is seen as IPv4 or through an IPv6 socket in
    // mapped form.
    QTest::newRow("IPv4 mapped into IPv6") << "::ffff:203.0.113.7"
                                           << "203.0.113.7";
    QTest::newRow("IPv6") << "2001:db8:1:2:3:4:5:6"
                          << "2001:db8:1:2::/64";
    // Differs from the row before only after the first 64 bits, so both addresses must fall into
    // one group.
    QTest::newRow("IPv6, same /64") << "2001:db8:1:2:ffff::1"
                                    << "2001:db8:1:2::/64";
    QTest::newRow("IPv6, next /64") << "2001:db8:1:3::1"
                                    << "2001:db8:1:3::/64";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::/64";
}

void TestServerNetwork::addressGroups()
{
    QFETCH(QString, address);
    QFETCH(QString, group);
    QCOMPARE(AddressGroup::of(QHostAddress(address)), group);
}

void TestServerNetwork::skimReadsAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("json");
    // True means that the skim gives a result, which must then match Qt's parse. False means that
    // it gives none, whether the JSON is broken or merely unusual.
    QTest::addColumn<bool>("read"); // or left to the full parse

    QTest::newRow("a long text") << echoCall(quoted(kLong)) << true;
    QTest::newRow("members in another order, spaces around all")
        << " \r\n{ \"values\" :\t[ " + quoted(kLong) +
               R"( , 3 , "short" , null ] , "handle" : 1 , "id" : "i" , "op" : "execute" } )"
        << true;
    // The lengths compared are in UTF-16 units, not bytes. The three characters take 2 + 3 + 4 = 9
    // bytes but 1 + 1 + 2 = 4 units, so 300 of them after the long text make 5,000 + 1,200 = 6,200
    // units.
    QTest::newRow("two bytes, three, four (two units)")
        << echoCall(
               quoted(kLong + QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80").repeated(300)))
        << true;
    QTest::newRow("every escape, a surrogate pair")
        << echoCall(quoted(kLong + R"(\"\\\/\b\f\n\r\t\u00e9\u00E9\u0000\ud83d\ude00)")) << true;
    QTest::newRow("other members nested")
        << R"({"op":"execute","id":1.5,"handle":2,"session":null,"extra":{"a":[1,{"b":"c"}]},"values":[)" +
               quoted(kLong) + R"(,{"d":[true,false]},-1.5e3]})"
        << true;
    QTest::newRow("two long texts") << echoCall(quoted(kLong) + "," + quoted(kLong + "yz")) << true;
    QTest::newRow("no values") << QByteArray(R"({"op":"ping","id":1})") << true;

    QTest::newRow("cut short") << echoCall(quoted(kLong)).chopped(2) << false;
    QTest::newRow("text not closed") << echoCall('"' + kLong) << false;
    QTest::newRow("something after") << echoCall(quoted(kLong)) + " x" << false;
    QTest::newRow("two objects") << echoCall(quoted(kLong)) + "{}" << false;
    QTest::newRow("comma before ]") << echoCall(quoted(kLong) + ",") << false;
    QTest::newRow("comma before }")
        << R"({"values":[)" + quoted(kLong) + R"(],"op":"execute",})" << false;
    QTest::newRow("two commas") << echoCall(quoted(kLong) + ",,1") << false;
    QTest::newRow("missing colon") << R"({"values" [)" + quoted(kLong) + "]}" << false;
    QTest::newRow("lone high surrogate") << echoCall(quoted(kLong + R"(\ud83dx)")) << false;
    QTest::newRow("high surrogate at the end") << echoCall(quoted(kLong + R"(\ud83d)")) << false;
    QTest::newRow("lone low surrogate") << echoCall(quoted(kLong + R"(\ude00)")) << false;
    QTest::newRow("high surrogate, then no low")
        << echoCall(quoted(kLong + R"(\ud83d\u0041)")) << false;
    // The closing quote comes where the third hex digit should be.
    QTest::newRow("short escape") << echoCall(quoted(kLong + R"(\u12)")) << false;
    QTest::newRow("unknown escape") << echoCall(quoted(kLong + R"(\x41)")) << false;
    QTest::newRow("control character") << echoCall(quoted(kLong + "\x01")) << false;
    // The NUL is added as a QByteArray of one byte, since as a literal it would be an empty C
    // string and add nothing.
    QTest::newRow("NUL") << echoCall(quoted(kLong + QByteArray(1, '\0'))) << false;
    // This and the next cases are byte sequences that look like UTF-8 by their lead byte but are
    // not allowed: longer forms than needed, an encoded surrogate, a code point past the last one,
    // and a character cut off by the closing quote.
    QTest::newRow("overlong UTF-8") << echoCall(quoted(kLong + "\xc0\x80")) << false;
    QTest::newRow("overlong three bytes") << echoCall(quoted(kLong + "\xe0\x80\x80")) << false;
    QTest::newRow("UTF-8 surrogate") << echoCall(quoted(kLong + "\xed\xa0\x80")) << false;
    QTest::newRow("beyond U+10FFFF") << echoCall(quoted(kLong + "\xf4\x90\x80\x80")) << false;
    QTest::newRow("UTF-8 cut short") << echoCall(quoted(kLong + "\xe2\x82")) << false;
    QTest::newRow("stray continuation") << echoCall(quoted(kLong + "\x80")) << false;
    QTest::newRow("repeated key") << R"({"op":"execute","op":"close","values":[)" + quoted(kLong) +
                                         "]}"
                                  << false;
    QTest::newRow("repeated values")
        << R"({"values":[1],"values":[)" + quoted(kLong) + "]}" << false;
    // The key decodes to "values". It is valid JSON, but the skim leaves a key with an escape to
    // the full parse.
    QTest::newRow("escaped key") << R"({"v\u0061lues":[)" + quoted(kLong) + "]}" << false;
    QTest::newRow("long text outside values")
        << R"({"op":"execute","extra":)" + quoted(QByteArray(70 * 1024, 'x')) + "}" << false;
    QTest::newRow("an array, not an object") << "[" + quoted(kLong) + "]" << false;
    // The text is not an element of an array here, so it must stay whole in the message and not be
    // listed among the long texts.
    QTest::newRow("values not an array") << R"({"values":{"a":)" + quoted(kLong) + "}}" << true;
    QTest::newRow("bare word") << echoCall(quoted(kLong) + ",nothing") << false;
    QTest::newRow("number with a letter") << echoCall(quoted(kLong) + ",12a") << false;
}

// What the skim reads, QJsonDocument reads alike: the same members, and
// texts of the same length where it left them out.
void TestServerNetwork::skimReadsAsQtDoes()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, read);
    const std::optional<RequestSkim::Result> skim = RequestSkim::read(json);
    QCOMPARE(skim.has_value(), read);
    if (!skim)
        return;
    QJsonParseError error{};
    QJsonObject expected = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QJsonArray values = expected.value("values").toArray();
    // The skim gives the long texts by their index in "values" with their length, and leaves an
    // empty text in their place. The same is done to Qt's result here, so that the two messages
    // can be compared whole.
    for (auto text = skim->longTexts.cbegin(); text != skim->longTexts.cend(); ++text) {
        QCOMPARE(values.at(text.key()).toString().size(), text.value());
        QVERIFY(text.value() > 0);
        values.replace(text.key(), QString());
    }
    // Without this check, a request with no "values", or with an object there, would be given an
    // empty array and no longer match.
    if (expected.value("values").isArray())
        expected.insert("values", values);
    QCOMPARE(skim->message, expected);
}

void TestServerNetwork::readTurnsGoInOrder()
{
    // Two may read at a time; a further one waits in line.
    LargeReadTurns turns(2);
    QObject a;
    QObject b;
    QObject c;
    QObject d;
    QStringList resumed;
    auto resume = [&resumed](const char *name) {
        return [&resumed, name] {
            resumed.append(QString::fromLatin1(name));
        };
    };
    QVERIFY(turns.take(&a, resume("a")));
    QVERIFY(turns.take(&b, resume("b")));
    QVERIFY(turns.take(&a, resume("a"))); // held already
    QVERIFY(!turns.take(&c, resume("c")));
    QVERIFY(!turns.take(&d, resume("d")));
    QVERIFY(!turns.take(&c, resume("c"))); // one place in line each

    // The turn passes to c within release() itself, while its callback waits for the event loop.
    // The two checks that follow keep these apart.
    turns.release(&a);
    QVERIFY(turns.holds(&c));
    QVERIFY(resumed.isEmpty()); // from the event loop, not at once
    QCoreApplication::processEvents();
    QCOMPARE(resumed, QStringList{"c"});
    QVERIFY(!turns.take(&a, resume("a"))); // back in line, behind d

    // First d, then a, which joined the line last, get the two turns set free. Their callbacks run
    // in that same order.
    turns.release(&b);
    turns.release(&c);
    QCoreApplication::processEvents();
    QCOMPARE(resumed, (QStringList{"c", "d", "a"}));
    QVERIFY(turns.holds(&d) && turns.holds(&a) && !turns.holds(&b));
}

void TestServerNetwork::readTurnOfAReaderGoneIsNotGiven()
{
    LargeReadTurns turns(1);
    QObject holder;
    QObject leaving;
    QObject staying;
    // Each callback adds a different amount, so the sum tells which ones ran: 1 means only
    // `staying`, 101 would mean `leaving` too.
    int calls = 0;
    QVERIFY(turns.take(&holder, [] {}));
    QVERIFY(!turns.take(&leaving, [&calls] { calls += 100; }));
    QVERIFY(!turns.take(&staying, [&calls] { calls += 1; }));
    // Releasing a reader that holds no turn takes it out of the line; the turn of `holder` then
    // passes over it to `staying`.
    turns.release(&leaving); // closed while in line
    turns.release(&holder);
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
    QVERIFY(turns.holds(&staying));

    // Given its turn, then deleted before the event loop runs: not called.
    auto gone = std::make_unique<QObject>();
    QVERIFY(!turns.take(gone.get(), [&calls] { calls += 10; }));
    turns.release(&staying);
    // The turn was given by the release above, but its callback is still pending. The deletion has
    // to come before processEvents(), or the case would not be tested.
    gone.reset();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 1);
}

void TestServerNetwork::largeBuffersAreKeptUpToALimit()
{
    LargeBuffers buffers;
    constexpr qsizetype kBytes = 4 * 1024 * 1024;
    QByteArray first = buffers.take(kBytes);
    QVERIFY(first.isEmpty());
    QVERIFY(first.capacity() >= kBytes);
    // Fills the capacity asked for without growing past it, so the address noted next is still
    // that of the buffer taken.
    first.append(QByteArray(kBytes, 'x'));
    const char *memory = first.constData();
    buffers.give(std::move(first));
    const QByteArray again = buffers.take(kBytes);
    QVERIFY(again.isEmpty());
    QCOMPARE(again.constData(), memory);

    // A buffer still in use elsewhere is not kept.
    QByteArray shared = buffers.take(kBytes);
    // A copy of a QByteArray shares its memory until one of them is changed. Were the buffer kept,
    // the next taker would write into what `user` still reads.
    const QByteArray user = shared;
    buffers.give(shared);
    QVERIFY(buffers.take(kBytes).constData() != user.constData());

    // Beyond the limit, buffers are freed, not kept: each given one is
    // marked past its (empty) content, where a fresh buffer holds zeros.
    constexpr qsizetype kLarge = 12 * 1024 * 1024;
    constexpr int kGiven = 4;
    std::vector<QByteArray> taken;
    for (int i = 0; i < kGiven; ++i) {
        taken.push_back(buffers.take(kLarge));
        // The mark is the second byte, because an empty QByteArray has its terminating zero at the
        // first.
        taken.back().append("x" + QByteArray(1, char('A' + i)));
    }
    for (QByteArray &buffer : taken)
        buffers.give(std::move(buffer));
    taken.clear();
    int kept = 0;
    for (int i = 0; i < kGiven; ++i) {
        taken.push_back(buffers.take(kLarge));
        const char mark = taken.back().constData()[1];
        kept += mark >= 'A' && mark < 'A' + kGiven ? 1 : 0;
    }
    // Each buffer counts with its spare bytes, and the division rounds down to whole buffers.
    // kGiven has to stay above this number, or the limit is never reached and the test shows
    // nothing.
    QCOMPARE(kept, int(LargeBuffers::kKeptBytes / (kLarge + LargeBuffers::kSpareBytes)));
}

void TestServerNetwork::frameGrowsInStorageGiven()
{
    // Written by hand as the compact JSON that encodeFrame() should produce: 102,400 letters and
    // 11 bytes around them.
    const QByteArray json = R"({"text":")" + QByteArray(100 * 1024, 'y') + R"("})";
    const QByteArray frame = encodeFrame({{"text", QString(100 * 1024, u'y')}});
    QCOMPARE(frame.size(), kFrameHeaderBytes + json.size());
    FrameReader reader;
    reader.append(frame.first(1000));
    // The first 1,000 bytes include the frame's header, so the size of the JSON is known long
    // before the JSON is complete. The header itself is not counted in it.
    QCOMPARE(reader.pendingFrameBytes(), json.size());
    QByteArray storage;
    storage.reserve(frame.size());
    // Noted before the move, which hands over the allocation and leaves its address as it was.
    const char *memory = storage.constData();
    reader.useStorage(std::move(storage));
    QVERIFY(reader.capacity() >= frame.size());
    reader.append(frame.sliced(1000));
    QByteArray text;
    QCOMPARE(reader.nextText(&text), FrameReader::Status::Frame);
    QCOMPARE(text, json);
    // The text starts just behind the header in the storage given, so neither the change of
    // storage halfway nor taking the text out moved it to other memory.
    QCOMPARE(text.constData(), memory + kFrameHeaderBytes); // handed over in place
    QCOMPARE(reader.pendingFrameBytes(), 0);
}

void TestServerNetwork::replyFramesLeaveAsTheyAreWritten_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastWanted"); // the frame after which the client is gone; -1 none

    QTest::newRow("one frame") << 5 << -1;
    QTest::newRow("several frames") << 60 << -1;
    QTest::newRow("gone after the reply's own frame") << 60 << 0;
    QTest::newRow("gone after a part") << 60 << 1;
}

// Each frame is handed over before a row of the next is written, and once
// the client is gone nothing more is written.
void TestServerNetwork::replyFramesLeaveAsTheyAreWritten()
{
    QFETCH(int, rows);
    QFETCH(int, lastWanted);
    constexpr qsizetype kPartBytes = 1000;
    const auto table = std::make_shared<CountedRows>(rows);
    MethodCall call;
    call.method = &methodSpec(MethodId::piGetList);
    // The test keeps its own pointer to the table, so it can read `written` while the encoder is
    // still at work.
    call.values = {1, QVariant::fromValue(SharedReplyTable(table))};
    QList<QJsonObject> frames;
    QList<int> rowsSeen; // by each frame, every row before it included
    QStringList texts;
    ReplyEncoder encoder(nullptr, kPartBytes);
    // QVERIFY cannot be used in here, as it leaves with a plain return and this lambda returns a
    // bool. A false stops the encoder instead, and the counts checked after the call then do not
    // agree.
    encoder.encode(7, call, [&](QByteArray frame) {
        FrameReader reader;
        reader.append(frame);
        QJsonObject object;
        if (reader.next(&object) != FrameReader::Status::Frame || reader.bufferedBytes() != 0)
            return false;
        const bool first = frames.isEmpty();
        // The first frame is the reply itself, with the table inside its "values"; each later
        // frame is a part with "rows" at its top level.
        const QJsonObject part = first ? object.value("values").toArray().at(1).toObject() : object;
        for (const QJsonValue &row : part.value("rows").toArray())
            texts << row.toArray().at(0).toString();
        if (part.value("continued").toBool() && frame.size() < kPartBytes)
            return false; // cut before it was full
        frames << object;
        rowsSeen << int(texts.size());
        // Equal counts mean that no row of the next frame has been written yet. The second half
        // plays the client leaving: with `lastWanted` 1, the second frame makes 2 - 1 = 1 and the
        // answer is false.
        return table->written == texts.size() && frames.size() - 1 != lastWanted;
    });
    QVERIFY(!frames.isEmpty());
    // Fails if a row was written after the last frame was handed over.
    QCOMPARE(rowsSeen.last(), table->written);
    if (lastWanted >= 0) {
        QCOMPARE(frames.size(), lastWanted + 1);
        QVERIFY(table->written < rows);
    } else {
        QCOMPARE(table->written, rows);
        QVERIFY(frames.size() > 1 || rows < 10);
    }
    // The text at index 12 must start with "12 ", so across all frames no row is missing, doubled
    // or out of order.
    for (qsizetype i = 0; i < texts.size(); ++i)
        QVERIFY2(texts[i].startsWith(QString::number(i) + u' '), qPrintable(texts[i]));
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QCOMPARE(frames[i].value("id").toInt(), 7);
        // If the client left early, even the last frame it got announces more, so no frame counts
        // as the last one then.
        const bool last = i + 1 == frames.size() && lastWanted < 0;
        const QJsonObject part =
            i == 0 ? frames[i].value("values").toArray().at(1).toObject() : frames[i];
        QCOMPARE(part.contains("continued"), !last);
    }
}

void TestServerNetwork::rowsLeftOutLeaveNoTrace_data()
{
    QTest::addColumn<QList<int>>("leftOut"); // of rows 0 to 59, about ten a part
    QTest::addColumn<bool>("lastPart");      // and every row of the last part

    QTest::newRow("first row") << QList<int>{0} << false;
    QTest::newRow("inside the first part") << QList<int>{4, 5} << false;
    QTest::newRow("middle part") << QList<int>{27, 28} << false;
    QTest::newRow("last row") << QList<int>{59} << false;
    QTest::newRow("the whole last part") << QList<int>{} << true;
    QTest::newRow("the last part and a row before") << QList<int>{30} << true;
    QList<int> all;
    for (int row = 0; row < 60; ++row)
        all << row;
    QTest::newRow("all") << all << false;
    all.removeFirst();
    QTest::newRow("all but the first") << all << false;
}

// The frames are byte for byte those of the same table without the rows
// left out: the same cuts, and no part promises rows that do not come.
void TestServerNetwork::rowsLeftOutLeaveNoTrace()
{
    QFETCH(QList<int>, leftOut);
    QFETCH(bool, lastPart);
    constexpr qsizetype kPartBytes = 1000;
    // Which rows make up the last part depends on where the encoder cuts, so they are read from
    // the reply of the full table instead of being fixed here.
    if (lastPart) {
        const QList<QByteArray> whole = listFrames(std::make_shared<CountedRows>(60), kPartBytes);
        QVERIFY(whole.size() > 2);
        // Finds the opening of each row in the raw JSON: `["59 ` gives 59.
        const QRegularExpression rowNumber(QStringLiteral("\\[\"(\\d+) "));
        for (const QRegularExpressionMatch &row :
             rowNumber.globalMatch(QString::fromLatin1(whole.last())))
            leftOut << row.captured(1).toInt();
    }
    QList<int> kept;
    for (int row = 0; row < 60; ++row)
        if (!leftOut.contains(row))
            kept << row;
    const auto withLeftOut =
        std::make_shared<CountedRows>(60, QSet<int>(leftOut.begin(), leftOut.end()));
    const QList<QByteArray> frames = listFrames(withLeftOut, kPartBytes);
    QCOMPARE(frames, listFrames(std::make_shared<CountedRows>(kept), kPartBytes));
    // Rows left out never count as written, and a kept row written twice, say to try where a cut
    // falls, would show here.
    QCOMPARE(withLeftOut->written, kept.size());
    // When the whole last part is left out, the part before it becomes the last and must not
    // announce another.
    QVERIFY(!frames.last().contains("continued"));
}

// Creates a QCoreApplication without a GUI, which the tests of the reading turns need for
// processEvents().
QTEST_GUILESS_MAIN(TestServerNetwork)
#include "test_servernetwork.moc"
