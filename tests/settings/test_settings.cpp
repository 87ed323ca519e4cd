/*
 * Runs data-driven Qt tests on the calls that read and write a settings file of sections and keys,
 * on the parser's byte-for-byte round trip and on the shell opener. Before each data row a fresh
 * temporary folder becomes the settings directory; the tests on how the location is chosen clear
 * that override first. The usual path writes raw bytes to disk, makes the call, then compares the
 * result and the bytes left behind. Small scope guards change process-wide state, such as the
 * working folder, the environment or the file size limit, and put it back when they are destroyed,
 * so their scope decides how long the change lasts.
 */
#include "inidocument.h"
#include "ordinaryuser.h"
#include "settingswriteerror.h"
#include "shellopen.h"
#include "unit_commonfn.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The two reads belong here because a missing key makes them store the default, so they can fail
// on a write too.
enum class Operation { Write, ReadString, ReadInteger };
// The first two are arranged in the folder layout before the call; the last is a process limit
// that holds only while the call runs.
enum class Refusal { OccupiedByDirectory, MissingFolder, FileSizeLimit };

// A file that cannot be opened gives a null array, which compares equal to an empty one, so
// comparisons through this helper cannot tell a missing file from an empty one. The file is opened
// without text mode, so carriage returns reach the comparison unchanged.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Opening for writing drops any earlier content. The file is closed when the function returns, so
// the next read through another handle sees the new bytes.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every entry under a folder with its content, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    // Hidden entries are listed as well, so a leftover whose name starts with a dot would show up
    // as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative paths serve as keys, and folders get a fixed marker in place of content, so an
        // added or removed empty folder also changes the map.
        entries.insert(QDir(root).relativeFilePath(path),
                       it.fileInfo().isDir() ? QByteArray("<folder>") : readBytes(path));
    }
    return entries;
}

