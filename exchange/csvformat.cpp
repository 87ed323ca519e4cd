/*
 * Matches a file's header row to a table of known CSV layouts and works out which column holds
 * which field. recognise picks the first layout whose columns are all present, and mapping then
 * looks up that layout's field names in the same header to get indexes. For a header no layout
 * fits, guessMapping tries lists of common names instead. Both paths find names through columnOf,
 * so case and surrounding blanks are treated alike.
 */
#include "csvformat.h"

#include <array>

namespace {

// A known layout: its header as it writes it, and the column of each field.
struct Layout
{
    CsvFormat format;
    const char *name;
    QStringList columns;
    // An empty name means the layout has no such column; columnOf turns it into -1, as for the
    // title in Firefox.
    QString title, login, password, url, note, group, favourite, entryDate, kind;
    QStringList notKept;
};

// In the order they are tried: a layout whose columns another's include
// comes after it.
const std::array<Layout, 5> &layouts()
{
    // Built at the first call and kept for the program's life, so layoutOf may hand out pointers
    // into it.
    static const std::array<Layout, 5> all = {{
        {CsvFormat::KeePassXC,
         "KeePassXC CSV",
         {"Group", "Title", "Username", "Password", "URL", "Notes", "TOTP", "Icon", "Last Modified",
          "Created"},
         "Title",
         "Username",
         "Password",
         "URL",
         "Notes",
         "Group",
         {},
         "Created",
         {},
         {"TOTP"}},
        {CsvFormat::Bitwarden,
         "Bitwarden CSV",
         {"folder", "favorite", "type", "name", "notes", "fields", "reprompt", "login_uri",
          "login_username", "login_password", "login_totp"},
         "name",
         "login_username",
         "login_password",
         "login_uri",
         "notes",
         "folder",
         "favorite",
         {},
         "type",
         {"fields", "login_totp"}},
        {CsvFormat::Firefox,
         "Firefox CSV",
         {"url", "username", "password", "httpRealm", "formActionOrigin", "guid", "timeCreated",
          "timeLastUsed", "timePasswordChanged"},
         {},
         "username",
         "password",
         "url",
         {},
         {},
         {},
         "timeCreated",
         {},
         {}},
        {CsvFormat::Keldrona,
         "Morvale Keldrona CSV",
         {"title", "username", "password", "url", "notes", "group", "favourite", "entry_date"},
         "title",
         "username",
         "password",
         "url",
         "notes",
         "group",
         "favourite",
         "entry_date",
         {},
         {}},
        {CsvFormat::Chrome,
         "Chrome CSV",
         {"name", "url", "username", "password", "note"},
         "name",
         "username",
         "password",
         "url",
         "note",
         {},
         {},
         {},
         {},
         {}},
    }};
    return all;
}

// Null for Other, which has no row in the table, so callers check before use.
const Layout *layoutOf(CsvFormat format)
{
    for (const Layout &layout : layouts())
        if (layout.format == format)
            return &layout;
    return nullptr;
}

// The header's names are trimmed and compared without case, so " URL " is found as "url". Where a
// name occurs twice, the leftmost column wins.
int columnOf(const QStringList &header, const QString &name)
{
    // Without this, an absent field would match a column whose heading is blank.
    if (name.isEmpty())
        return -1;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header.at(i).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The order of the names decides, not that of the columns: for the header "site,title" the title
// names give 1, because "title" is tried before "site".
int firstColumnOf(const QStringList &header, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (const int column = columnOf(header, QString::fromLatin1(name)); column >= 0)
            return column;
    return -1;
}

// Columns beyond the layout's own are allowed, so a file with added ones is still recognised.
bool holdsAll(const QStringList &header, const QStringList &columns)
{
    for (const QString &column : columns)
        if (columnOf(header, column) < 0)
            return false;
    return true;
}

} // namespace

namespace CsvFormats {

CsvFormat recognise(const QStringList &header)
{
    for (const Layout &layout : layouts())
        if (holdsAll(header, layout.columns))
            return layout.format;
    return CsvFormat::Other;
}

QString name(CsvFormat format)
{
    const Layout *layout = layoutOf(format);
    return layout ? QString::fromLatin1(layout->name) : QStringLiteral("other CSV");
}

QStringList header(CsvFormat format)
{
    const Layout *layout = layoutOf(format);
    return layout ? layout->columns : QStringList();
}

ColumnMapping mapping(CsvFormat format, const QStringList &header)
{
    ColumnMapping mapping;
    const Layout *layout = layoutOf(format);
    if (!layout)
        return mapping;
    mapping.title = columnOf(header, layout->title);
    mapping.login = columnOf(header, layout->login);
    mapping.password = columnOf(header, layout->password);
    mapping.url = columnOf(header, layout->url);
    mapping.note = columnOf(header, layout->note);
    mapping.group = columnOf(header, layout->group);
    mapping.favourite = columnOf(header, layout->favourite);
    mapping.entryDate = columnOf(header, layout->entryDate);
    mapping.kind = columnOf(header, layout->kind);
    // A column the header lacks goes in as -1. That cannot happen for a header recognise matched
    // to this format, since the names in notKept are among the layout's columns.
    for (const QString &column : layout->notKept)
        mapping.notKept.append(columnOf(header, column));
    return mapping;
}

ColumnMapping guessMapping(const QStringList &header)
{
    // kind and notKept keep their defaults, as no names are tried for them.
    ColumnMapping mapping;
    mapping.title = firstColumnOf(header, {"title", "name", "account", "site", "service"});
    mapping.login =
        firstColumnOf(header, {"username", "user name", "login", "user", "email", "e-mail"});
    mapping.password = firstColumnOf(header, {"password", "pass", "passwd", "pwd", "secret"});
    mapping.url = firstColumnOf(header, {"url", "website", "web site", "uri", "address", "link"});
    mapping.note = firstColumnOf(header, {"notes", "note", "comment", "comments", "extra"});
    mapping.group = firstColumnOf(header, {"group", "folder", "category", "grouping"});
    mapping.favourite = firstColumnOf(header, {"favourite", "favorite", "fav", "starred"});
    mapping.entryDate = firstColumnOf(header, {"created", "date", "creation date"});
    return mapping;
}

} // namespace CsvFormats
