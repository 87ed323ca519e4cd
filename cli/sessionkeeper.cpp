/*
 * Turns a login into one line of text and back, and picks the place where that text is kept. The
 * text is compact JSON in URL-safe Base64 without padding, so it needs no quoting in a shell
 * variable. When loading, the variable goes before the file; saving and removing concern the file
 * alone. The class holds no state and looks up the environment whenever it needs a place.
 */
#include "sessionkeeper.h"

#include "exitcode.h"
#include "privatefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr char kFileName[] = "keldrona-cli.session";
constexpr char kRuntimeFolder[] = "XDG_RUNTIME_DIR";
// A session text is short; anything larger is not one of ours.
constexpr qint64 kMaxFileSize = 64 * 1024;

QString runtimeFolder()
{
    // An unset variable gives an empty path, which is no folder either. Unset, missing and not a
    // folder thus all end in the empty string that filePath passes on.
    const QString folder = qEnvironmentVariable(kRuntimeFolder);
    return QFileInfo(folder).isDir() ? folder : QString();
}

} // namespace

std::optional<KeptSession> SessionKeeper::load() const
{
    // A variable that is set decides alone: if its text cannot be decoded there is no session, and
    // the file is not tried.
    if (fromVariable())
        return decode(qEnvironmentVariable(kVariable));
    const QString path = filePath();
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(QString::fromUtf8(file.read(kMaxFileSize)));
}

bool SessionKeeper::fromVariable() const
{
    // Also true for a variable that is set but empty. load then returns nothing, as an empty text
    // holds no token.
    return qEnvironmentVariableIsSet(kVariable);
}

void SessionKeeper::requireFolder() const
{
    if (filePath().isEmpty())
        throw CliFailure(ExitCode::Refused,
                         QStringLiteral("$%1 names no folder, so the session has no private "
                                        "place to be kept; use --print-session and $%2.")
                             .arg(QLatin1StringView(kRuntimeFolder), QLatin1StringView(kVariable)));
}

void SessionKeeper::save(const KeptSession &session) const
{
    requireFolder();
    // The line end added here is trimmed again by decode.
    if (const std::optional<QString> failure =
            PrivateFile::write(filePath(), encode(session).toUtf8() + '\n'))
        throw CliFailure(ExitCode::Refused, *failure);
}

void SessionKeeper::removeFile() const
{
    const QString path = filePath();
    if (!path.isEmpty())
        QFile::remove(path);
}

QString SessionKeeper::encode(const KeptSession &session)
{
    // The Verified and UserActive flags are not written, because decode sets them itself. The
    // phone number is left out too, so a resumed session does without it.
    const QJsonObject fields{
        {QStringLiteral("token"), session.token},
        {QStringLiteral("userId"), session.user.UserID},
        {QStringLiteral("email"), session.user.Email},
        {QStringLiteral("firstName"), session.user.FirstName},
        {QStringLiteral("lastName"), session.user.LastName},
    };
    return QString::fromLatin1(
        QJsonDocument(fields)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<KeptSession> SessionKeeper::decode(const QString &text)
{
    // With the abort option one stray character makes the whole text fail; by default Qt would
    // skip it and decode the rest.
    const auto bytes = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                      QByteArray::Base64UrlEncoding |
                                                          QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    // Bytes that are not a JSON object give an empty object here. Its token is then empty and its
    // userId 0, so the test below covers this case as well.
    const QJsonObject fields = QJsonDocument::fromJson(*bytes).object();
    KeptSession session;
    session.token = fields.value(QStringLiteral("token")).toString();
    session.user.UserID = fields.value(QStringLiteral("userId")).toInt();
    session.user.Email = fields.value(QStringLiteral("email")).toString();
    session.user.FirstName = fields.value(QStringLiteral("firstName")).toString();
    session.user.LastName = fields.value(QStringLiteral("lastName")).toString();
    if (session.token.isEmpty() || session.user.UserID == 0)
        return std::nullopt;
    // Only verified, active users are kept: the login checked both.
    session.user.LoggedIn = true;
    session.user.Verified = true;
    session.user.UserActive = true;
    return session;
}

QString SessionKeeper::filePath()
{
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QLatin1StringView(kFileName));
}