// The kernel enforces a file size limit on root as well; a write past it fails.
class FileSizeLimit
{
public:
    // By default SIGXFSZ ends the process, so it is ignored before the limit drops; a write beyond
    // the limit then fails with an error the tested code can report. Only the soft limit is
    // lowered, because an unprivileged process could not raise a lowered hard limit again.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the limit is lifted before the old signal handler returns, so
    // the low limit never stands together with the default action.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    // A copy would restore the saved state a second time, possibly after something else had
    // changed it, so copying is ruled out here and in the other guards.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

class WorkingFolder
{
public:
    // The old folder is read in the initialiser list, before the body changes it. The path must
    // exist, or the process stays where it was.
    explicit WorkingFolder(const QString &path)
        : m_saved(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~WorkingFolder() { QDir::setCurrent(m_saved); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    QString m_saved;
};

// Puts back whatever was beside the program before the test touched it.
class FileRestorer
{
public:
    // Members are initialised in the order they are declared, so existence and content are both
    // taken before the test can change the file. Existence is kept apart from the bytes because an
    // empty file and a missing one both read as empty.
    explicit FileRestorer(const QString &path)
        : m_path(path)
        , m_existed(QFile::exists(path))
        , m_bytes(readBytes(path))
    {
    }
    // Removing comes first in both cases: a file the test created where none stood has to vanish,
    // and one that did exist is then written anew from the saved bytes.
    ~FileRestorer()
    {
        QFile::remove(m_path);
        if (m_existed)
            writeBytes(m_path, m_bytes);
    }
    FileRestorer(const FileRestorer &) = delete;
    FileRestorer &operator=(const FileRestorer &) = delete;

private:
    QString m_path;
    bool m_existed;
    QByteArray m_bytes;
};

class EnvironmentVariable
{
public:
    // A null value means the variable is to be unset, while an empty but non-null one sets it to
    // nothing. The name is kept as a pointer and not copied, so it must outlive the guard; string
    // literals do.
    EnvironmentVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_saved(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // An unset variable and one set to nothing both read as empty, so the flag decides between
    // setting the saved value and unsetting.
    ~EnvironmentVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_saved;
};

// Holds a comment, blank lines between sections, an empty value and text where a number is
// expected, so a comparison of the whole file shows whether a change to one key disturbed anything
// else.
const QByteArray kTypicalFile = "; written by hand\n"
                                "[Remote Server]\n"
                                "Server IP=10.1.2.3\n"
                                "Server port=45050\n"
                                "\n"
                                "[Window]\n"
                                "Left=40\n"
                                "\n"
                                "[User Details]\n"
                                "Email=\n"
                                "Min password length=abc\n";

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in _data fills the table for the slot of the same name without the ending, and init and cleanup
// run around each row. Helpers therefore stay out of the slots section.
class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unchangedValuesLeaveAReadOnlyFileAlone_data();
    void unchangedValuesLeaveAReadOnlyFileAlone();
    void readStringWithDefault_data();
    void readStringWithDefault();
    void readInteger_data();
    void readInteger();
    void writeString_data();
    void writeString();
    void writtenValueReadsBack_data();
    void writtenValueReadsBack();
    void readSeesChangesBetweenCalls();
    void refusedWrite_data();
    void refusedWrite();
    void invalidNamesAreRefused_data();
    void invalidNamesAreRefused();
    void fileBesideProgram_data();
    void fileBesideProgram();
    void installedProgram_data();
    void installedProgram();
    void untouchedTextSurvivesParsing_data();
    void untouchedTextSurvivesParsing();
    void shellOpen_data();
    void shellOpen();

private:
    // Valid only between init and cleanup, since the folder pointer is null outside them. It names
    // the file in the temporary folder even when a test has pointed the settings directory
    // elsewhere.
    QString settingsPath() const { return m_folder->filePath(Settings::kFileName); }

    // Owns the folder on disk: resetting the pointer deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_folder;
};

// A failed check here makes Qt Test skip the test body for that row, so no test runs with an
// unusable folder.
void TestSettings::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    SetSettingsDirectoryForTesting(m_folder->path());
}

// Also runs after a row that failed, so the overrides cannot leak into the next one. They are
// dropped while the temporary folder still exists, and only then is the folder deleted.
void TestSettings::cleanup()
{
    SetSettingsDirectoryForTesting({});
    SetShellOpenerForTesting({});
    m_folder.reset();
}

// Each row gives the bytes before the read, the value expected from it and the whole file
// afterwards, since a read may write. Rows where the key is found expect the file unchanged.
void TestSettings::readStringWithDefault_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("defaultValue");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("no file: default written")
        << false << QByteArray() << "Remote Server"
        << "Server IP"
        << "localhost"
        << "localhost" << QByteArray("[Remote Server]\nServer IP=localhost\n");
    // A null string compares equal to an empty one, so the expected value fits whichever of the
    // two the read returns.
    QTest::newRow("empty default written as empty value")
        << false << QByteArray() << "User Details"
        << "Email" << QString() << QString() << QByteArray("[User Details]\nEmail=\n");
    QTest::newRow("present value") << true << kTypicalFile << "Remote Server"
                                   << "Server IP"
                                   << "localhost"
                                   << "10.1.2.3" << kTypicalFile;
    // A key with nothing after the equals sign counts as present, so the default is neither
    // returned nor stored.
    QTest::newRow("present empty value stays empty")
        << true << kTypicalFile << "User Details"
        << "Email"
        << "someone@example.com" << QString() << kTypicalFile;
    // The match ignores case, and the spelling in the file stays as the user typed it.
    QTest::newRow("key in other letter case")
        << true << QByteArray("[Remote Server]\nserver ip=10.9.9.9\n") << "Remote Server"
        << "Server IP"
        << "localhost"
        << "10.9.9.9" << QByteArray("[Remote Server]\nserver ip=10.9.9.9\n");
    QTest::newRow("section in other letter case")
        << true << QByteArray("[REMOTE SERVER]\nServer port=6000\n") << "Remote Server"
        << "Server port"
        << "45050"
        << "6000" << QByteArray("[REMOTE SERVER]\nServer port=6000\n");
    // Blanks are dropped only in the value returned and in the name comparison; the line itself
    // must keep them.
    QTest::newRow("blanks around names and value")
        << true << QByteArray("  [ Remote Server ]  \n  Server IP  =  vault.lan  \n")
        << "Remote Server"
        << "Server IP"
        << "localhost"
        << "vault.lan" << QByteArray("  [ Remote Server ]  \n  Server IP  =  vault.lan  \n");
    // The new line belongs directly under Server port=45050, ahead of the blank line that
    // separates the next section, and not at the end of the file.
    QTest::newRow("missing key added after the section's last key")
        << true << kTypicalFile << "Remote Server"
        << "Timeout"
        << "30"
        << "30"
        << QByteArray("; written by hand\n"
                      "[Remote Server]\n"
                      "Server IP=10.1.2.3\n"
                      "Server port=45050\n"
                      "Timeout=30\n"
                      "\n"
                      "[Window]\n"
                      "Left=40\n"
                      "\n"
                      "[User Details]\n"
                      "Email=\n"
                      "Min password length=abc\n");
    QTest::newRow("missing section appended after a blank line")
        << true << QByteArray("[Window]\nLeft=40\n") << "Remote Server"
        << "Server port"
        << "45050"
        << "45050" << QByteArray("[Window]\nLeft=40\n\n[Remote Server]\nServer port=45050\n");
    QTest::newRow("same key in another section does not count")
        << true << QByteArray("[Window]\nEmail=w@example.com\n") << "User Details"
        << "Email" << QString() << QString()
        << QByteArray("[Window]\nEmail=w@example.com\n\n[User Details]\nEmail=\n");
    QTest::newRow("key before any section does not count")
        << true << QByteArray("Email=top@example.com\n") << "User Details"
        << "Email" << QString() << QString()
        << QByteArray("Email=top@example.com\n\n[User Details]\nEmail=\n");
    // The section has a comment but no key, so there is no last key to follow and the new line
    // goes straight under the header, above the comment.
    QTest::newRow("commented-out key does not count")
        << true << QByteArray("[User Details]\n;Email=old@example.com\n") << "User Details"
        << "Email" << QString() << QString()
        << QByteArray("[User Details]\nEmail=\n;Email=old@example.com\n");
    // The first of the two sections has only A, so a search that stopped there would return the
    // empty default and add a second Email.
    QTest::newRow("key in a repeated section is found")
        << true << QByteArray("[User Details]\nA=1\n[User Details]\nEmail=second@example.com\n")
        << "User Details"
        << "Email" << QString() << "second@example.com"
        << QByteArray("[User Details]\nA=1\n[User Details]\nEmail=second@example.com\n");
    // The added line must end in a carriage return and line feed like its neighbours; a bare line
    // feed would leave the file with mixed endings.
    QTest::newRow("windows line endings kept")
        << true << QByteArray("[Remote Server]\r\nServer IP=h\r\n") << "Remote Server"
        << "Server port"
        << "45050"
        << "45050" << QByteArray("[Remote Server]\r\nServer IP=h\r\nServer port=45050\r\n");
    // The last line needs a break before the new one is added, or the two would run together as
    // Server IP=hServer port=45050.
    QTest::newRow("no line break at the end")
        << true << QByteArray("[Remote Server]\nServer IP=h") << "Remote Server"
        << "Server port"
        << "45050"
        << "45050" << QByteArray("[Remote Server]\nServer IP=h\nServer port=45050\n");
    // The mark sits directly before the first header. If it were taken as part of that line, the
    // section would not be found and a second one would be appended.
    QTest::newRow("byte order mark kept")
        << true << QByteArray("\xEF\xBB\xBF[User Details]\nEmail=a@b.c\n") << "User Details"
        << "Email" << QString() << "a@b.c"
        << QByteArray("\xEF\xBB\xBF[User Details]\nEmail=a@b.c\n");
    // The byte E9 followed by a line feed is not valid UTF-8. Decoding the whole file and encoding
    // it again would replace that byte, so lines that are not changed have to be kept as raw
    // bytes.
    QTest::newRow("bytes that are not UTF-8 kept")
        << true << QByteArray("; caf\xE9\n[User Details]\n") << "User Details"
        << "Email" << QString() << QString() << QByteArray("; caf\xE9\n[User Details]\nEmail=\n");
    QTest::newRow("UTF-8 value") << true
                                 << QByteArray("[User Details]\nEmail=j\xC3\xBCrgen@example.com\n")
                                 << "User Details"
                                 << "Email" << QString()
                                 << QStringLiteral("j\u00FCrgen@example.com")
                                 << QByteArray("[User Details]\nEmail=j\xC3\xBCrgen@example.com\n");
    QTest::newRow("quoted value loses its quotes")
        << true << QByteArray("[User Details]\nEmail=\" a@b.c \"\n") << "User Details"
        << "Email" << QString() << " a@b.c " << QByteArray("[User Details]\nEmail=\" a@b.c \"\n");
}

void TestSettings::readStringWithDefault()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, defaultValue);
    QFETCH(QString, expected);
    QFETCH(QByteArray, after);
    // Without this write the folder is empty, so the read itself has to create the file.
    if (fileExists)
        QVERIFY(writeBytes(settingsPath(), before));

    QCOMPARE(ReadConfigString(section, key, defaultValue), expected);
    QCOMPARE(readBytes(settingsPath()), after);
}

