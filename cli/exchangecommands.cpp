/*
 * Moves entries between a file and the vault. Import reads and maps the whole file before it
 * touches the session, compares the records with the entries already stored, then lets
 * ImportRunner store them. Export goes the other way: it resumes the session, collects the
 * secrets, reads the entries and writes the file last. Each step that fails throws CliFailure with
 * the exit status, so the result is printed, as JSON or as text, only after a run that went
 * through.
 */
#include "exchangecommands.h"

#include "commandoptions.h"
#include "console.h"
#include "csvformat.h"
#include "dm_database.h"
#include "exitcode.h"
#include "exportfile.h"
#include "importfile.h"
#include "importmapper.h"
#include "importpreview.h"
#include "importreporttext.h"
#include "importrunner.h"
#include "secretinput.h"
#include "vaultentries.h"
#include "vaultexport.h"
#include "vaultsession.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString kPassphraseStdin = QStringLiteral("passphrase-stdin");
const QString kFormat = QStringLiteral("format");

const QString kFormatKeldrona = QStringLiteral("keldrona");
const QString kFormatBitwarden = QStringLiteral("bitwarden");
const QString kFormatEncrypted = QStringLiteral("encrypted");

// Unwraps a Fallible result or ends the command with the result's own message, so that the steps
// below can be chained without a test after each one. The exit status is Refused whatever the
// cause.
template<class T> T valueOrRefuse(const Fallible<T> &result)
{
    if (!result.ok())
        throw CliFailure(ExitCode::Refused, result.error());
    return result.value();
}

// The rows of a file whose layout its header row names; a file of any other
// layout needs the window's manual column mapping.
QList<ImportRecord> importRecords(const CsvDocument &document, const QString &path)
{
    // The header row alone decides the format; the path serves only the message.
    const CsvFormat format = CsvFormats::recognise(document.header);
    if (format == CsvFormat::Other)
        throw CliFailure(ExitCode::Refused,
                         QStringLiteral("The columns of \"%1\" are of no layout known by its "
                                        "header row; the window's import maps them by hand.")
                             .arg(path));
    return ImportMapper::map(document, CsvFormats::mapping(format, document.header),
                             QDateTime::currentDateTime());
}

ExportFormat exportFormat(const QString &name)
{
    if (name == kFormatBitwarden)
        return ExportFormat::BitwardenCsv;
    if (name == kFormatEncrypted)
        return ExportFormat::Encrypted;
    return ExportFormat::KeldronaCsv;
}

} // namespace

ExchangeCommands::ExchangeCommands(TdmDatabase &database, const SessionKeeper &keeper)
    : m_database(database)
    , m_keeper(keeper)
{
}

void ExchangeCommands::importFile(const QStringList &arguments)
{
    const CommandOptions options(
        QStringLiteral("import"),
        {{kPassphraseStdin,
          QStringLiteral("Read an encrypted export's passphrase from standard input.")}},
        QStringLiteral("FILE"), 1, 1, arguments);
    // The file argument is read only after this return, since constFirst needs a list that is not
    // empty.
    if (options.helpShown())
        return;
    const QString path = options.arguments().constFirst();
    // The file comes before the passphrase because only its content tells whether one is needed.
    // One that cannot be read is refused before anybody is asked for a secret.
    const ImportFile file = valueOrRefuse(ImportFile::read(path));
    const QString passphrase =
        file.needsPassphrase()
            ? SecretInput(options, kPassphraseStdin, QStringLiteral("Passphrase"), false)
            : QString();
    const QList<ImportRecord> records =
        importRecords(valueOrRefuse(file.document(passphrase)), path);

    // The session is taken up only now, so a file that cannot be read or mapped ends the command
    // without a connection to the server.
    VaultSession session(m_database);
    session.resume(m_keeper);
    QList<ExchangeEntry> existing;
    // call takes a function without a result, so the list comes out through the captured variable.
    session.call([&] { existing = VaultEntries::read(m_database); });
    // The run is not wrapped in session.call: a stop comes back inside the report, and the two
    // tests below turn it into an exit code.
    const ImportReport report =
        ImportRunner(m_database, ImportPreview::build(records, existing)).run();
    // A stop keeps the window's summary, so that the user learns how many were stored.
    if (report.sessionEnded)
        throw CliFailure(ExitCode::NoSession, ImportReportText::summary(report));
    // An ended session has been dealt with above, so it keeps its own code even if stopError is
    // set as well. For other stops the connection decides: still connected gives 1, connection
    // gone gives 4.
    if (!report.stopError.isEmpty())
        throw CliFailure(m_database.IsConnected() ? ExitCode::Refused : ExitCode::Unreachable,
                         ImportReportText::summary(report));
    if (options.json())
        Console::printJson(
            {{QStringLiteral("stored"), QJsonArray::fromStringList(report.stored)},
             {QStringLiteral("skipped"), QJsonArray::fromStringList(report.skipped)},
             {QStringLiteral("refused"), QJsonArray::fromStringList(report.refused)}});
    else
        Console::printForPeople(ImportReportText::summary(report) + u'\n' +
                                ImportReportText::details(report).trimmed());
}

void ExchangeCommands::exportFile(const QStringList &arguments)
{
    const CommandOptions options(
        QStringLiteral("export"),
        {{kFormat, QStringLiteral("keldrona (our CSV), bitwarden (its CSV) or encrypted."),
          QStringLiteral("FORMAT"), kFormatKeldrona},
         {kPasswordStdinOption, QStringLiteral("Read the login password from standard input.")},
         {kPassphraseStdin,
          QStringLiteral("Read the encrypted file's passphrase from standard input (after the "
                         "login password when both come from there).")}},
        QStringLiteral("FILE"), 1, 1, arguments);
    if (options.helpShown())
        return;
    const QString path = options.arguments().constFirst();
    const ExportFormat format = exportFormat(
        options.choice(kFormat, {kFormatKeldrona, kFormatBitwarden, kFormatEncrypted}));
    VaultSession session(m_database);
    // Resumed before the prompts, so that somebody who is not logged in is not asked for passwords
    // in vain.
    session.resume(m_keeper);
    // The order of the two secrets is part of the command's interface. With both options set, the
    // first line of standard input is the login password and the second the passphrase.
    const QString password =
        SecretInput(options, kPasswordStdinOption, QStringLiteral("Login password"));
    const QString passphrase =
        format == ExportFormat::Encrypted
            ? SecretInput(options, kPassphraseStdin, QStringLiteral("Passphrase"), true)
            : QString();
    QList<ExchangeEntry> entries;
    // A refusal from valueOrRefuse is a CliFailure, which call passes on unchanged; other
    // exceptions get their exit code there.
    session.call([&] { entries = valueOrRefuse(VaultExport::read(m_database, password)); });
    if (format != ExportFormat::Encrypted)
        Console::printError(
            QStringLiteral("warning: \"%1\" will hold every password in clear; keep it safe and "
                           "delete it when it is no longer needed.")
                .arg(path));
    // write returns a message when it fails and nothing when it succeeds, so a value here means
    // failure.
    if (const std::optional<QString> failure = ExportFile::write(path, format, entries, passphrase))
        throw CliFailure(ExitCode::Refused, *failure);
    if (options.json())
        Console::printJson(
            {{QStringLiteral("exported"), int(entries.size())}, {QStringLiteral("file"), path}});
    else
        Console::printLine(
            QStringLiteral("Exported %1 entries to %2.").arg(entries.size()).arg(path));
}
