/*
 * Carries out the commands that list, show, add, change and delete vault entries and suggest
 * passwords. Each one parses its options and stops if the help was printed; all but generate then
 * resume the kept session before they touch the vault. Reads go through loadEntries(), which
 * fetches the whole list, and filtering or searching happens here on that list. Added and changed
 * entries meet in save(), which checks the texts before it writes. Failures leave as CliFailure,
 * so the printing at the end of a command is reached only on success.
 */
#include "entrycommands.h"

#include "commandoptions.h"
#include "console.h"
#include "entrydate.h"
#include "entryrules.h"
#include "exitcode.h"
#include "groupnames.h"
#include "itemgroup.h"
#include "itemrow.h"
#include "itemsave.h"
#include "passwordsuggestion.h"
#include "secretinput.h"
#include "terminalinput.h"
#include "textcolumns.h"
#include "unit_commonfn.h"
#include "vaultentries.h"
#include "vaultsession.h"
#include "wildcardpattern.h"

#include <QJsonArray>
#include <exception>

namespace {

// These names serve as option names and, for some, also as values of --field and as JSON keys, so
// changing one changes the command line and the output together.
const QString kGroup = QStringLiteral("group");
const QString kSearch = QStringLiteral("search");
const QString kReveal = QStringLiteral("reveal");
const QString kField = QStringLiteral("field");
const QString kTitle = QStringLiteral("title");
const QString kLogin = QStringLiteral("login");
const QString kPassword = QStringLiteral("password");
const QString kUrl = QStringLiteral("url");
const QString kNote = QStringLiteral("note");
const QString kFavourite = QStringLiteral("favourite");
const QString kGenerate = QStringLiteral("generate");
const QString kYes = QStringLiteral("yes");
const QString kLength = QStringLiteral("length");

const QString kGroupAll = QStringLiteral("all");
const QString kGroupPersonal = QStringLiteral("personal");
const QString kGroupWork = QStringLiteral("work");
const QString kGroupFavourites = QStringLiteral("favourites");

QCommandLineOption revealOption()
{
    return {kReveal, QStringLiteral("Show passwords too.")};
}

// What the add and edit commands set; an option left out keeps the value.
QList<QCommandLineOption> entryFieldOptions()
{
    return {
        {kGroup, QStringLiteral("The group: personal, work or all."), QStringLiteral("GROUP")},
        {kTitle, QStringLiteral("The account title."), QStringLiteral("TITLE")},
        {kLogin, QStringLiteral("The login name."), QStringLiteral("LOGIN")},
        {kUrl, QStringLiteral("The web address."), QStringLiteral("URL")},
        {kNote, QStringLiteral("The note."), QStringLiteral("NOTE")},
        {kFavourite, QStringLiteral("A favourite: yes or no."), QStringLiteral("YES|NO")},
        {kPasswordStdinOption, QStringLiteral("Read the password from standard input.")},
        {kGenerate, QStringLiteral("Use a suggested password.")},
    };
}

// The length of suggestions the window makes, from the settings file.
int configuredSuggestionLength()
{
    // A setting that can't be read or turned into a length must not stop the command, so a
    // standard exception here leads to the default length.
    try {
        return SuggestionLength(
            ReadConfigInteger(QLatin1StringView(Settings::kSectionUserDetails),
                              QLatin1StringView(Settings::kKeyMinPasswordLength),
                              Settings::kDefaultMinPasswordLength));
    } catch (const std::exception &) {
        return SuggestionLength(Settings::kDefaultMinPasswordLength);
    }
}

// No value means no restriction by group. That covers "all" and also "favourites", which
// filtered() tests by the entry's mark instead.
std::optional<int> groupFilter(const QString &group)
{
    if (group == kGroupPersonal)
        return ItemGroup::kPersonal;
    if (group == kGroupWork)
        return ItemGroup::kWork;
    return std::nullopt;
}

// The window's filter: the title starts with the search text, letter case
// ignored; favourites by their mark, letter case ignored too.
QList<VaultEntry> filtered(const QList<VaultEntry> &entries, const QString &group,
                           const QString &search)
{
    // The added star makes this a prefix match: "ban" becomes "ban*" and finds "Bank". An empty
    // search becomes "*", which lets every title through.
    const WildcardPattern titles(QString(search + u'*'), Qt::CaseInsensitive);
    const std::optional<int> groupId = groupFilter(group);
    QList<VaultEntry> shown;
    for (const VaultEntry &entry : entries) {
        if (!titles.matches(entry.title))
            continue;
        // The comparison is exact, so an entry kept under the group "all" is not listed for
        // --group work.
        if (groupId && entry.groupId != *groupId)
            continue;
        if (group == kGroupFavourites &&
            entry.favouriteText.compare(QLatin1StringView(ItemColumn::kFavouriteYes),
                                        Qt::CaseInsensitive) != 0)
            continue;
        shown.append(entry);
    }
    return shown;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// The note is what remains after the other names, so field must already have passed the choice()
// check in show(); an unknown name would return the note unnoticed.
QString fieldValue(const VaultEntry &entry, const QString &field)
{
    if (field == kTitle)
        return entry.title;
    if (field == kLogin)
        return entry.login;
    if (field == kPassword)
        return entry.password;
    if (field == kUrl)
        return entry.url;
    return entry.note;
}

void printEntry(const VaultEntry &entry, bool reveal)
{
    // The ID pair takes the place that list() gives to its header, so the labels line up as a
    // first column with the values beside them.
    TextColumns fields({QStringLiteral("ID:"), QString::number(entry.id)});
    fields.addRow({QStringLiteral("Title:"), entry.title});
    fields.addRow({QStringLiteral("Login:"), entry.login});
    fields.addRow({QStringLiteral("Password:"),
                   reveal ? entry.password : QStringLiteral("(hidden; --reveal shows it)")});
    fields.addRow({QStringLiteral("URL:"), entry.url});
    fields.addRow({QStringLiteral("Group:"), entry.groupName()});
    fields.addRow({QStringLiteral("Favourite:"), yesNo(entry.favourite)});
    fields.addRow({QStringLiteral("Entry date:"), FormatEntryDate(entry.entryDate)});
    Console::printLine(fields.text());
    // The note keeps its lines.
    Console::printForPeople(QStringLiteral("Note:\n") + entry.note);
}

// An identifier first, then an exact title; several entries of that title are refused.
VaultEntry findEntry(const QList<VaultEntry> &entries, const QString &idOrTitle)
{
    bool isNumber = false;
    // Without isNumber, a text such as "Bank" would convert to 0 and could be compared as an ID.
    const int id = idOrTitle.toInt(&isNumber, 10);
    QList<VaultEntry> titled;
    for (const VaultEntry &entry : entries) {
        // Returning at once gives the ID precedence: with "42", the entry with ID 42 is found even
        // if others have the title "42". Titles are therefore only collected and judged after the
        // loop, when no ID has matched.
        if (isNumber && entry.id == id)
            return entry;
        if (entry.title == idOrTitle)
            titled.append(entry);
    }
    if (titled.size() == 1)
        return titled.constFirst();
    if (titled.isEmpty())
        throw CliFailure(ExitCode::Refused,
                         QStringLiteral("No entry has the ID or title \"%1\".").arg(idOrTitle));
    // The count goes in before the title because each arg() call fills the lowest marker left; a
    // title holding "%1" is then inserted last and stays as it is.
    throw CliFailure(ExitCode::Refused,
                     QStringLiteral("%1 entries have the title \"%2\": give the ID.")
                         .arg(titled.size())
                         .arg(idOrTitle));
}

// The password of an added or edited entry: from standard input, a
// suggestion, or asked at the terminal for a new entry; else as it was.
QString chosenPassword(const CommandOptions &options, const QString &current, bool isNew)
{
    // Checked first, so --generate wins when --password-stdin is given as well, and nothing is
    // read from standard input.
    if (options.isSet(kGenerate))
        return SuggestedPassword(configuredSuggestionLength());
    if (isNew || options.isSet(kPasswordStdinOption))
        return SecretInput(options, kPasswordStdinOption, QStringLiteral("Password"));
    return current;
}

// Overwrites only the fields whose options were given, which lets add() start from an empty entry
// and edit() from the stored one. The password is not handled here; chosenPassword() sets it
// afterwards.
void applyOptions(const CommandOptions &options, VaultEntry &entry)
{
    // Here "all" is a group an entry can belong to, unlike in list(), where it means no filter.
    if (options.isSet(kGroup))
        entry.groupId =
            GroupNames::idForName(options.choice(kGroup, {kGroupPersonal, kGroupWork, kGroupAll}));
    const std::pair<const QString &, QString *> texts[] = {
        {kTitle, &entry.title}, {kLogin, &entry.login}, {kUrl, &entry.url}, {kNote, &entry.note}};
    // The test is whether the option is present, not whether it has text: --note "" clears the
    // note, while leaving --note out keeps it.
    for (const auto &[name, field] : texts)
        if (options.isSet(name))
            *field = options.value(name);
    if (options.isSet(kFavourite))
        entry.favourite = options.choice(kFavourite, {kYes, QStringLiteral("no")}) == kYes;
}

} // namespace

EntryCommands::EntryCommands(TdmDatabase &database, const SessionKeeper &keeper)
    : m_database(database)
    , m_keeper(keeper)
{
}

void EntryCommands::list(const QStringList &arguments)
{
    const CommandOptions options(
        QStringLiteral("list"),
        {{kGroup, QStringLiteral("Only this group: personal, work, all or favourites."),
          QStringLiteral("GROUP"), kGroupAll},
         {kSearch, QStringLiteral("Only titles that start with this text (* for any text)."),
          QStringLiteral("PATTERN")},
         revealOption()},
        {}, 0, 0, arguments);
    // The constructor returns early after printing the help, before it counts the arguments, so a
    // command must stop here before it uses any of them.
    if (options.helpShown())
        return;
    // The option's default is "all", so a missing --group passes this check too. A wrong name is
    // refused before the session is resumed.
    const QString group =
        options.choice(kGroup, {kGroupPersonal, kGroupWork, kGroupAll, kGroupFavourites});
    VaultSession session(m_database);
    session.resume(m_keeper);
    const QList<VaultEntry> entries = filtered(loadEntries(session), group, options.value(kSearch));
    const bool reveal = options.isSet(kReveal);
    if (options.json()) {
        QJsonArray array;
        for (const VaultEntry &entry : entries)
            array.append(entry.toJson(reveal));
        Console::printJson({{QStringLiteral("entries"), array}});
        return;
    }
    QStringList header{QStringLiteral("ID"),    QStringLiteral("TITLE"), QStringLiteral("LOGIN"),
                       QStringLiteral("GROUP"), QStringLiteral("FAV"),   QStringLiteral("URL")};
    // The password column is added under the same condition as in the rows below; header and rows
    // must keep the same number of cells in the same order.
    if (reveal)
        header.append(QStringLiteral("PASSWORD"));
    TextColumns table(header);
    for (const VaultEntry &entry : entries) {
        QStringList row{QString::number(entry.id), entry.title, entry.login, entry.groupName(),
                        yesNo(entry.favourite),    entry.url};
        if (reveal)
            row.append(entry.password);
        table.addRow(row);
    }
    Console::printLine(table.text());
}

void EntryCommands::show(const QStringList &arguments)
{
    const CommandOptions options(
        QStringLiteral("show"),
        {{kField, QStringLiteral("Print only this field: title, login, password, url or note."),
          QStringLiteral("FIELD")},
         revealOption()},
        QStringLiteral("ID|TITLE"), 1, 1, arguments);
    if (options.helpShown())
        return;
    const bool oneField = options.isSet(kField);
    // Stays empty without --field, so the comparison with "password" below is then false.
    const QString field =
        oneField ? options.choice(kField, {kTitle, kLogin, kPassword, kUrl, kNote}) : QString();
    VaultSession session(m_database);
    session.resume(m_keeper);
    const VaultEntry entry = findEntry(loadEntries(session), options.arguments().constFirst());
    // Asking for the password field by name counts as --reveal, so --field password needs no
    // second option, in JSON as well.
    const bool reveal = options.isSet(kReveal) || field == kPassword;
    if (options.json()) {
        QJsonObject object = entry.toJson(reveal);
        // Cuts the object down to the ID and the one field, for example {"id":7,"login":"ann"}.
        // The value is looked up by the option's own word, so the words accepted by --field must
        // equal the keys that toJson() writes.
        if (oneField)
            object = {{QStringLiteral("id"), entry.id}, {field, object.value(field)}};
        Console::printJson(object);
    } else if (oneField) {
        Console::printLine(fieldValue(entry, field));
    } else {
        printEntry(entry, reveal);
    }
}

void EntryCommands::add(const QStringList &arguments)
{
    const CommandOptions options(QStringLiteral("add"), entryFieldOptions(), {}, 0, 0, arguments);
    if (options.helpShown())
        return;
    VaultEntry entry;
    entry.groupId = ItemGroup::kAll;
    // Taking off the milliseconds turns 12:00:05.730 into 12:00:05.000.
    const QDateTime now = QDateTime::currentDateTime();
    // A whole second: the list shows seconds, nothing finer.
    entry.entryDate = now.addMSecs(-now.time().msec());
    // Wrong values for --group or --favourite throw here, before the session is resumed. The
    // password comes last, so an exception from resuming ends the command before anything is asked
    // for or read.
    applyOptions(options, entry);
    VaultSession session(m_database);
    session.resume(m_keeper);
    entry.password = chosenPassword(options, {}, true);
    save(session, options, entry, true);
}

void EntryCommands::edit(const QStringList &arguments)
{
    const CommandOptions options(QStringLiteral("edit"), entryFieldOptions(), QStringLiteral("ID"),
                                 1, 1, arguments);
    if (options.helpShown())
        return;
    VaultSession session(m_database);
    session.resume(m_keeper);
    // The stored entry must be loaded before the options are applied, since fields without an
    // option keep their stored values and are written back with the rest.
    VaultEntry entry = entryWithId(session, options.arguments().constFirst());
    applyOptions(options, entry);
    entry.password = chosenPassword(options, entry.password, false);
    save(session, options, entry, false);
}

void EntryCommands::remove(const QStringList &arguments)
{
    const CommandOptions options(QStringLiteral("rm"),
                                 {{kYes, QStringLiteral("Delete without asking.")}},
                                 QStringLiteral("ID"), 1, 1, arguments);
    if (options.helpShown())
        return;
    VaultSession session(m_database);
    session.resume(m_keeper);
    // Looked up first so that the question can name the title and an unknown ID is refused before
    // anything is asked.
    const VaultEntry entry = entryWithId(session, options.arguments().constFirst());
    if (!options.isSet(kYes)) {
        // The title is reduced to one line, so line breaks in it can't split the question.
        Console::prompt(QStringLiteral("You are about to delete the entry \"%1\"; it will be "
                                       "permanently deleted. Delete it now? [y/N] ")
                            .arg(Console::oneLine(entry.title)));
        // If no line can be read, the answer counts as empty. Anything but "y" or "yes", in either
        // letter case, refuses, so an empty answer never deletes.
        const QString answer = TerminalInput::readLine().value_or(QString()).trimmed();
        if (answer.compare(QStringLiteral("y"), Qt::CaseInsensitive) != 0 &&
            answer.compare(kYes, Qt::CaseInsensitive) != 0)
            throw CliFailure(ExitCode::Refused, QStringLiteral("Not deleted."));
    }
    // connect() is called ahead of the two kinds of write, here and in save(); the commands that
    // only read go without it. Here it comes after the answer, so a refusal doesn't reach it.
    session.connect();
    bool deleted = false;
    session.call([&] { deleted = m_database.DeleteItem(entry.id); });
    if (!deleted)
        throw CliFailure(ExitCode::Refused, QStringLiteral("Failed to delete entry."));
    if (options.json())
        Console::printJson({{QStringLiteral("id"), entry.id}});
    else
        Console::printLine(QStringLiteral("Deleted entry %1.").arg(entry.id));
}

// Needs neither a session nor the database, so it also works when nobody is logged in.
void EntryCommands::generate(const QStringList &arguments)
{
    const CommandOptions options(
        QStringLiteral("generate"),
        {{kLength,
          QStringLiteral("Characters in the password (%1 to %2; the settings file's \"Min "
                         "password length\" when left out).")
              .arg(kMinSuggestionLength)
              .arg(kMaxSuggestionLength),
          QStringLiteral("N")}},
        {}, 0, 0, arguments);
    if (options.helpShown())
        return;
    // The bounds apply to a length typed by the user; the configured one goes through
    // SuggestionLength() instead.
    const int length = options.isSet(kLength)
                           ? options.integer(kLength, kMinSuggestionLength, kMaxSuggestionLength)
                           : configuredSuggestionLength();
    const QString password = SuggestedPassword(length);
    if (options.json())
        Console::printJson({{kPassword, password}});
    else
        Console::printLine(password);
}

QList<VaultEntry> EntryCommands::loadEntries(VaultSession &session)
{
    // The lambda fills a local captured by reference, so the list may be used only once call() has
    // returned.
    QList<VaultEntry> entries;
    session.call([&] { entries = VaultEntry::fromTable(m_database.LoadItemList()); });
    return entries;
}

// Stricter than findEntry(): changing and deleting take an ID alone, never a title. A text that is
// no decimal int is a usage failure, while a number that no entry has is refused, which gives the
// two cases different exit statuses.
VaultEntry EntryCommands::entryWithId(VaultSession &session, const QString &id)
{
    bool isNumber = false;
    const int wanted = id.toInt(&isNumber, 10);
    if (!isNumber)
        throw CliFailure(ExitCode::Usage, QStringLiteral("\"%1\" is not an entry's ID").arg(id));
    for (const VaultEntry &entry : loadEntries(session))
        if (entry.id == wanted)
            return entry;
    throw CliFailure(ExitCode::Refused, QStringLiteral("No entry has the ID %1.").arg(wanted));
}

void EntryCommands::save(VaultSession &session, const CommandOptions &options, VaultEntry entry,
                         bool isNew)
{
    // The texts are checked as they stand after the options were applied, so an edit can be
    // refused over a field it did not change.
    const EntryTexts texts{entry.groupName(), entry.title, entry.login,
                           entry.password,    entry.url,   entry.note};
    if (const std::optional<QString> refusal = EntryRules::firstRefusal(texts))
        throw CliFailure(ExitCode::Refused, *refusal);
    // The item is built as a new one in both cases; for an edit the stored ID is then put in, so
    // that EditItem() is told which entry to change.
    ItemSave item = VaultEntries::newItem(entry);
    if (!isNew)
        item.itemId = entry.id;
    session.connect();
    bool saved = false;
    // Takes item by reference, because the ID printed below is read from it after the call; for a
    // new entry that is the value CreateItem() left there.
    session.call([&] { saved = isNew ? m_database.CreateItem(item) : m_database.EditItem(item); });
    if (!saved)
        throw CliFailure(ExitCode::Refused, QStringLiteral("Failed to save the data."));
    if (options.json())
        Console::printJson({{QStringLiteral("id"), item.itemId}});
    else
        Console::printLine(
            (isNew ? QStringLiteral("Added entry %1.") : QStringLiteral("Saved entry %1."))
                .arg(item.itemId));
}