// Only an absent key gets the default written. Text that is present but is not a usable number
// also gives the default, yet stays in the file as it was.
void TestSettings::readInteger_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("defaultValue");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("after");

    // Wraps one raw value in a complete file, so a row can state the text before and after in the
    // same short form.
    const auto file = [](const char *value) {
        return QByteArray("[User Details]\nMin password length=") + value + "\n";
    };
    QTest::newRow("absent: default written in decimal")
        << QByteArray("[User Details]\n") << 8 << 8 << file("8");
    QTest::newRow("absent negative default")
        << QByteArray("[User Details]\n") << -12 << -12 << file("-12");
    QTest::newRow("5") << file("5") << 8 << 5 << file("5");
    QTest::newRow("below zero") << file("-3") << 8 << -3 << file("-3");
    QTest::newRow("plus sign") << file("+7") << 8 << 7 << file("+7");
    QTest::newRow("blanks around") << file("  12  ") << 8 << 12 << file("  12  ");
    QTest::newRow("abc") << file("abc") << 8 << 8 << file("abc");
    // A number followed by other text is refused as a whole: 5x gives the default 8, not 5.
    QTest::newRow("trailing letters") << file("5x") << 8 << 8 << file("5x");
    QTest::newRow("fraction") << file("5.0") << 8 << 8 << file("5.0");
    QTest::newRow("hexadecimal") << file("0x10") << 8 << 8 << file("0x10");
    // The text is a proper decimal number but exceeds 2147483647, the largest 32-bit int, so it
    // gives the default and not a wrapped or clipped value.
    QTest::newRow("beyond int") << file("99999999999") << 8 << 8 << file("99999999999");
    QTest::newRow("empty value") << file("") << 8 << 8 << file("");
}

