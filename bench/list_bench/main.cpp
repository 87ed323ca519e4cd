// The item list at 10,000 and 100,000 entries, each size in a process of its
// own so that memory figures do not mix. For each: the time from LoadItemList
// to a filled grid, the time per search keystroke and the client's resident
// memory, each beside a floor measured in the same run and the ratio:
//   load      - the data module's piGetList call with its decode, without the grid;
//   keystroke - a plain loop matching the same pattern over the same titles;
//   memory    - the bytes of the raw reply (also beside the peak while the
//               first list was loaded).
// The load is broken down into the server's time to its first byte, the
// transfer of the reply's frames, their decode alone (from the frames' bytes
// to the rows, per row too), the model (the rows stored in a grid of their
// own) and the paint, each measured on its own.
// Starts its own server. A time ends when the grid has been drawn, where the
// rows shown changed; a keystroke that leaves them as they are draws nothing.
// Loads and floors are the best of several runs; keystrokes are the mean over
// five texts typed one character at a time, each keystroke measured once.
// Times in ms. Each goal's figure is printed beside the goal. A third process
// measures over TLS on loopback: a connection's open, the first and later
// ones, and login to a drawn grid of 100 entries.
#include "dm_database.h"
#include "form_kdmain.h"
#include "framecodec.h"
#include "guitestenvironment.h"
#include "icons.h"
#include "itemgrid.h"
#include "jsonscanner.h"
#include "protocol.h"
#include "rawclient.h"
#include "replyframe.h"
#include "tdbxvalue.h"
#include "testcertificate.h"
#include "tsqlconnection.h"
#include "ttabledataset.h"
#include "unit_commonfn.h"
#include "unit_encryption.h"
#include "wildcardpattern.h"
#include "wirevalue.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString kEmail = QStringLiteral("bench@example.org");
const QString kPassword = QStringLiteral("Bench password 1");
constexpr int kRuns = 5;
const QString kTlsMode = QStringLiteral("tls");
// Requests sent ahead of their replies while filling the vault.
constexpr int kPipeline = 48;

double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// Counts the paints of a widget, so that a measure ends once the grid has
// been drawn: a change of rows only schedules the drawing.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints() const { return m_paints; }

    // Lets the window work until the widget has been painted again.
    bool awaitPaint(int before) const
    {
        QElapsedTimer waited;
        waited.start();
        while (m_paints == before && waited.elapsed() < kPaintWaitMs)
            QCoreApplication::processEvents();
        return m_paints != before;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kPaintWaitMs = 5000;
    int m_paints = 0;
};

// A figure of /proc/self/status given in kB ("VmRSS:", "VmHWM:").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

qint64 residentBytes()
{
    return statusBytes("VmRSS:");
}

// The highest resident memory since the last resetPeak().
qint64 peakResidentBytes()
{
    return statusBytes("VmHWM:");
}

void resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

QString title(int n)
{
    static const char *const words[] = {"Bank", "Mail", "Shop", "Forum", "Work", "Cloud"};
    return QStringLiteral("%1 account %2").arg(QLatin1StringView(words[n % 6])).arg(n);
}

QJsonArray entryValues(int n, int userId)
{
    return {0,
            userId,
            100 + n % 3,
            title(n),
            QStringLiteral("user%1@example.org").arg(n),
            EncryptText(QStringLiteral("pw%1-Xy#9").arg(n, 6, 10, QLatin1Char('0'))),
            QStringLiteral("https://www.example.org/login/%1").arg(n),
            QStringLiteral("Security question: first pet. Recovery code %1.").arg(n * 7919),
            encodeValue(ValueKind::DateTime, QDateTime::fromSecsSinceEpoch(1767268800 + n * 61)),
            n % 4 == 0};
}

