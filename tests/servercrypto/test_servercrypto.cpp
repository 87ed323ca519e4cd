/*
 * Tests how single text fields are sealed and opened, how the key is kept in a file, and how a
 * stored field is moved from one key to another. The cipher tests share one random key and one
 * cipher, made before any test or data function runs, since some rows are sealed while they are
 * being built. The key file tests each work in a temporary folder of their own and look at the
 * result on disk as well as at the returned key. Tests of refusals also check the error text, so a
 * refusal for the wrong reason fails.
 */
#include "fieldbinding.h"
#include "fieldcipher.h"
#include "fieldrotator.h"
#include "keyfile.h"
#include "vaultkey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The binding most tests seal under. sealedByLibsodium() spells out the same user, item and field
// as text, so the two must be changed together.
const FieldBinding kHome{7, 42, QStringLiteral("note")};

// Ends the whole run if no key can be made, as every test below needs one. Callers can therefore
// use the result without a check.
VaultKey freshKey()
{
    std::optional<VaultKey> key = VaultKey::generate();
    if (!key)
        qFatal("libsodium did not start");
    return *key;
}

// Copies the raw key into a byte array, so keys can be compared with each other and with the
// content of a file.
QByteArray keyBytes(const VaultKey &key)
{
    return QByteArray(reinterpret_cast<const char *>(key.data()), VaultKey::kBytes);
}

// Qt's decoder skips characters it does not know unless told otherwise. That is fine for texts the
// cipher has just produced, but it cannot serve to judge whether a stored text is well formed.
QByteArray unbase64(const QString &stored)
{
    return QByteArray::fromBase64(stored.toLatin1());
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// The mode is set last. The umask could take bits away when the file is created, and a read-only
// mode such as 0400 has to come after the writing.
bool writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one.
// loadOrCreate() relies on this in the row whose folder is missing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns 0 if the file cannot be examined, which matches none of the modes the tests expect.
mode_t permissions(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps the permission bits with setuid, setgid and sticky, so an
    // unexpected special bit shows up too.
    return info.st_mode & 07777;
}

// The stored form of `plain` sealed by libsodium's own XChaCha20-Poly1305 for
// kHome, its associated data spelled out here: what vaults already hold.
QByteArray sealedByLibsodium(const VaultKey &key, const QByteArray &plain)
{
    // Must match byte for byte what the cipher derives from kHome: the tag covers it, so one
    // different character and nothing opens.
    const QByteArray associated = "keldrona-item-v1|user=7|item=42|field=note";
    // One version byte, a 24-byte nonce, the encrypted text at its own length and a 16-byte tag:
    // an empty text gives 41 bytes, five bytes of text give 46.
    QByteArray sealed(1 + 24 + plain.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    out[0] = 1;
    randombytes_buf(out + 1, 24);
    // Writes from offset 25, just after version and nonce, and puts the tag directly behind the
    // text. The two null arguments are the output length, which is known already, and a secret
    // nonce, which this construction does not use.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + 25, nullptr, reinterpret_cast<const unsigned char *>(plain.constData()),
        static_cast<unsigned long long>(plain.size()),
        reinterpret_cast<const unsigned char *>(associated.constData()),
        static_cast<unsigned long long>(associated.size()), nullptr, out + 1, key.data());
    return sealed.toBase64();
}

// Hidden and system entries are listed as well, so a temporary file left behind by creating a key
// would be seen.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets the process umask for one scope.
class UmaskScope
{
public:
    // umask() can only be read by setting it, so the old value is taken from the same call. The
    // mask belongs to the whole process, not to this thread.
    explicit UmaskScope(mode_t mask)
        : m_previous(::umask(mask))
    {
    }
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

namespace QTest {
// Lets QCOMPARE print an optional text when a comparison fails, with words of its own for one that
// is empty. QtTest frees the result with delete[], hence qstrdup() and not a literal.
template<> char *toString(const std::optional<QString> &value)
{
    return value ? toString(*value) : qstrdup("(does not open)");
}
} // namespace QTest

class TestServerCrypto : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void roundTrip_data();
    void roundTrip();
    void sameTextSealsDifferently_data();
    void sameTextSealsDifferently();
    void changedByteFails_data();
    void changedByteFails();
    void changedCharacterFails();
    void libsodiumSealedTextsOpen_data();
    void libsodiumSealedTextsOpen();
    void malformedStoredFormFails_data();
    void malformedStoredFormFails();
    void otherBindingFails_data();
    void otherBindingFails();
    void otherKeyFails_data();
    void otherKeyFails();
    void keyOneBitOffFails();

    void createWritesOwnerOnlyKey_data();
    void createWritesOwnerOnlyKey();
    void createdKeysDiffer();
    void createNeverOverwrites_data();
    void createNeverOverwrites();
    void loadChecksMode_data();
    void loadChecksMode();
    void loadRefusesWrongLength_data();
    void loadRefusesWrongLength();
    void loadRefusesMissingFile();
    void loadRefusesNonRegularFile_data();
    void loadRefusesNonRegularFile();
    void loadOrCreate_data();
    void loadOrCreate();

    void rotationMovesToNewKey_data();
    void rotationMovesToNewKey();
    void rotationRefusesWhatOldKeyCannotOpen_data();
    void rotationRefusesWhatOldKeyCannotOpen();

private:
    void verifyRefused(const KeyFile &file, const std::optional<VaultKey> &key,
                       const QString &fragment);
    void addTextRows();

    // Empty until initTestCase() has run; tests and data functions use it, and the cipher below,
    // without asking.
    std::optional<VaultKey> m_key;
    std::optional<FieldCipher> m_cipher;
};

void TestServerCrypto::initTestCase()
{
    m_key = freshKey();
    m_cipher.emplace(*m_key);
}

// Adds the column "plain" and the rows shared by four tests, which cover texts that are easily cut
// short or altered on the way through UTF-8.
void TestServerCrypto::addTextRows()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString();
    QTest::newRow("ascii") << QStringLiteral("correct horse battery staple");
    QTest::newRow("multi-line") << QStringLiteral("first line\nsecond line\r\n\n  indented\n");
    QTest::newRow("non-ascii") << QStringLiteral("Grüße, Ωμέγα, 日本語, 🔐 ǅ");
    // The length is given because the text would otherwise end at the nul: 6 letters, the nul and
    // 5 letters make 12.
    QTest::newRow("embedded nul") << QString::fromUtf16(u"before\0after", 12);
    QTest::newRow("long") << QString(70000, QLatin1Char('x'));
}