void TestSettings::readInteger()
{
    QFETCH(QByteArray, before);
    QFETCH(int, defaultValue);
    QFETCH(int, expected);
    QFETCH(QByteArray, after);
    QVERIFY(writeBytes(settingsPath(), before));

    // The value is checked before the file, so a row that fails here points to the conversion and
    // not to what was stored.
    QCOMPARE(ReadConfigInteger(Settings::kSectionUserDetails, Settings::kKeyMinPasswordLength,
                               defaultValue),
             expected);
    QCOMPARE(readBytes(settingsPath()), after);
}

void TestSettings::writeString_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("first write creates the file")
        << false << QByteArray() << "User Details"
        << "Email"
        << "a@b.c" << QByteArray("[User Details]\nEmail=a@b.c\n");
    // Only the Email line may differ from the typical file; the comment, the blank lines and the
    // later key must come out byte for byte.
    QTest::newRow("replaces in place, keeping everything else")
        << true << kTypicalFile << "User Details"
        << "Email"
        << "me@example.com"
        << QByteArray("; written by hand\n"
                      "[Remote Server]\n"
                      "Server IP=10.1.2.3\n"
                      "Server port=45050\n"
                      "\n"
                      "[Window]\n"
                      "Left=40\n"
                      "\n"
                      "[User Details]\n"
                      "Email=me@example.com\n"
                      "Min password length=abc\n");
    QTest::newRow("key in other letter case updated, not added")
        << true << QByteArray("[user details]\nEMAIL=old@example.com\nOther=1\n") << "User Details"
        << "Email"
        << "new@example.com" << QByteArray("[user details]\nEMAIL=new@example.com\nOther=1\n");
    QTest::newRow("empty value keeps the key")
        << true << QByteArray("[User Details]\nEmail=old@example.com\n") << "User Details"
        << "Email" << QString() << QByteArray("[User Details]\nEmail=\n");
    // A bare leading blank would be trimmed on the next read, so the writer has to add quotes to
    // keep it.
    QTest::newRow("blanks kept by quoting")
        << true << QByteArray("[User Details]\nEmail=x\n") << "User Details"
        << "Email"
        << " a@b.c" << QByteArray("[User Details]\nEmail=\" a@b.c\"\n");
    // Each carriage return or line feed turns into one blank: the single break after the a gives
    // one blank, the two-character break after the bracket gives two. The whole text stays on the
    // Email line, so no new section or key appears.
    QTest::newRow("line break cannot add a key")
        << true << QByteArray("[User Details]\nEmail=x\n") << "User Details"
        << "Email"
        << "a\n[Remote Server]\r\nServer IP=evil"
        << QByteArray("[User Details]\nEmail=a [Remote Server]  Server IP=evil\n");
    // The separating blank line, the new header and the new key all have to take the line ending
    // already used in the file.
    QTest::newRow("windows line endings kept")
        << true << QByteArray("[A]\r\nk=1\r\n") << "User Details"
        << "Email"
        << "a@b.c" << QByteArray("[A]\r\nk=1\r\n\r\n[User Details]\r\nEmail=a@b.c\r\n");
}

void TestSettings::writeString()
{
    QFETCH(bool, fileExists);
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    if (fileExists)
        QVERIFY(writeBytes(settingsPath(), before));

    WriteConfigString(section, key, value);
    QCOMPARE(readBytes(settingsPath()), after);
}

// Values that could be damaged on the way to disk and back: blanks that would be trimmed, quotes
// that would be stripped, and characters with a meaning elsewhere in the format.
void TestSettings::writtenValueReadsBack_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << "someone@example.com";
    QTest::newRow("leading blank") << " lead";
    QTest::newRow("trailing blank") << "trail ";
    // Reading removes a surrounding pair of quotes, so a value that has its own pair survives only
    // if writing protects it.
    QTest::newRow("quoted") << "\"quoted\"";
    QTest::newRow("lone quote") << "\"";
    QTest::newRow("equals sign") << "a=b";
    QTest::newRow("comment characters") << ";#[x]";
    // The last character lies outside the 16-bit range and takes two units in a QString, so it
    // also checks that such pairs are encoded as one character.
    QTest::newRow("beyond Latin-1") << QStringLiteral("\u00FC\u4E2D\u2713 \U0001F511");
}

void TestSettings::writtenValueReadsBack()
{
    QFETCH(QString, value);

    WriteConfigString(Settings::kSectionUserDetails, Settings::kKeyEmail, value);
    // The default differs from every value in the table, so a key that was not stored shows as a
    // mismatch.
    QCOMPARE(ReadConfigString(Settings::kSectionUserDetails, Settings::kKeyEmail, "unused"), value);
}