// Fills the vault through the wire on a logged-in client, many requests in
// flight at once.
bool fill(RawClient &client, const TestAccount &account, int entries)
{
    const QJsonObject prepared = client.request(
        {{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpPrepare)},
         {QLatin1StringView(Wire::kType), QStringLiteral("DataSnap.ServerMethod")},
         {QLatin1StringView(Wire::kText), RawClient::methodName(QStringLiteral("piCreateNew"))}});
    const int handle = prepared.value(QLatin1StringView(Wire::kHandle)).toInt();
    int sent = 0;
    int answered = 0;
    while (answered < entries) {
        while (sent < entries && sent - answered < kPipeline) {
            client.sendRaw(encodeFrame(
                {{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpExecute)},
                 {QLatin1StringView(Wire::kId), sent + 1},
                 {QLatin1StringView(Wire::kHandle), handle},
                 {QLatin1StringView(Wire::kSession), client.session()},
                 {QLatin1StringView(Wire::kValues), entryValues(sent, account.userId)}}));
            ++sent;
        }
        const QJsonObject reply = client.readFrame();
        if (reply.contains(QLatin1StringView(Wire::kError))) {
            std::fprintf(stderr, "filling failed: %s\n",
                         qPrintable(reply.value(QLatin1StringView(Wire::kError)).toString()));
            return false;
        }
        ++answered;
    }
    return true;
}

// The text of piGetList's table in a reply's "values": the second value.
QByteArrayView tableText(const ReplyFrame &reply)
{
    JsonScanner scanner(reply.values());
    scanner.expect('[');
    scanner.skipValue();
    scanner.expect(',');
    return scanner.skipValue().value_or(QByteArrayView());
}

// The list's reply as it comes off the socket, frame by frame: the time
// until its first byte (the server's work: it writes every frame of a reply
// at once) and from there to the last byte (the transfer).
struct RawList
{
    double serverMs = 0;
    double transferMs = 0;
    QList<QByteArray> frames;
    qint64 bytes = 0;
};

std::optional<RawList> readRawList(GuiTestEnvironment &env, const TestAccount &account)
{
    constexpr int kWaitMs = 120000;
    RawClient login;
    if (!login.connectTo(env.server().host(), env.server().port()) || !account.login(login))
        return std::nullopt;
    QTcpSocket socket;
    socket.connectToHost(env.server().host(), env.server().port());
    if (!socket.waitForConnected(kWaitMs))
        return std::nullopt;
    const auto send = [&](QJsonObject message) {
        message.insert(QLatin1StringView(Wire::kSession), login.session());
        socket.write(encodeFrame(message));
        socket.flush();
    };
    FrameReader reader;
    const auto nextFrame = [&]() -> std::optional<QByteArray> {
        for (;;) {
            QByteArray json;
            const FrameReader::Status status = reader.nextText(&json);
            if (status == FrameReader::Status::Frame)
                return json;
            if (status == FrameReader::Status::Error || !socket.waitForReadyRead(kWaitMs))
                return std::nullopt;
            reader.append(socket.readAll());
        }
    };
    send({{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpPrepare)},
          {QLatin1StringView(Wire::kId), 1},
          {QLatin1StringView(Wire::kType), QStringLiteral("DataSnap.ServerMethod")},
          {QLatin1StringView(Wire::kText), RawClient::methodName(QStringLiteral("piGetList"))}});
    const std::optional<QByteArray> prepared = nextFrame();
    QString error;
    const std::optional<QJsonObject> handle =
        prepared ? FrameReader::parse(*prepared, &error) : std::nullopt;
    if (!handle)
        return std::nullopt;

    RawList list;
    QElapsedTimer timer;
    timer.start();
    send({{QLatin1StringView(Wire::kOp), QLatin1StringView(Wire::kOpExecute)},
          {QLatin1StringView(Wire::kId), 2},
          {QLatin1StringView(Wire::kHandle), handle->value(QLatin1StringView(Wire::kHandle))},
          {QLatin1StringView(Wire::kValues), QJsonArray{account.userId}}});
    if (!socket.waitForReadyRead(kWaitMs))
        return std::nullopt;
    list.serverMs = double(timer.nsecsElapsed()) / 1e6;
    reader.append(socket.readAll());
    for (bool more = true; more;) {
        std::optional<QByteArray> frame = nextFrame();
        const std::optional<ReplyFrame> read =
            frame ? ReplyFrame::read(*frame, &error) : std::nullopt;
        if (!read || read->error())
            return std::nullopt;
        // The reply's own frame says so inside its table.
        more = list.frames.isEmpty() ? tableText(*read).endsWith(R"("continued":true})")
                                     : read->continued();
        list.bytes += frame->size();
        list.frames.append(std::move(*frame));
    }
    list.transferMs = double(timer.nsecsElapsed()) / 1e6 - list.serverMs;
    return list;
}