// Checks that there is no key, that the message has the expected fragment and the path, and that
// it is a single line. The file is passed by reference, so its error text is read after the call
// that produced the key argument. A failed check leaves only this helper; the calling test goes on
// but counts as failed.
void TestServerCrypto::verifyRefused(const KeyFile &file, const std::optional<VaultKey> &key,
                                     const QString &fragment)
{
    QVERIFY(!key);
    QVERIFY2(file.errorText().contains(fragment), qPrintable(file.errorText()));
    QVERIFY2(file.errorText().contains(file.path()), qPrintable(file.errorText()));
    QVERIFY(!file.errorText().contains(QLatin1Char('\n')));
}

void TestServerCrypto::roundTrip_data()
{
    addTextRows();
}

void TestServerCrypto::roundTrip()
{
    QFETCH(QString, plain);
    const QString stored = m_cipher->encrypt(kHome, plain);

    QString error;
    const std::optional<QString> opened = m_cipher->decrypt(kHome, stored, &error);
    QVERIFY2(opened, qPrintable(error));
    QCOMPARE(*opened, plain);

    // version 1, a 24-byte nonce, the text, a 16-byte tag
    const QByteArray sealed = unbase64(stored);
    QCOMPARE(int(sealed.at(0)), 1);
    // Sizes count in UTF-8 bytes, not letters: "ü" adds two. Nothing is padded, so the stored
    // length gives away the length of the text.
    QCOMPARE(sealed.size(), 1 + 24 + plain.toUtf8().size() + 16);
    // Every byte array contains the empty one, so the empty row would fail this check without the
    // condition.
    if (plain.size() >= 8)
        QVERIFY(!sealed.contains(plain.toUtf8()));
}

void TestServerCrypto::sameTextSealsDifferently_data()
{
    addTextRows();
}

void TestServerCrypto::sameTextSealsDifferently()
{
    QFETCH(QString, plain);
    const QString first = m_cipher->encrypt(kHome, plain);
    const QString second = m_cipher->encrypt(kHome, plain);

    QVERIFY(first != second);
    // The nonce is bytes 1 to 24. It must be new for each sealing, even for the same text and
    // binding, since the key stays the same.
    QVERIFY(unbase64(first).mid(1, 24) != unbase64(second).mid(1, 24));
    QCOMPARE(m_cipher->decrypt(kHome, first), plain);
    QCOMPARE(m_cipher->decrypt(kHome, second), plain);
}