// The second change goes to the disk directly, behind the back of the settings functions. A value
// remembered from the first read would give 45050 again in place of 6001, so each read has to look
// at the file.
void TestSettings::readSeesChangesBetweenCalls()
{
    WriteConfigString(Settings::kSectionRemoteServer, Settings::kKeyServerPort, "45050");
    QCOMPARE(ReadConfigString(Settings::kSectionRemoteServer, Settings::kKeyServerPort, "1"),
             "45050");

    QVERIFY(writeBytes(settingsPath(), "[Remote Server]\nServer port=6001\n"));
    QCOMPARE(ReadConfigString(Settings::kSectionRemoteServer, Settings::kKeyServerPort, "1"),
             "6001");
}

void TestSettings::refusedWrite_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<Operation>("operation");

    const QList<std::pair<const char *, Refusal>> refusals = {
        {"path is a folder", Refusal::OccupiedByDirectory},
        {"folder missing", Refusal::MissingFolder},
        {"file size limit", Refusal::FileSizeLimit},
    };
    const QList<std::pair<const char *, Operation>> operations = {
        {"write", Operation::Write},
        {"read string default", Operation::ReadString},
        {"read integer default", Operation::ReadInteger},
    };
    // Pairs each way of refusing with each operation, three by three, which gives nine rows with
    // names such as "file size limit, write".
    for (const auto &[refusalName, refusal] : refusals) {
        for (const auto &[operationName, operation] : operations)
            QTest::addRow("%s, %s", refusalName, operationName) << refusal << operation;
    }
}

// Checks that a write that cannot succeed is reported with the path and leaves the folder exactly
// as it was. The obstacle is set up first, then the snapshot is taken, then the call runs.
void TestSettings::refusedWrite()
{
    QFETCH(Refusal, refusal);
    QFETCH(Operation, operation);
    const QByteArray oldContent = "[User Details]\nEmail=old@example.com\n";
    // A folder bearing the settings file's name stands where the file should go, so the file
    // cannot be opened or put there.
    if (refusal == Refusal::OccupiedByDirectory)
        QVERIFY(QDir(m_folder->path()).mkdir(Settings::kFileName));
    // Neither level of this path exists. The write is expected to fail and not to create the
    // folders, which the snapshot would reveal.
    if (refusal == Refusal::MissingFolder)
        SetSettingsDirectoryForTesting(m_folder->filePath("missing/deeper"));
    if (refusal == Refusal::FileSizeLimit)
        QVERIFY(writeBytes(settingsPath(), oldContent));
    const QMap<QString, QByteArray> before = snapshot(m_folder->path());
    // Built after the directory override, so the message is compared with the path that refuses.
    const QString expectedText = "Unable to write to " + SettingsFilePath();
    // Long enough that the new file cannot fit under the size limit.
    const QString longText(300, u'x');

    const std::function<void()> run = [&] {
        std::unique_ptr<FileSizeLimit> limit;
        // The old content is 37 bytes, so the limit is 45: the present file fits, a new one with
        // 300 or more added characters does not. The limit counts for the whole process, so the
        // guard ends with the lambda, before anything else, such as a test log, is written.
        if (refusal == Refusal::FileSizeLimit)
            limit = std::make_unique<FileSizeLimit>(oldContent.size() + 8);
        switch (operation) {
        case Operation::Write:
            WriteConfigString(Settings::kSectionUserDetails, Settings::kKeyEmail, longText);
            break;
        case Operation::ReadString:
            // No such key exists, so the read tries to store it with its default. The long text
            // serves as the key too, which pushes the new file over the size limit.
            ReadConfigString(Settings::kSectionUserDetails, longText, longText);
            break;
        case Operation::ReadInteger:
            // The default is a single digit, so here the long key alone has to exceed the limit.
            ReadConfigInteger(Settings::kSectionUserDetails, longText, 8);
            break;
        }
    };
    // Stays empty if nothing is thrown, so a write that wrongly seems to succeed fails the
    // comparison below.
    QString raised;
    try {
        run();
    } catch (const SettingsWriteError &error) {
        raised = QString::fromUtf8(error.what());
    }

    QCOMPARE(raised, expectedText);
    // Catches a shortened file, a leftover temporary file and a newly made folder alike.
    QCOMPARE(snapshot(m_folder->path()), before);
}

// Names that would not read back as the same name. The key E=mail, for instance, would be stored
// as E=mail=v, which reads as the key E with the value mail=v.
void TestSettings::invalidNamesAreRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    QTest::newRow("empty section") << QString() << "Email";
    QTest::newRow("bracket in section") << "User]Details"
                                        << "Email";
    QTest::newRow("line break in section") << "User\nDetails"
                                           << "Email";
    QTest::newRow("empty key") << "User Details" << QString();
    QTest::newRow("equals sign in key") << "User Details"
                                        << "E=mail";
    QTest::newRow("blank around key") << "User Details"
                                      << " Email";
    QTest::newRow("line break in key") << "User Details"
                                       << "E\nmail";
    QTest::newRow("key that reads as a section") << "User Details"
                                                 << "[Email]";
    QTest::newRow("key that reads as a comment") << "User Details"
                                                 << ";Email";
}