// The client's decode alone, as its table parameter does it: from the
// frames' bytes to the rows, best of several runs.
double decodeMs(const RawList &list, int *rows)
{
    return bestOf(kRuns, [&] {
        QString error;
        TDBXValue table(ValueKind::Table, QStringLiteral("bench"));
        const std::optional<ReplyFrame> reply = ReplyFrame::read(list.frames.first(), &error);
        table.FromWire(tableText(*reply));
        for (qsizetype i = 1; i < list.frames.size(); ++i)
            table.AppendRowsFromWire(ReplyFrame::read(list.frames[i], &error)->rows(),
                                     i + 1 == list.frames.size());
        *rows = TTableDataSet(std::unique_ptr<TDBXReader>(table.GetDBXReader(false)))
                    .Table()
                    .rowCount();
    });
}

void showOnline(TFormKDMain &window)
{
    window.resize(1122, 807);
    window.show();
    QElapsedTimer wait;
    wait.start();
    while (!window.IsOnline() && wait.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Types the bench account's e-mail and password and clicks bLogin.
void clickLogin(TFormKDMain &window)
{
    window.findChild<QLineEdit *>(QStringLiteral("eLoginEmail"))->setText(kEmail);
    window.findChild<QLineEdit *>(QStringLiteral("eLoginPass"))->setText(kPassword);
    window.findChild<QPushButton *>(QStringLiteral("bLogin"))->click();
}

void goal(const char *what, double value, double goal, const char *unit)
{
    std::printf("  %-28s %10.1f %-3s goal  %10.1f %-3s %s\n", what, value, unit, goal, unit,
                value <= goal ? "met" : "MISSED");
}

void row(const char *what, double value, double floor, const char *unit)
{
    std::printf("  %-28s %10.1f %-3s floor %10.1f %-3s ratio %5.2f\n", what, value, unit, floor,
                unit, floor > 0 ? value / floor : 0.0);
}

int measure(int entries)
{
    RegisterIconResources();
    GuiTestEnvironment env;
    if (!env.start())
        return 1;
    const std::optional<TestAccount> account = env.createVerifiedAccount(kEmail, kPassword);
    RawClient client;
    if (!account || !client.connectTo(env.server().host(), env.server().port()) ||
        !account->login(client) || !fill(client, *account, entries))
        return 1;

    TFormKDMain window(env.database());
    showOnline(window);
    auto *grid = window.findChild<QTableView *>(QStringLiteral("gPL"));
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("eSearch"));
    QCoreApplication::processEvents();
    const qint64 idle = residentBytes();
    resetPeak();

    // Logging in loads the list once.
    const PaintCounter gridPaints(grid->viewport());
    clickLogin(window);
    gridPaints.awaitPaint(0);
    if (grid->model()->rowCount() != entries) {
        std::fprintf(stderr, "%d entries: the grid shows %d rows; messages: %s\n", entries,
                     grid->model()->rowCount(), qPrintable(env.messages().texts().join(u" | ")));
        return 1;
    }
    const qint64 loaded = residentBytes();
    const qint64 peak = peakResidentBytes();

    bool painted = true;
    // Runs work, then, when it changed the grid's rows, waits until the grid
    // has been drawn again; a change that leaves the same rows shown draws nothing.
    bool rowsChanged = false;
    const auto noteChange = [&rowsChanged] {
        rowsChanged = true;
    };
    QObject::connect(grid->model(), &QAbstractItemModel::layoutChanged, &window, noteChange);
    QObject::connect(grid->model(), &QAbstractItemModel::modelReset, &window, noteChange);
    const auto thenPaint = [&](const std::function<void()> &work) {
        const int before = gridPaints.paints();
        rowsChanged = false;
        work();
        if (rowsChanged)
            painted = gridPaints.awaitPaint(before) && painted;
        else
            QCoreApplication::processEvents();
    };
    // Each load timed to the drawn grid, and from its return (the call and
    // the model) to the drawn grid: the paint.
    double load = 1e300;
    double paint = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        double returned = 0;
        thenPaint([&] {
            window.LoadItemList();
            returned = double(timer.nsecsElapsed()) / 1e6;
        });
        const double drawn = double(timer.nsecsElapsed()) / 1e6;
        paint = std::min(paint, drawn - returned);
        load = std::min(load, drawn);
    }
    const CompactTable loadedTable = env.database().LoadItemTable();
    const double loadFloor = bestOf(kRuns, [&] { env.database().LoadItemTable(); });
    // The rows stored in a grid of its own, not shown: a copy of the table
    // shares its storage, as the window's load hands its table on.
    QTableView modelView;
    ItemGrid modelGrid(&modelView);
    const double model = bestOf(kRuns, [&] { modelGrid.setTable(loadedTable, std::nullopt); });
    const std::optional<RawList> raw = readRawList(env, *account);
    if (!raw) {
        std::fprintf(stderr, "%d entries: the raw list could not be read\n", entries);
        return 1;
    }
    int decodedRows = 0;
    const double decode = decodeMs(*raw, &decodedRows);
    if (decodedRows != entries) {
        std::fprintf(stderr, "%d entries: the decode gave %d rows\n", entries, decodedRows);
        return 1;
    }

    QStringList titles;
    titles.reserve(entries);
    for (int n = 0; n < entries; ++n)
        titles.append(title(n));
    // Typed as a user types: each keystroke once, from the key to the drawn
    // grid. Each run types another text, so that a run does not find the rows
    // of the run before already drawn.
    const QStringList typedTexts = {
        QStringLiteral("*bank account 1"), QStringLiteral("*mail account 2"),
        QStringLiteral("*shop account 3"), QStringLiteral("*forum account 4"),
        QStringLiteral("*work account 5")};
    double keystrokes = 0;
    double slowestKeystroke = 0;
    double keystrokeFloors = 0;
    int keys = 0;
    for (const QString &typed : typedTexts) {
        if (!search->text().isEmpty())
            thenPaint([&] { search->clear(); });
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            const QString text = typed.first(length);
            QElapsedTimer timer;
            timer.start();
            thenPaint([&] { search->setText(text); });
            const double keystroke = double(timer.nsecsElapsed()) / 1e6;
            keystrokes += keystroke;
            slowestKeystroke = std::max(slowestKeystroke, keystroke);
            const WildcardPattern pattern(text + u'*', Qt::CaseInsensitive);
            keystrokeFloors += bestOf(kRuns, [&] {
                int shown = 0;
                for (const QString &candidate : std::as_const(titles))
                    shown += pattern.matches(candidate) ? 1 : 0;
                if (shown < 0)
                    std::puts("");
            });
            ++keys;
        }
    }
    const double keystroke = keystrokes / keys;
    const double keystrokeFloor = keystrokeFloors / keys;

    if (!painted) {
        std::fprintf(stderr, "%d entries: the grid was not drawn after a change\n", entries);
        return 1;
    }
    const qint64 replyBytes = raw->bytes;
    std::printf("%d entries (reply %.1f MiB in %lld frames)\n", entries,
                double(replyBytes) / 1048576.0, static_cast<long long>(raw->frames.size()));
    row("LoadItemList to filled grid", load, loadFloor, "ms");
    std::printf("  load, broken down\n");
    std::printf("  %-28s %10.1f ms\n", "server (to its first byte)", raw->serverMs);
    std::printf("  %-28s %10.1f ms\n", "transfer (to the last byte)", raw->transferMs);
    std::printf("  %-28s %10.1f ms  %.2f us a row\n", "decode alone", decode,
                decode * 1000.0 / entries);
    std::printf("  %-28s %10.1f ms\n", "call (the three overlapped)", loadFloor);
    std::printf("  %-28s %10.1f ms\n", "model", model);
    std::printf("  %-28s %10.1f ms\n", "paint", paint);
    row("search keystroke", keystroke, keystrokeFloor, "ms");
    std::printf("  %-28s %10.1f ms\n", "slowest search keystroke", slowestKeystroke);
    row("resident memory above idle", double(loaded - idle) / 1048576.0,
        double(replyBytes) / 1048576.0, "MiB");
    row("peak while loading", double(peak - idle) / 1048576.0, double(replyBytes) / 1048576.0,
        "MiB");
    std::printf("  goals\n");
    goal("load to drawn grid", load, entries >= 100000 ? 1500 : 150, "ms");
    goal("decode a row (us)", decode * 1000.0 / entries, 3, "us");
    if (entries >= 100000) {
        goal("search keystroke (mean)", keystroke, 4, "ms");
        goal("slowest search keystroke", slowestKeystroke, 16, "ms");
    }
    goal("peak / reply bytes", double(peak - idle) / double(replyBytes), 3, "x");
    goal("after loading / reply bytes", double(loaded - idle) / double(replyBytes), 2, "x");
    std::fflush(stdout);
    return 0;
}

