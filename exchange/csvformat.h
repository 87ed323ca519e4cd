#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The CSV layouts an import knows by their header row.
enum class CsvFormat { KeePassXC, Bitwarden, Chrome, Firefox, Keldrona, Other };

// Which column of a file holds which field of an entry; -1 where none does.
struct ColumnMapping
{
    int title = -1;
    int login = -1;
    int password = -1;
    int url = -1;
    int note = -1;
    int group = -1;
    int favourite = -1;
    int entryDate = -1;
    // A column naming the kind of each row; only rows of kind "login" are
    // entries (Bitwarden's "type").
    int kind = -1;
    // Columns whose values an entry has no place for; a row that fills one is
    // told so in the preview.
    QList<int> notKept;
};

namespace CsvFormats {

// The layout whose columns the header holds (names compared ignoring case and
// the blanks around them, in any order); Other when none fits.
CsvFormat recognise(const QStringList &header);

// The layout's name for the user.
QString name(CsvFormat format);

// The header row a layout writes.
QStringList header(CsvFormat format);

// Where a known layout keeps each field within this header.
ColumnMapping mapping(CsvFormat format, const QStringList &header);

// A first guess for a file of no known layout, for the user to correct: each
// field takes the first column named as other programs commonly name it.
ColumnMapping guessMapping(const QStringList &header);

} // namespace CsvFormats