void TestSettings::invalidNamesAreRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QVERIFY(writeBytes(settingsPath(), kTypicalFile));

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, WriteConfigString(section, key, "v"));
    // Reading must refuse the name as well, because a read of a missing key would write it to the
    // file.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ReadConfigString(section, key, "v"));
    QCOMPARE(readBytes(settingsPath()), kTypicalFile);
}

void TestSettings::fileBesideProgram_data()
{
    QTest::addColumn<bool>("presentBesideProgram");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("afterBesideProgram");

    const QByteArray beside = "[User Details]\nEmail=beside@example.com\n";
    QTest::newRow("present beside the program") << true << "beside@example.com" << beside;
    QTest::newRow("absent beside the program: created there")
        << false << QString() << QByteArray("[User Details]\nEmail=\n");
}

// With no override, the file is looked for beside the running program. A second file in the
// working folder acts as a decoy: its address must not be returned and its bytes must not change.
void TestSettings::fileBesideProgram()
{
    QFETCH(bool, presentBesideProgram);
    QFETCH(QString, expected);
    QFETCH(QByteArray, afterBesideProgram);
    // Drops the folder set by init; otherwise the override would decide the path and the program's
    // own folder would not be tested.
    SetSettingsDirectoryForTesting({});
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString besidePath = QDir(programFolder).filePath(Settings::kFileName);
    const QByteArray inWorkingFolder = "[User Details]\nEmail=working@example.com\n";
    const QString workingPath = m_folder->filePath(Settings::kFileName);
    QVERIFY(writeBytes(workingPath, inWorkingFolder));
    // Has to come before the removal below, as it takes its copy when constructed. It also puts
    // the file back when a later check fails and returns early.
    const FileRestorer restorer(besidePath);
    QFile::remove(besidePath);
    if (presentBesideProgram)
        QVERIFY(writeBytes(besidePath, "[User Details]\nEmail=beside@example.com\n"));
    // Destroyed at the end of the test, so the process has left the temporary folder before
    // cleanup deletes it.
    const WorkingFolder working(m_folder->path());

    QCOMPARE(SettingsFilePath(), besidePath);
    QCOMPARE(ReadConfigString(Settings::kSectionUserDetails, Settings::kKeyEmail,
                              Settings::kDefaultEmail),
             expected);
    QCOMPARE(readBytes(besidePath), afterBesideProgram);
    QCOMPARE(readBytes(workingPath), inWorkingFolder);
}

enum class ProgramFolder { Writable, ReadOnly };
// Either XDG_CONFIG_HOME names the configuration folder, or it is unset and the .config folder
// under HOME applies, as the XDG base directory rules lay down.
enum class ConfigHome { FromXdgVariable, FromHome };

// An empty byte array in either file column means that the file is not created at all. The
// expected location is given apart from the expected address, since rows without a readable
// address still have to pick the right folder.
void TestSettings::installedProgram_data()
{
    QTest::addColumn<ProgramFolder>("programFolder");
    QTest::addColumn<QByteArray>("besideProgram");
    QTest::addColumn<QByteArray>("inUserConfig");
    QTest::addColumn<ConfigHome>("configHome");
    QTest::addColumn<bool>("expectUserConfig");
    QTest::addColumn<QString>("expectedEmail");

    const QByteArray beside = "[User Details]\nEmail=beside@example.com\n";
    const QByteArray config = "[User Details]\nEmail=config@example.com\n";
    QTest::newRow("read-only folder, no file anywhere: created in the user's config folder")
        << ProgramFolder::ReadOnly << QByteArray() << QByteArray() << ConfigHome::FromXdgVariable
        << true << QString();
    QTest::newRow("read-only folder: the file in the user's config folder is read")
        << ProgramFolder::ReadOnly << QByteArray() << config << ConfigHome::FromXdgVariable << true
        << "config@example.com";
    QTest::newRow("read-only folder, no XDG_CONFIG_HOME: ~/.config/keldrona")
        << ProgramFolder::ReadOnly << QByteArray() << config << ConfigHome::FromHome << true
        << "config@example.com";
    QTest::newRow("read-only folder holding a file: that file wins")
        << ProgramFolder::ReadOnly << beside << config << ConfigHome::FromXdgVariable << false
        << "beside@example.com";
    // The configuration folder does hold an address, yet the expected one is empty: a writable
    // program folder is chosen even before it has a file.
    QTest::newRow("writable folder without a file: created beside the program")
        << ProgramFolder::Writable << QByteArray() << config << ConfigHome::FromXdgVariable << false
        << QString();
}