void TestServerCrypto::changedByteFails_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("mask");
    QTest::newRow("empty, low bit") << QString() << 0x01;
    QTest::newRow("empty, high bit") << QString() << 0x80;
    QTest::newRow("text, low bit") << QStringLiteral("s3cr3t") << 0x01;
    QTest::newRow("text, all bits") << QStringLiteral("s3cr3t") << 0xff;
}

// Goes through every position: version, nonce, text and tag. The empty text has 41 of them,
// "s3cr3t" 47. None may be altered without the opening failing.
void TestServerCrypto::changedByteFails()
{
    QFETCH(QString, plain);
    QFETCH(int, mask);
    const QByteArray sealed = unbase64(m_cipher->encrypt(kHome, plain));

    for (qsizetype at = 0; at < sealed.size(); ++at) {
        QByteArray changed = sealed;
        // XOR with a mask other than zero always changes the byte, so no round tests an unchanged
        // text.
        changed[at] = char(changed.at(at) ^ mask);
        QString error;
        const std::optional<QString> opened = m_cipher->decrypt(kHome, base64(changed), &error);
        QVERIFY2(!opened, qPrintable(QStringLiteral("byte %1 changed, still opens").arg(at)));
        QVERIFY(!error.isEmpty());
    }
}

void TestServerCrypto::changedCharacterFails()
{
    // 27 bytes of text leave 68 sealed bytes, whose base64 ends in padding
    // bits that a lenient decoder would ignore.
    const QString stored = m_cipher->encrypt(kHome, QStringLiteral("twenty-seven bytes of text!"));
    // Confirms the premise: 68 bytes are 22 groups of three and two over, so the text ends in one
    // "=". The letter before it carries four bits of data and two that must be zero.
    QVERIFY(stored.endsWith(QLatin1Char('=')));

    for (qsizetype at = 0; at < stored.size(); ++at) {
        QString changed = stored;
        // Writes "B", or "C" where a "B" already stands, so the character always differs. The "="
        // is replaced as well.
        changed[at] = stored.at(at) == QLatin1Char('B') ? QLatin1Char('C') : QLatin1Char('B');
        QVERIFY2(!m_cipher->decrypt(kHome, changed),
                 qPrintable(QStringLiteral("character %1 changed, still opens").arg(at)));
    }
}

// Lengths on each side of where the opening draws its keystream
// differently: one block, four, eight, and libsodium's own call beyond.
void TestServerCrypto::libsodiumSealedTextsOpen_data()
{
    QTest::addColumn<int>("length");
    // ChaCha20 makes 64 bytes per block, and the first block goes to the tag's key. Four blocks
    // thus leave 192 bytes for text and eight leave 448, which is why those lengths appear with
    // their neighbours. 15 to 17 surround the 16-byte block of Poly1305.
    for (const int length : {0, 1, 15, 16, 17, 63, 64, 65, 191, 192, 193, 447, 448, 449, 5000})
        QTest::addRow("%d bytes", length) << length;
}

void TestServerCrypto::libsodiumSealedTextsOpen()
{
    QFETCH(int, length);
    QByteArray plain(length, Qt::Uninitialized);
    // Random bytes are seldom valid UTF-8, so this test opens into a byte array and does not go
    // through QString.
    randombytes_buf(plain.data(), size_t(length));
    const QByteArray stored = sealedByLibsodium(*m_key, plain);
    // Starts out filled, to show that the opened text is appended and what was there before is
    // kept.
    QByteArray opened = "kept";
    QString error;
    QVERIFY2(m_cipher->decryptInto(kHome, stored, opened, &error), qPrintable(error));
    QCOMPARE(opened, "kept" + plain);

    // A changed byte of the text or of the tag, or another binding: nothing
    // is added.
    const QByteArray sealed = QByteArray::fromBase64(stored);
    // The last and the first byte of the tag. With 16 bytes of text the sealed form has 57 bytes,
    // so these are 56 and 41, and the text adds 25 and 40. An empty text has no bytes of its own
    // to change.
    QList<qsizetype> changes{sealed.size() - 1, sealed.size() - 16};
    if (length > 0)
        changes << 25 << 25 + length - 1;
    for (const qsizetype at : changes) {
        QByteArray changed = sealed;
        changed[at] = char(changed.at(at) ^ 0x20);
        QByteArray untouched = "kept";
        QVERIFY2(!m_cipher->decryptInto(kHome, changed.toBase64(), untouched, &error),
                 qPrintable(QStringLiteral("byte %1 changed, still opens").arg(at)));
        QCOMPARE(untouched, "kept");
    }
    // The field differs by one letter at its end. As with a changed byte, a failed opening must
    // leave the output as it was.
    QByteArray untouched = "kept";
    QVERIFY(!m_cipher->decryptInto({kHome.userId, kHome.itemId, QStringLiteral("notes")}, stored,
                                   untouched, &error));
    QCOMPARE(untouched, "kept");
}