// Over TLS on loopback, with the server's self-signed certificate named in
// the settings as the client's users name theirs: the data module's first
// and later connection opens, then login to a drawn grid of kTlsEntries.
int measureTls()
{
    constexpr int kTlsEntries = 100;
    RegisterIconResources();
    QTemporaryDir certificates;
    const QString host = QStringLiteral("127.0.0.1");
    if (!MakeTestCertificate(certificates.path(), QStringLiteral("server"), host))
        return 1;
    const QString certificate = certificates.filePath(QStringLiteral("server.pem"));
    GuiTestEnvironment env({QStringLiteral("--tls-cert"), certificate, QStringLiteral("--tls-key"),
                            certificates.filePath(QStringLiteral("server.key"))});
    if (!env.start())
        return 1;
    WriteConfigString(QLatin1StringView(Settings::kSectionRemoteServer),
                      QLatin1StringView(Settings::kKeyServerCertificate), certificate);
    RawClient client;
    if (!client.connectEncrypted(host, env.server().port(), QSslCertificate::fromPath(certificate)))
        return 1;
    const std::optional<TestAccount> account = TestAccount::createVerified(
        client, env.server(), kEmail, EncodeLoginPassword(kEmail, kPassword));
    if (!account || !account->login(client) || !fill(client, *account, kTlsEntries))
        return 1;

    QElapsedTimer first;
    first.start();
    const bool opened = env.database().initDSSConnection();
    const double firstOpen = double(first.nsecsElapsed()) / 1e6;
    const double laterOpen = bestOf(kRuns, [&] { env.database().initDSSConnection(); });
    if (!opened || !env.database().initDSSConnection()) {
        std::fprintf(stderr, "over TLS: no connection: %s\n",
                     qPrintable(env.database().sqlCon->LastError()));
        return 1;
    }

    TFormKDMain window(env.database());
    showOnline(window);
    auto *grid = window.findChild<QTableView *>(QStringLiteral("gPL"));
    auto *logout = window.findChild<QAction *>(QStringLiteral("miLogout"));
    const PaintCounter gridPaints(grid->viewport());
    bool drawn = true;
    bool loggedIn = false;
    const double login = bestOf(kRuns, [&] {
        if (loggedIn)
            logout->trigger();
        QCoreApplication::processEvents();
        const int before = gridPaints.paints();
        clickLogin(window);
        drawn = gridPaints.awaitPaint(before) && grid->model()->rowCount() == kTlsEntries && drawn;
        loggedIn = true;
    });
    if (!drawn) {
        std::fprintf(stderr, "over TLS: the grid was not drawn with %d rows; messages: %s\n",
                     kTlsEntries, qPrintable(env.messages().texts().join(u" | ")));
        return 1;
    }
    std::printf("over TLS on loopback\n");
    std::printf("  %-28s %10.1f ms\n", "first connection open", firstOpen);
    goal("connection open after first", laterOpen, 20, "ms");
    goal("login to grid of 100 entries", login, 100, "ms");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The server's database in memory: filling it commits once per entry.
    if (QFile::exists(QStringLiteral("/dev/shm")))
        qputenv("TMPDIR", "/dev/shm");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() > 1)
        return arguments.at(1) == kTlsMode ? measureTls() : measure(arguments.at(1).toInt());

    int failures = 0;
    for (const QString &mode : {QStringLiteral("10000"), QStringLiteral("100000"), kTlsMode}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {mode});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0 ? 1 : 0;
    }
    return failures == 0 ? 0 : 1;
}
