/*
 * Times the list method by calling it directly, with no server process or socket between.
 * measure() opens the store, picks how texts are sealed, fills a new account with entries and
 * opens a session for it, all before the clock runs. Each timed call then goes through
 * ItemMethods::list() and the reply encoder, whose frames are counted and handed back for reuse. A
 * failure at any checked step ends in an empty sample.
 */
#include "listcost.h"

#include "codeissuer.h"
#include "credentialhasher.h"
#include "framecodec.h"
#include "itemmethods.h"
#include "largebuffers.h"
#include "loginthrottle.h"
#include "mailer.h"
#include "replyencoder.h"
#include "serverkey.h"
#include "sessionregistry.h"
#include "vaultstore.h"

#include <QDateTime>
#include <QElapsedTimer>

namespace {

// The values depend on n alone, so the sealed and the plain account hold the same entries and
// differ only in how their texts are stored.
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
    // Appends to plain without clearing it, so texts already in the buffer stay.
    bool openInto(const FieldBinding &, QByteArrayView stored, QByteArray &plain,
                  QString *) const override
    {
        plain.append(stored);
        return true;
    }
};

bool chooseTexts(SealingKey &key, ListCost::Texts texts, const QString &keyFilePath, QString *error)
{
    if (texts == ListCost::Texts::Plain) {
        key.useSealer(std::make_unique<PlainTexts>());
        return true;
    }
    return ServerKey::install(key, keyFilePath, error);
}

// Each kind has an account of its own, so both can be measured one after the other on the same
// database.
QString accountEmail(ListCost::Texts texts)
{
    return texts == ListCost::Texts::Sealed ? QStringLiteral("sealed@example.org")
                                            : QStringLiteral("plain@example.org");
}

} // namespace

ListCost::ListCost(DatabaseLocation database, QString keyFilePath)
    : m_database(std::move(database))
    , m_keyFilePath(std::move(keyFilePath))
{
}

LatencySample ListCost::measure(Texts texts, int entries, int calls, QString *error) const
{
    VaultStore store(m_database);
    // The sealer is chosen before any entry is added, so the texts are written and later read
    // under the same setting.
    if (!store.open(error) || !chooseTexts(store.key(), texts, m_keyFilePath, error))
        return {};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    AccountDetails details;
    details.email = accountEmail(texts);
    const int userId = store.accounts().createUser(details, QStringLiteral("unused"), now);
    // An id of 0 means that no account was made. As the addresses are fixed, a second measurement
    // of the same kind on one database ends here.
    if (userId == 0) {
        *error = QStringLiteral("%1 exists already: the database is not new").arg(details.email);
        return {};
    }
    for (int n = 0; n < entries; ++n)
        store.items().addItem(userId, entryFields(n), now);

    const CredentialHasher hasher(CredentialHasher::Strength::TestOnlyFast);
    CodeIssuer codes(store.accounts(), store.codeLimits(), hasher);
    SessionRegistry sessions(store.sessions());
    LoginThrottle throttle(store.loginCounts());
    // A list sends no mail.
    const Mailer mailer(QStringLiteral("bench@localhost"), OutboxWriter(QString()));
    ItemMethods methods(
        ServerServices{store.accounts(), store.items(), hasher, codes, sessions, throttle, mailer});
    const MethodSpec *listMethod = &methodSpec(MethodId::piGetList);
    // The session is opened directly for the new user, so no login takes place and the credential
    // text given above is never checked.
    const QString token = sessions.open(userId, now);

    // As the server does: long frames' buffers are kept and written again.
    LargeBuffers buffers;
    ReplyEncoder encoder(&buffers);
    LatencySample sample;
    QElapsedTimer timer;
    // Runs calls + 1 times: 60 calls asked for make 61 passes and 60 recorded times.
    for (int i = 0; i <= calls; ++i) {
        timer.start();
        MethodCall call;
        call.method = listMethod;
        call.session = token;
        call.values = {userId, QVariant()};
        methods.list(call);
        // A long reply may come in several frames, so their sizes are added up. Each buffer goes
        // back to the pool the encoder draws on, within the timed part.
        qsizetype bytes = 0;
        encoder.encode(i, call, [&](QByteArray frame) {
            bytes += frame.size();
            buffers.give(std::move(frame));
            return true;
        });
        const double micros = double(timer.nsecsElapsed()) / 1000.0;
        // A reply without any bytes counts as a failure, since its time would say nothing about
        // the cost of a list.
        if (!call.error.isEmpty() || bytes == 0) {
            *error = call.error;
            return {};
        }
        if (i > 0) // the first call warms the caches
            sample.add(micros);
    }
    return sample;
}