// Each row spoils one valid stored text or is no stored text at all, and names the error it must
// meet. The fragments tell the stages apart: the base64 form, the length, the version, and last
// the tag.
void TestServerCrypto::malformedStoredFormFails_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("fragment");

    const QString valid = m_cipher->encrypt(kHome, QStringLiteral("value"));
    const QByteArray sealed = unbase64(valid);
    QByteArray version2 = sealed;
    version2[0] = 2;
    QByteArray version0 = sealed;
    version0[0] = 0;

    const QString base64Fault = QStringLiteral("canonical base64");
    // An empty text is correct base64 for zero bytes, so it is the length that is refused.
    QTest::newRow("empty") << QString() << QStringLiteral("too short");
    QTest::newRow("not base64") << QStringLiteral("*not base64*") << base64Fault;
    QTest::newRow("non-latin") << QStringLiteral("ÄÖÜ日本") << base64Fault;
    QTest::newRow("plain text left over") << QStringLiteral("hunter2") << base64Fault;
    QTest::newRow("newline appended") << valid + QLatin1Char('\n') << base64Fault;
    // The five letters of "value" seal to 46 bytes, whose base64 ends in two "=". Cutting at the
    // first one drops both.
    QTest::newRow("padding dropped") << valid.left(valid.indexOf(QLatin1Char('='))) << base64Fault;
    QTest::newRow("url-safe character")
        << QString(valid).replace(10, 1, QLatin1Char('-')) << base64Fault;
    QTest::newRow("header only") << base64(sealed.left(25)) << QStringLiteral("too short");
    // 40 bytes, one less than the shortest sealed form, that of an empty text.
    QTest::newRow("tag cut by one")
        << base64(sealed.left(1 + 24 + 15)) << QStringLiteral("too short");
    // 45 bytes are enough for a version, nonce and tag, so this passes the length check and fails
    // only when the tag is compared.
    QTest::newRow("last byte cut") << base64(sealed.chopped(1)) << QStringLiteral("does not open");
    QTest::newRow("byte appended") << base64(sealed + '\0') << QStringLiteral("does not open");
    QTest::newRow("version 2") << base64(version2) << QStringLiteral("unknown format version 2");
    QTest::newRow("version 0") << base64(version0) << QStringLiteral("unknown format version 0");
}

void TestServerCrypto::malformedStoredFormFails()
{
    QFETCH(QString, stored);
    QFETCH(QString, fragment);
    QString error;
    QCOMPARE(m_cipher->decrypt(kHome, stored, &error), std::nullopt);
    QVERIFY2(error.contains(fragment), qPrintable(error));
}

// Each row differs from kHome in a way that a careless joining of the three parts could miss.
void TestServerCrypto::otherBindingFails_data()
{
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<qint64>("itemId");
    QTest::addColumn<QString>("field");

    const QString note = kHome.field;
    QTest::newRow("other user") << qint64(8) << kHome.itemId << note;
    QTest::newRow("other item") << kHome.userId << qint64(43) << note;
    QTest::newRow("other field") << kHome.userId << kHome.itemId << QStringLiteral("title");
    QTest::newRow("user and item swapped") << kHome.itemId << kHome.userId << note;
    // User 74 with item 2 and user 7 with item 42 both run together as "742"; only the text
    // between the numbers keeps them apart.
    QTest::newRow("digit moved between ids") << qint64(74) << qint64(2) << note;
    QTest::newRow("negated user") << -kHome.userId << kHome.itemId << note;
    QTest::newRow("field case") << kHome.userId << kHome.itemId << QStringLiteral("Note");
    QTest::newRow("field with trailing blank")
        << kHome.userId << kHome.itemId << QStringLiteral("note ");
    QTest::newRow("empty field") << kHome.userId << kHome.itemId << QString();
    // The field contains the separator itself. The joined text reads item=4|field=2|field=note,
    // which still differs from item=42|field=note.
    QTest::newRow("field posing as item")
        << kHome.userId << qint64(4) << QStringLiteral("2|field=note");
}