// Builds a small installation inside the temporary folder, with a program folder, a home and a
// configuration folder, then asks as an ordinary user which settings file is used. Files are
// written before permissions are tightened, and results are compared only after the ordinary
// user's scope has ended.
void TestSettings::installedProgram()
{
    QFETCH(ProgramFolder, programFolder);
    QFETCH(QByteArray, besideProgram);
    QFETCH(QByteArray, inUserConfig);
    QFETCH(ConfigHome, configHome);
    QFETCH(bool, expectUserConfig);
    QFETCH(QString, expectedEmail);
    SetSettingsDirectoryForTesting({});
    // The ordinary user must reach every folder; only the program folder may refuse.
    QDir root(m_folder->path());
    // QTemporaryDir makes its folder accessible to the owner alone, so another user could not even
    // pass through it to the folders below.
    QVERIFY(QFile::setPermissions(root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther));
    const QString configFolder = configHome == ConfigHome::FromXdgVariable
                                     ? root.filePath("xdg-config/keldrona")
                                     : root.filePath("home/.config/keldrona");
    const QString configPath = QDir(configFolder).filePath(Settings::kFileName);
    const QString programPath = root.filePath("bin");
    const QString besidePath = QDir(programPath).filePath(Settings::kFileName);
    const QFileDevice::Permissions everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString &folder : {programPath, root.filePath("xdg-config"), root.filePath("home"),
                                  root.filePath("home/.config")}) {
        QVERIFY(root.mkpath(folder));
        // Permissions are set explicitly because the process umask may have removed the write bit
        // for others when the folder was made.
        QVERIFY(QFile::setPermissions(folder, everyone));
    }
    if (!besideProgram.isEmpty())
        QVERIFY(writeBytes(besidePath, besideProgram));
    // With no file to place, the program's own configuration folder is left out too, so the tested
    // code has to create it before it can store the default.
    if (!inUserConfig.isEmpty()) {
        QVERIFY(root.mkpath(configFolder));
        QVERIFY(QFile::setPermissions(configFolder, everyone));
        QVERIFY(writeBytes(configPath, inUserConfig));
        QVERIFY(QFile::setPermissions(configPath, QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                      QFileDevice::ReadOwner |
                                                      QFileDevice::WriteOwner));
    }
    // Done last, since the file beside the program had to be written first. Owner and others both
    // lose the write bit, so an ordinary user is refused in either role.
    if (programFolder == ProgramFolder::ReadOnly)
        QVERIFY(QFile::setPermissions(programPath, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                       QFileDevice::ReadOther |
                                                       QFileDevice::ExeOther));
    SetProgramDirectoryForTesting(programPath);
    // A null array tells the guard to unset the variable, so a value from the surrounding session
    // cannot stand in for the HOME case.
    const EnvironmentVariable xdg("XDG_CONFIG_HOME", configHome == ConfigHome::FromXdgVariable
                                                         ? root.filePath("xdg-config").toUtf8()
                                                         : QByteArray());
    // Points into the temporary folder in every row, so a lookup through HOME cannot reach the
    // real settings of whoever runs the tests.
    const EnvironmentVariable home("HOME", root.filePath("home").toUtf8());
    const QMap<QString, QByteArray> programBefore = snapshot(programPath);

    QString path;
    QString email;
    {
        // The scope covers just the two calls under test. Their results are copied out, so the
        // comparisons and the reading of files happen after it ends.
        const OrdinaryUser user;
        path = SettingsFilePath();
        email = ReadConfigString(Settings::kSectionUserDetails, Settings::kKeyEmail,
                                 Settings::kDefaultEmail);
    }
    // Cleanup does not reset this override, so it is cleared here, ahead of the first comparison:
    // a failing one returns from the function at once and would carry the folder into later tests.
    SetProgramDirectoryForTesting({});

    QCOMPARE(path, expectUserConfig ? configPath : besidePath);
    QCOMPARE(email, expectedEmail);
    // The read left its default in the file it chose, and nowhere else.
    QVERIFY(readBytes(path).contains("[User Details]"));
    // Checks the location that was not chosen: either the program folder is as it was before the
    // call, or an existing file in the configuration folder still has its old bytes.
    if (expectUserConfig)
        QCOMPARE(snapshot(programPath), programBefore);
    else if (!inUserConfig.isEmpty())
        QCOMPARE(readBytes(configPath), inUserConfig);
}

void TestSettings::untouchedTextSurvivesParsing_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("only line breaks") << QByteArray("\n\r\n\n");
    QTest::newRow("typical") << kTypicalFile;
    // Every line has to remember its own ending; settling on one ending for the whole text would
    // change this input.
    QTest::newRow("mixed line endings") << QByteArray("[A]\r\nk=1\nj=2\r\n\n");
    QTest::newRow("no final line break") << QByteArray("[A]\nk=1");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[A]\nk=1\n");
    // None of these three bytes can form valid UTF-8 here, so the value must be carried as bytes
    // and not as decoded text.
    QTest::newRow("not UTF-8") << QByteArray("[A]\nk=\xFF\xFE\x80\n");
    QTest::newRow("stray carriage return") << QByteArray("[A]\rk=1\n");
    // Lines that are not well-formed headers or keys must be kept as they stand and not dropped.
    QTest::newRow("odd lines") << QByteArray("=novalue\n[unclosed\n  # note\nplain text\n");
}

