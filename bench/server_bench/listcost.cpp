#include "listcost.h"

#include "codeissuer.h"
#include "credentialhasher.h"
#include "fieldcipher.h"
#include "framecodec.h"
#include "itemmethods.h"
#include "loginthrottle.h"
#include "mailer.h"
#include "replyencoder.h"
#include "sessionregistry.h"
#include "vaultstore.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace {

ItemFields entryFields(int n)
{
    ItemFields fields;
    fields.groupId = 100 + n % 3;
    fields.title = QStringLiteral("Entry %1").arg(n);
    fields.loginAccount = QStringLiteral("login%1").arg(n);
    fields.loginPass = QString(64, u'x');
    fields.webUrl = QStringLiteral("www.example.org/%1").arg(n);
    fields.note = QStringLiteral("a note");
    fields.entryDate = QDateTime::fromSecsSinceEpoch(1767268800);
    fields.favourite = n % 2 == 0;
    return fields;
}

// Texts stored as given, to measure what sealing costs.
class PlainTexts : public TextSealer
{
public:
    QString seal(const FieldBinding &, const QString &plain) const override { return plain; }
    std::optional<QString> open(const FieldBinding &, const QString &stored,
                                QString *) const override
    {
        return stored;
    }
};

bool chooseTexts(SealingKey &key, ListCost::Texts texts, QString *error)
{
    if (texts == ListCost::Texts::Plain) {
        key.useSealer(std::make_unique<PlainTexts>());
        return true;
    }
    std::optional<VaultKey> vaultKey = VaultKey::generate();
    if (!vaultKey) {
        *error = QStringLiteral("cannot make a vault key");
        return false;
    }
    return key.useCipher(FieldCipher(std::move(*vaultKey)), error);
}

} // namespace

LatencySample ListCost::measure(Texts texts, int entries, int calls, QString *error)
{
    // Memory-backed when possible: filling the store commits once per entry.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/keldrona-bench-XXXXXX"));
    VaultStore store(DatabaseLocation::sqliteFile(dir.filePath(QStringLiteral("bench.db"))));
    if (!dir.isValid() || !store.open(error) || !chooseTexts(store.key(), texts, error))
        return {};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    AccountDetails details;
    details.email = QStringLiteral("bench@example.org");
    const int userId = store.accounts().createUser(details, QStringLiteral("unused"), now);
    for (int n = 0; n < entries; ++n)
        store.items().addItem(userId, entryFields(n), now);

    const CredentialHasher hasher(CredentialHasher::Strength::TestOnlyFast);
    CodeIssuer codes(store.accounts(), hasher);
    SessionRegistry sessions(store.sessions());
    LoginThrottle throttle(store.loginCounts());
    const Mailer mailer(QStringLiteral("bench@localhost"),
                        OutboxWriter(dir.filePath(QStringLiteral("outbox"))));
    ItemMethods methods(
        ServerServices{store.accounts(), store.items(), hasher, codes, sessions, throttle, mailer});
    const MethodSpec *listMethod = &methodSpec(MethodId::piGetList);
    const QString token = sessions.open(userId, now);

    ReplyEncoder encoder;
    LatencySample sample;
    QElapsedTimer timer;
    for (int i = 0; i <= calls; ++i) {
        timer.start();
        MethodCall call;
        call.method = listMethod;
        call.session = token;
        call.values = {userId, QVariant()};
        methods.list(call);
        const QByteArray frame = encoder.encode(i, call);
        const double micros = double(timer.nsecsElapsed()) / 1000.0;
        if (!call.error.isEmpty() || frame.isEmpty()) {
            *error = call.error;
            return {};
        }
        if (i > 0) // the first call warms the caches
            sample.add(micros);
    }
    return sample;
}