void TestServerCrypto::otherBindingFails()
{
    QFETCH(qint64, userId);
    QFETCH(qint64, itemId);
    QFETCH(QString, field);
    const QString stored = m_cipher->encrypt(kHome, QStringLiteral("secret note"));

    QString error;
    QCOMPARE(m_cipher->decrypt({userId, itemId, field}, stored, &error), std::nullopt);
    QVERIFY2(error.contains(QStringLiteral("does not open")), qPrintable(error));
    // The message names the binding that was asked for, not the one the text was sealed under,
    // which the cipher cannot know.
    QVERIFY2(error.contains(QStringLiteral("user %1, item %2").arg(userId).arg(itemId)),
             qPrintable(error));
    // The error must not give away the protected text.
    QVERIFY(!error.contains(QStringLiteral("secret note")));
    QCOMPARE(m_cipher->decrypt(kHome, stored), QStringLiteral("secret note"));
}

void TestServerCrypto::otherKeyFails_data()
{
    addTextRows();
}

// Tries both directions: the other key on our text, and our key on a text of the other.
void TestServerCrypto::otherKeyFails()
{
    QFETCH(QString, plain);
    const FieldCipher other(freshKey());
    const QString stored = m_cipher->encrypt(kHome, plain);

    QString error;
    QCOMPARE(other.decrypt(kHome, stored, &error), std::nullopt);
    QVERIFY2(error.contains(QStringLiteral("does not open")), qPrintable(error));
    QCOMPARE(m_cipher->decrypt(kHome, other.encrypt(kHome, plain)), std::nullopt);
}

void TestServerCrypto::keyOneBitOffFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray near = keyBytes(*m_key);
    // Flips the lowest bit of the last of the 32 bytes. If any step used only the first part of
    // the key, the text would still open.
    near[31] = char(near.at(31) ^ 0x01);
    QVERIFY(writeFile(dir.filePath(QStringLiteral("near.key")), near, 0600));
    // Goes through a file because that is how a key with chosen bytes is obtained here; freshKey()
    // gives only random ones.
    KeyFile file(dir.filePath(QStringLiteral("near.key")));
    const std::optional<VaultKey> key = file.load();
    QVERIFY2(key, qPrintable(file.errorText()));

    const QString stored = m_cipher->encrypt(kHome, QStringLiteral("value"));
    QCOMPARE(FieldCipher(*key).decrypt(kHome, stored), std::nullopt);
}

void TestServerCrypto::createWritesOwnerOnlyKey_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 022") << 0022;
    QTest::newRow("umask 000") << 0000;
    QTest::newRow("umask 077") << 0077;
}

// The file must end up as 0600 whatever the umask. With 000 nothing is masked, so a mode left to
// the default would be open to everyone.
void TestServerCrypto::createWritesOwnerOnlyKey()
{
    QFETCH(int, umask);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vault.key"));
    KeyFile file(path);

    std::optional<VaultKey> created;
    {
        // Only the creation runs under the changed umask; the block puts the old one back before
        // anything else is checked.
        const UmaskScope scope(static_cast<mode_t>(umask));
        created = file.create();
    }
    QVERIFY2(created, qPrintable(file.errorText()));
    QCOMPARE(permissions(path), mode_t(0600));
    QCOMPARE(readFile(path), keyBytes(*created));
    // The key file is the only entry, so no temporary file has been left beside it.
    QCOMPARE(entries(dir), QStringList{QStringLiteral("vault.key")});

    // A second object on the same path, so the key has to come from the disk and not from what the
    // first one remembers.
    KeyFile again(path);
    const std::optional<VaultKey> loaded = again.load();
    QVERIFY2(loaded, qPrintable(again.errorText()));
    QCOMPARE(keyBytes(*loaded), keyBytes(*created));
    const QString stored = FieldCipher(*created).encrypt(kHome, QStringLiteral("value"));
    QCOMPARE(FieldCipher(*loaded).decrypt(kHome, stored), QStringLiteral("value"));
}