void TestSettings::untouchedTextSurvivesParsing()
{
    QFETCH(QByteArray, text);

    // Works in memory alone: text that is parsed and not edited must come back identical, which is
    // what lets a write to one key leave the other lines as they were.
    QCOMPARE(IniDocument::parse(text).serialise(), text);
}

void TestSettings::shellOpen_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("www address") << "www.x.com" << QStringList{"http://www.x.com"};
    // The host is put in lower case, as it has no case of its own, while the path and the query
    // after it stay as given.
    QTest::newRow("www address with path, capitals")
        << "WWW.X.com/p?q=1" << QStringList{"http://www.x.com/p?q=1"};
    QTest::newRow("https address") << "https://x.com" << QStringList{"https://x.com"};
    QTest::newRow("http address with path")
        << "http://x.com/a/b?c=d#e" << QStringList{"http://x.com/a/b?c=d#e"};
    QTest::newRow("mail address") << "mailto:a@b.c" << QStringList{"mailto:a@b.c"};
    // The blank becomes %20 and the hash %23. An unescaped hash would start a fragment, and the
    // file name would end at "my guide".
    QTest::newRow("absolute document path")
        << "/srv/docs/my guide#1.pdf" << QStringList{"file:///srv/docs/my%20guide%231.pdf"};
    // The temporary folder is not known when the table is built, so the placeholder is replaced
    // when the row runs.
    QTest::newRow("relative document path")
        << "guide.pdf" << QStringList{"file://{working}/guide.pdf"};
    // An empty list means the opener must not be called at all, not that it is called with an
    // empty address.
    QTest::newRow("nothing to open") << QString() << QStringList{};
}

void TestSettings::shellOpen()
{
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    const WorkingFolder working(m_folder->path());
    // Asks the system for the current folder and does not reuse the temporary path, because the
    // two can differ in spelling when a symbolic link lies on the way.
    expected.replaceInStrings("{working}", QDir::currentPath());
    QStringList opened;
    // Records the address in place of launching anything. The lambda refers to a local list, so it
    // must not be called after this function returns; cleanup replaces it. Full encoding keeps the
    // percent escapes visible for the comparison.
    SetShellOpenerForTesting(
        [&opened](const QUrl &url) { opened.append(url.toString(QUrl::FullyEncoded)); });

    ShellOpen(target);

    QCOMPARE(opened, expected);
}

// The last column says whether the call has to fail, which is the case exactly where the file's
// content would need to change.
void TestSettings::unchangedValuesLeaveAReadOnlyFileAlone_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same value") << "Email"
                                << "a@b.example" << false;
    QTest::newRow("same value, key in other case") << "EMAIL"
                                                   << "a@b.example" << false;
    QTest::newRow("other value") << "Email"
                                 << "c@d.example" << true;
    // Keys match without regard to case but values do not, so this counts as a real change and
    // needs a write.
    QTest::newRow("value differing in case") << "Email"
                                             << "A@b.example" << true;
    QTest::newRow("new key") << "Phone"
                             << "1" << true;
}

// A write that would change nothing must succeed even where writing is impossible, while a real
// change must be reported. In both cases the file keeps its bytes.
void TestSettings::unchangedValuesLeaveAReadOnlyFileAlone()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, refused);
    const QByteArray content = "[User Details]\nEmail=a@b.example\n";
    QVERIFY(writeBytes(settingsPath(), content));
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadOther;
    QVERIFY(QFile::setPermissions(settingsPath(), readable));
    // Others may list and enter the folder but not write in it, so another user can neither change
    // the file nor put a replacement beside it. The owner's write bit stays, as cleanup needs it
    // to delete the file.
    QVERIFY(QFile::setPermissions(m_folder->path(), readable | QFileDevice::ExeOwner |
                                                        QFileDevice::ExeOther |
                                                        QFileDevice::WriteOwner));
    bool raised = false;
    {
        // Declared outside the try block, so the ordinary user is still in force while the
        // exception is caught and ends with the enclosing scope, before the comparisons.
        const OrdinaryUser user;
        try {
            WriteConfigString(Settings::kSectionUserDetails, key, value);
        } catch (const SettingsWriteError &) {
            raised = true;
        }
    }
    QCOMPARE(raised, refused);
    QCOMPARE(readBytes(settingsPath()), content);
}

// Creates a QCoreApplication without any windowing, which applicationDirPath needs in the test of
// the file beside the program. The class is declared in a source file, so the generated moc code
// has to be included after it.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