void TestServerCrypto::createdKeysDiffer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KeyFile first(dir.filePath(QStringLiteral("first.key")));
    KeyFile second(dir.filePath(QStringLiteral("second.key")));
    const std::optional<VaultKey> a = first.create();
    const std::optional<VaultKey> b = second.create();
    QVERIFY2(a && b, qPrintable(first.errorText() + second.errorText()));

    QVERIFY(keyBytes(*a) != keyBytes(*b));
    QVERIFY(keyBytes(*a) != QByteArray(VaultKey::kBytes, '\0'));
}

// Whatever is at the path counts as existing, including files that load() would refuse. Otherwise
// a damaged key could be replaced by a new one and the fields sealed under it lost.
void TestServerCrypto::createNeverOverwrites_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::newRow("valid key") << QByteArray(32, 'k') << 0600;
    QTest::newRow("short file, open mode") << QByteArrayLiteral("hello") << 0644;
    QTest::newRow("empty file") << QByteArray() << 0600;
    QTest::newRow("read-only key") << QByteArray(32, 'r') << 0400;
}

void TestServerCrypto::createNeverOverwrites()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vault.key"));
    QVERIFY(writeFile(path, content, static_cast<mode_t>(mode)));

    KeyFile file(path);
    verifyRefused(file, file.create(), QStringLiteral("already exists"));
    // The refusal has to leave the content, the mode and the folder exactly as they were.
    QCOMPARE(readFile(path), content);
    QCOMPARE(permissions(path), mode_t(mode));
    QCOMPARE(entries(dir), QStringList{QStringLiteral("vault.key")});
}

// Accepted are the modes that give group and others nothing. The refused rows from 0640 to 0602
// set a single foreign bit each, so every one of those bits must be checked by itself.
void TestServerCrypto::loadChecksMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0600") << 0600 << true;
    QTest::newRow("0400") << 0400 << true;
    QTest::newRow("0644") << 0644 << false;
    QTest::newRow("0640 group read") << 0640 << false;
    QTest::newRow("0620 group write") << 0620 << false;
    QTest::newRow("0610 group execute") << 0610 << false;
    QTest::newRow("0604 others read") << 0604 << false;
    QTest::newRow("0602 others write") << 0602 << false;
    QTest::newRow("0666") << 0666 << false;
}

void TestServerCrypto::loadChecksMode()
{
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vault.key"));
    const QByteArray bytes = keyBytes(freshKey());
    QVERIFY(writeFile(path, bytes, static_cast<mode_t>(mode)));

    KeyFile file(path);
    const std::optional<VaultKey> key = file.load();
    if (accepted) {
        QVERIFY2(key, qPrintable(file.errorText()));
        QCOMPARE(keyBytes(*key), bytes);
    } else {
        // Three octal digits behind a fixed 0: the number for 0644 is written as "0644", not as
        // the decimal 420.
        const QString octal = QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
        verifyRefused(file, key, QStringLiteral("has mode %1").arg(octal));
    }
}

void TestServerCrypto::loadRefusesWrongLength_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one short") << 31;
    QTest::newRow("one over") << 33;
    // 32 bytes written as hexadecimal digits take 64 characters; the file must hold the raw bytes.
    QTest::newRow("hex text of a key") << 64;
}

void TestServerCrypto::loadRefusesWrongLength()
{
    QFETCH(int, size);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vault.key"));
    QVERIFY(writeFile(path, QByteArray(size, 'k'), 0600));

    KeyFile file(path);
    verifyRefused(file, file.load(), QStringLiteral("holds %1 bytes instead of 32").arg(size));
}

void TestServerCrypto::loadRefusesMissingFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KeyFile file(dir.filePath(QStringLiteral("vault.key")));

    verifyRefused(file, file.load(), QStringLiteral("does not exist"));
    // Loading must not create anything, unlike loadOrCreate().
    QVERIFY(entries(dir).isEmpty());
}

void TestServerCrypto::loadRefusesNonRegularFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("directory") << false;
    QTest::newRow("fifo") << true;
}

void TestServerCrypto::loadRefusesNonRegularFile()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("vault.key"));
    const QByteArray name = QFile::encodeName(path);
    // Both calls return 0 on success. Opening a fifo for reading normally blocks until someone
    // writes to it, so a load that did so before looking at the type would hang here.
    QCOMPARE(fifo ? ::mkfifo(name.constData(), 0600) : ::mkdir(name.constData(), 0700), 0);

    KeyFile file(path);
    verifyRefused(file, file.load(), QStringLiteral("not a regular file"));
}

// A mode of 0 stands for no file at the start. An empty refusal means that a key is expected.
void TestServerCrypto::loadOrCreate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("refusal");

    const QString key = QStringLiteral("vault.key");
    QTest::newRow("missing: created") << key << QByteArray() << 0 << true << QString();
    QTest::newRow("valid: loaded") << key << QByteArray(32, 'v') << 0600 << false << QString();
    // A file that exists but is refused must be kept: only a missing file may lead to a new key.
    QTest::newRow("open mode: refused, kept")
        << key << QByteArray(32, 'v') << 0644 << false << QStringLiteral("has mode 0644");
    QTest::newRow("wrong length: refused, kept")
        << key << QByteArray(16, 'v') << 0600 << false << QStringLiteral("holds 16 bytes");
    QTest::newRow("missing directory: refused")
        << QStringLiteral("absent/vault.key") << QByteArray() << 0 << false
        << QStringLiteral("cannot create key file");
}

void TestServerCrypto::loadOrCreate()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(bool, created);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    if (mode != 0)
        QVERIFY(writeFile(path, content, static_cast<mode_t>(mode)));

    KeyFile file(path);
    const std::optional<VaultKey> key = file.loadOrCreate();
    // Checked for refusals too, where it must be false.
    QCOMPARE(file.wasCreated(), created);
    if (!refusal.isEmpty()) {
        verifyRefused(file, key, refusal);
        QCOMPARE(readFile(path), content);
        return;
    }
    QVERIFY2(key, qPrintable(file.errorText()));
    QCOMPARE(permissions(path), created ? mode_t(0600) : mode_t(mode));
    // The key handed out is the one on disk, whether it was just created or loaded; otherwise
    // fields sealed now could not be opened after a restart.
    QCOMPARE(keyBytes(*key), readFile(path));
    if (!created)
        QCOMPARE(readFile(path), content);
}

void TestServerCrypto::rotationMovesToNewKey_data()
{
    addTextRows();
}

// After the rotation the two keys have swapped roles: the new one opens only the new text and the
// old one only the old text.
void TestServerCrypto::rotationMovesToNewKey()
{
    QFETCH(QString, plain);
    const VaultKey newKey = freshKey();
    const FieldCipher newCipher(newKey);
    const FieldRotator rotator(*m_key, newKey);
    const QString before = m_cipher->encrypt(kHome, plain);

    QString error;
    const std::optional<QString> after = rotator.rotate(kHome, before, &error);
    QVERIFY2(after, qPrintable(error));
    QCOMPARE(newCipher.decrypt(kHome, *after), plain);
    QCOMPARE(m_cipher->decrypt(kHome, *after), std::nullopt);
    QCOMPARE(newCipher.decrypt(kHome, before), std::nullopt);
    // The binding is carried over: under the new key the text still opens only for item 42, not
    // for 43.
    QCOMPARE(newCipher.decrypt({kHome.userId, kHome.itemId + 1, kHome.field}, *after),
             std::nullopt);
}

void TestServerCrypto::rotationRefusesWhatOldKeyCannotOpen_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("fragment");
    // Sealed under a key that neither side of the rotation has.
    const FieldCipher stranger(freshKey());
    const QString does = QStringLiteral("does not open");
    QTest::newRow("sealed under another key")
        << stranger.encrypt(kHome, QStringLiteral("value")) << does;
    QTest::newRow("sealed for another item")
        << m_cipher->encrypt({kHome.userId, 99, kHome.field}, QStringLiteral("value")) << does;
    // Text that was never encrypted is reported as such and not sealed under the new key, which
    // would hide the mistake.
    QTest::newRow("never sealed") << QStringLiteral("plain") << QStringLiteral("canonical base64");
}

void TestServerCrypto::rotationRefusesWhatOldKeyCannotOpen()
{
    QFETCH(QString, stored);
    QFETCH(QString, fragment);
    const FieldRotator rotator(*m_key, freshKey());

    QString error;
    QCOMPARE(rotator.rotate(kHome, stored, &error), std::nullopt);
    QVERIFY2(error.contains(fragment), qPrintable(error));
}

// Supplies a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestServerCrypto)
#include "test_servercrypto.moc"
