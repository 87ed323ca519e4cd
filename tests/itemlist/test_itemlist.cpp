/*
 * Drives an item grid inside a real table view and checks the rows, texts, widths and selection
 * that come out. Qt Test calls init() before every test run, so a test starts with a new view and
 * an empty grid. Most grid tests build rows with itemTable(), hand them over through load(), then
 * filter, sort or click and compare titles or ids. Grid rows count from 1 because row 0 is the
 * header, while the view's model counts from 0. The expected date texts rest on the process-wide
 * time zone and default locale set in initTestCase(). The wildcard and text shaping tests use
 * their classes directly, without loading the grid.
 */
#include "entrydate.h"
#include "itemcolumns.h"
#include "itemgrid.h"
#include "itemrow.h"
#include "shapedtextcache.h"
#include "wildcardpattern.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <ctime>

namespace {

// One row of test data. The tests fill it by position, as in {"b", "No", "100", 7}, so the order
// of the fields matters; fields left off at the end keep their defaults.
struct Entry
{
    QString title;
    QString favourite = QStringLiteral("No");
    QString groupId = QStringLiteral("100");
    int itemId = 0;
    // A local time, so it is read in the time zone that initTestCase() sets.
    QDateTime entryDate = QDateTime(QDate(2026, 1, 1), QTime(9, 0, 0));
};

// Builds the table in the order of the given entries. The eleven values of a row must stand in the
// order of ItemColumn::columns(), because they are matched by position alone. The login and
// password texts carry the id, such as "login-20", so a test can tell which entry a cell came
// from. The second date is one day after the first, so both date columns sort alike.
WireTable itemTable(const QList<Entry> &entries)
{
    WireTable table;
    table.columns = ItemColumn::columns();
    for (const Entry &entry : entries)
        table.rows.append(QVariantList{
            entry.entryDate, entry.title, QStringLiteral("login-%1").arg(entry.itemId),
            entry.entryDate.addDays(1), QStringLiteral("https://x.example"),
            QStringLiteral("note\nsecond line"), entry.favourite, QString(), entry.groupId,
            QStringLiteral("scrambled-%1").arg(entry.itemId), entry.itemId});
    return table;
}

// Adds up all runs, since one text can be split into several, for example when a character comes
// from another font.
qsizetype glyphCount(const ShapedText &text)
{
    qsizetype glyphs = 0;
    for (const QGlyphRun &run : text.runs)
        glyphs += run.glyphIndexes().size();
    return glyphs;
}

// The titles of the shown rows, top to bottom.
QStringList shownTitles(const ItemGrid &grid)
{
    QStringList titles;
    // Starts at 1 to skip the header, which rowCount() includes; with no rows shown the count is 1
    // and the list stays empty.
    for (int row = 1; row < grid.rowCount(); ++row)
        titles << grid.cellText(ItemColumn::kTitle, row);
    return titles;
}

// Searches titles by their beginning: "bank" becomes the pattern "bank*", and an empty search
// becomes "*", which shows every row. A search anywhere in the title needs its own leading
// asterisk. Earlier conditions are cleared first, as they would otherwise combine with the new
// one.
void filterTitles(ItemGrid &grid, const QString &search)
{
    grid.clearFilter();
    grid.addCondition(ItemColumn::kTitle, search + u'*', Qt::CaseInsensitive);
    grid.applyFilter();
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without the ending, which then runs once for each row.
class TestItemList : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test knows these three by name: the first runs once before all tests, the other two run
    // around every test and around every data row of it.
    void initTestCase();
    void init();
    void cleanup();

    void wildcardMatchesWholeCell_data();
    void wildcardMatchesWholeCell();
    void wildcardMatchesEverythingOnlyForAsterisks_data();
    void wildcardMatchesEverythingOnlyForAsterisks();

    void cellTextsAreShapedOnOneLine_data();
    void cellTextsAreShapedOnOneLine();
    void cellTextsTooWideAreElided();
    void shapedTextsFollowTheFont();
    void emptyGridCountsTheHeaderRow();
    void rowsKeepTheServersOrder();
    void cellsShowDatesAsLocalTextAndKeepTheirValue();
    void textDatesAreReadInTheUsersLocale();
    void titleSearch_data();
    void titleSearch();
    void searchAfterSearch_data();
    void searchAfterSearch();
    void filterFollowsAReload();
    void filterChangesTheLayoutOnlyWhenTheShownRowsChange();
    void conditionsCombine();
    void conditionsOnEveryKindOfColumn_data();
    void conditionsOnEveryKindOfColumn();
    void rowNumbersFollowTheShownRows();
    void selectedRowIsZeroWithoutSelection();
    void deselectingLeavesNoSelectedRow();
    void headerClickSortsIgnoringCaseAndByValue_data();
    void headerClickSortsIgnoringCaseAndByValue();
    void reloadSelectsTheSameEntryAgain();
    void sortAndFilterKeepTheSelectedEntry();
    void passwordColumnIsHiddenAndLayoutIsKept();
    void viewIsReadOnlyWithWholeRowSelection();
    void clearingRowsKeepsTheHeader();
    void columnsFitTheirHeaderAndTheLocalesDates_data();
    void columnsFitTheirHeaderAndTheLocalesDates();
    void headerDoesNotHighlightTheSelection();

private:
    // Takes a grid row, counted from 1.
    void selectRow(int row);
    // As the window reloads: the selected entry is selected again.
    void load(const WireTable &table)
    {
        // The selected id is read while the old rows are still in place, because arguments are
        // evaluated before setTable() runs.
        m_grid->setTable(CompactTable(table), m_grid->selectedItemId());
    }

    // Declared before the grid, which is built on this view: members are destroyed in reverse
    // order, so the view outlives the grid.
    std::unique_ptr<QTableView> m_view;
    std::unique_ptr<ItemGrid> m_grid;
};

// Fixes the surroundings that date texts depend on, so results don't vary with the machine's own
// settings.
void TestItemList::initTestCase()
{
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the new TZ value.
    tzset();
    // Any QLocale made without a name now stands for German, which gives dates such as "20.01.2026
    // 21:15:07".
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
}

void TestItemList::init()
{
    m_view = std::make_unique<QTableView>();
    // Mouse clicks are aimed at viewport positions, so the view needs room for the rows and
    // columns that the tests click.
    m_view->resize(1200, 400);
    m_grid = std::make_unique<ItemGrid>(m_view.get());
    m_view->show();
}

// The grid goes first because it was built on the view.
void TestItemList::cleanup()
{
    m_grid.reset();
    m_view.reset();
}

// Selects through a real mouse click, so the view's own selection rules apply. The row is counted
// as shown after sorting and filtering, and one is taken off to get the model row: grid row 2 is
// model row 1.
void TestItemList::selectRow(int row)
{
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {},
                      m_view->visualRect(m_view->model()->index(row - 1, 1)).center());
}

// Only the asterisk is special in these patterns, and a pattern has to cover the whole text.
// Several rows hold characters that file name wildcards or regular expressions treat specially and
// expect them to match only themselves.
void TestItemList::wildcardMatchesWholeCell_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matches");
    QTest::newRow("prefix") << "bank*"
                            << "Bank account" << true;
    QTest::newRow("prefix, upper case") << "bank*"
                                        << "BANKING" << true;
    QTest::newRow("prefix is not contains") << "bank*"
                                            << "My bank" << false;
    QTest::newRow("leading asterisk") << "*bank*"
                                      << "My bank" << true;
    QTest::newRow("whole cell") << "Yes"
                                << "yes" << true;
    QTest::newRow("whole cell, longer text") << "Yes"
                                             << "Yes " << false;
    // The pattern is longer than the text, so a comparison that stops at the end of the text would
    // wrongly accept it.
    QTest::newRow("whole cell, shorter text") << "101"
                                              << "10" << false;
    QTest::newRow("question mark is literal") << "a?c"
                                              << "abc" << false;
    QTest::newRow("question mark matches itself") << "a?c*"
                                                  << "A?C mail" << true;
    // Read as a set of letters, "[ab]" would match "a"; here it must not.
    QTest::newRow("bracket is literal") << "[ab]*"
                                        << "a" << false;
    QTest::newRow("bracket matches itself") << "[ab]*"
                                            << "[AB] x" << true;
    QTest::newRow("dot is literal") << "a.c"
                                    << "abc" << false;
    // The pattern is a, backslash, asterisk. If the backslash escaped the asterisk, the pattern
    // would ask for a literal "*" and miss this text.
    QTest::newRow("backslash is literal") << "a\\*"
                                          << "a\\b" << true;
    // In file name wildcards an asterisk commonly stops at a slash; in a cell it must run across
    // it.
    QTest::newRow("asterisk spans a slash") << "*"
                                            << "one/two" << true;
    QTest::newRow("asterisk between pieces spans slashes") << "a*b*c"
                                                           << "a/x/b/y/c" << true;
    QTest::newRow("piece inside slashes") << "*bank*"
                                          << "x/my bank/y" << true;
    // A dot in a regular expression stops at a line break by default, but notes can have several
    // lines, so the asterisk has to pass it.
    QTest::newRow("asterisk spans a line break") << "*x*"
                                                 << "line\nx" << true;
    QTest::newRow("asterisk matches nothing") << "ab*c"
                                              << "abc" << true;
    QTest::newRow("pieces in order") << "a*b*c"
                                     << "aXbYc" << true;
    QTest::newRow("pieces out of order") << "a*b*c"
                                         << "acb" << false;
    // The text starts with "ab" and ends with "ba", but both share the one "b". The pieces need
    // four characters and the text has three.
    QTest::newRow("pieces do not overlap") << "ab*ba"
                                           << "aba" << false;
    // The first piece uses up both letters, which leaves nothing for the second "b".
    QTest::newRow("middle piece after the first") << "ab*b*"
                                                  << "ab" << false;
    // The closing "b" belongs to the last piece. What is left, "xa", holds no "ab".
    QTest::newRow("middle piece before the last") << "*ab*b"
                                                  << "xab" << false;
    // An empty pattern matches an empty cell and nothing else; the next row is the other half of
    // that rule.
    QTest::newRow("empty pattern, empty text") << ""
                                               << "" << true;
    QTest::newRow("empty pattern, text") << ""
                                         << "a" << false;
    QTest::newRow("suffix on empty text") << "*a"
                                          << "" << false;
    QTest::newRow("accented letters ignore case") << "ÉCOLE*"
                                                  << "école privée" << true;
}

void TestItemList::wildcardMatchesWholeCell()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(bool, matches);
    QCOMPARE(WildcardPattern(pattern, Qt::CaseInsensitive).matches(text), matches);
}

// Tells a pattern made of nothing but asterisks from the rest. The empty pattern doesn't count,
// because it matches only empty text.
void TestItemList::wildcardMatchesEverythingOnlyForAsterisks_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("everything");
    QTest::newRow("one") << "*" << true;
    QTest::newRow("three") << "***" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("text") << "a*" << false;
}

void TestItemList::wildcardMatchesEverythingOnlyForAsterisks()
{
    QFETCH(QString, pattern);
    QFETCH(bool, everything);
    QCOMPARE(WildcardPattern(pattern, Qt::CaseInsensitive).matchesEverything(), everything);
}

// A text with a line break is cut at the break and gets an ellipsis even though 500 pixels leave
// plenty of room. The ellipsis shows that more text follows.
void TestItemList::cellTextsAreShapedOnOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << "Bank account" << 500 << "Bank account";
    QTest::newRow("line break") << "note\nsecond line" << 500 << "note…";
    // The pair counts as one break: four letters and one ellipsis, so five glyphs.
    QTest::newRow("carriage return") << "note\r\nsecond" << 500 << "note…";
    QTest::newRow("paragraph separator") << QStringLiteral("note\u2029second") << 500 << "note…";
    QTest::newRow("empty") << "" << 500 << "";
}

void TestItemList::cellTextsAreShapedOnOneLine()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, shown);
    ShapedTextCache cache(4);
    const QFont font = m_view->font();
    const ShapedText shaped = cache.shape(text, font, width);
    const QFontMetricsF metrics(font);

    // Compares glyphs with characters, which works because these texts are expected to give one
    // glyph per character, the ellipsis included.
    QCOMPARE(glyphCount(shaped), shown.size());
    // The width is that of the text shown, not the 500 pixels on offer.
    QCOMPARE(shaped.width, metrics.horizontalAdvance(shown));
    // This holds for the empty text too: it has no glyphs but still a full line height.
    QVERIFY(shaped.height >= metrics.height());
}

void TestItemList::cellTextsTooWideAreElided()
{
    ShapedTextCache cache(4);
    const QFont font = m_view->font();
    const QString text = QStringLiteral("https://www.example.org/a/rather/long/address");
    // Half of the text's natural width, so it can't fit whatever font the machine uses.
    const int width = qRound(QFontMetricsF(font).horizontalAdvance(text) / 2);

    const ShapedText shaped = cache.shape(text, font, width);
    QVERIFY(shaped.width <= width);
    // Qt's own eliding serves as the measure; its result includes the ellipsis.
    QCOMPARE(glyphCount(shaped),
             QFontMetricsF(font).elidedText(text, Qt::ElideRight, width).size());
    // Each width has its own shape.
    QCOMPARE(cache.shape(text, font, 1000).width, QFontMetricsF(font).horizontalAdvance(text));
}

// Text and width stay the same while only the font changes. A cache that left the font out of its
// key would return the small shape for the large font.
void TestItemList::shapedTextsFollowTheFont()
{
    ShapedTextCache cache(4);
    QFont small = m_view->font();
    small.setPixelSize(10);
    QFont large = small;
    large.setPixelSize(30);

    const qreal smallWidth = cache.shape(QStringLiteral("abc"), small, 500).width;
    const qreal largeWidth = cache.shape(QStringLiteral("abc"), large, 500).width;
    QCOMPARE(largeWidth, QFontMetricsF(large).horizontalAdvance(QStringLiteral("abc")));
    QVERIFY(largeWidth > smallWidth);
    // More texts than a generation holds: the first ones are shaped again, alike.
    for (const char *text : {"d", "e", "f", "g", "h", "i", "j", "k", "l"})
        cache.shape(QString::fromLatin1(text), large, 500);
    // Nine other texts have been shaped since, more than the cache was made for, so this one may
    // have been dropped. The result must be the same either way.
    QCOMPARE(cache.shape(QStringLiteral("abc"), large, 500).width, largeWidth);
}

void TestItemList::emptyGridCountsTheHeaderRow()
{
    // The header row counts even before the first load, and loading an empty table doesn't change
    // that.
    QCOMPARE(m_grid->rowCount(), 1);
    load(itemTable({}));
    QCOMPARE(m_grid->rowCount(), 1);
    QCOMPARE(m_grid->cellText(ItemColumn::kTitle, 0), QStringLiteral("Title"));
    QCOMPARE(m_grid->selectedRow(), 0);
}

void TestItemList::rowsKeepTheServersOrder()
{
    // Neither the titles nor the ids are in sorted order, so any sorting on load would show.
    load(itemTable({{"b", "No", "100", 7}, {"C", "No", "100", 3}, {"a", "No", "100", 5}}));

    QCOMPARE(m_grid->rowCount(), 4);
    QCOMPARE(shownTitles(*m_grid), (QStringList{"b", "C", "a"}));
    QCOMPARE(m_grid->integerAt(ItemColumn::kItemId, 2), 3);
    QCOMPARE(m_grid->cellText(ItemColumn::kItemId, 3), QStringLiteral("5"));
    // The cell text keeps both lines; cutting at the line break happens only when a text is shaped
    // for display.
    QCOMPARE(m_grid->cellText(ItemColumn::kNote, 1), QStringLiteral("note\nsecond line"));
}

void TestItemList::cellsShowDatesAsLocalTextAndKeepTheirValue()
{
    // 20:15:07.250 UTC is 21:15:07 in Berlin in winter.
    const QDateTime received(QDate(2026, 1, 20), QTime(20, 15, 7, 250), Qt::UTC);
    load(itemTable({{"a", "No", "100", 1, received}}));

    // The text stops at whole seconds, while the value checked below must still hold the 250
    // milliseconds.
    QCOMPARE(m_grid->cellText(ItemColumn::kEntryDate, 1), QStringLiteral("20.01.2026 21:15:07"));
    const std::optional<QDateTime> value = m_grid->dateTimeAt(ItemColumn::kEntryDate, 1);
    QVERIFY(value.has_value());
    // Compares points in time, so it doesn't matter whether the value comes back in UTC or in
    // local time.
    QCOMPARE(value->toMSecsSinceEpoch(), received.toMSecsSinceEpoch());
}

void TestItemList::textDatesAreReadInTheUsersLocale()
{
    WireTable table = itemTable({{"a", "No", "100", 1}, {"b", "No", "100", 2}});
    // Declares the column as text, so the dates arrive as strings that the grid has to read
    // itself.
    table.columns[ItemColumn::kEntryDate].kind = ValueKind::Text;
    table.rows[0][ItemColumn::kEntryDate] = QStringLiteral("05.03.2026 21:07:09");
    table.rows[1][ItemColumn::kEntryDate] = QStringLiteral("5/3/26 9:07 PM");
    load(table);

    QCOMPARE(m_grid->dateTimeAt(ItemColumn::kEntryDate, 1),
             QDateTime(QDate(2026, 3, 5), QTime(21, 7, 9)));
    // An American date can't be read in the German format. The result is no value rather than a
    // guess.
    QCOMPARE(m_grid->dateTimeAt(ItemColumn::kEntryDate, 2), std::nullopt);
    // A text that isn't a number gives no value, so it can't be mistaken for 0.
    QCOMPARE(m_grid->integerAt(ItemColumn::kTitle, 1), std::nullopt);
}

void TestItemList::titleSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    // The same titles in the same order as those titleSearch() loads; the two lists have to be
    // changed together.
    const QStringList all = {"Bank account", "BANKING", "My bank", "a/b",       "x?y",        "[z]",
                             "École",        "𐐀bc",     "Straße",  "a/x/b/y/c", "x/my bank/y"};
    QTest::newRow("empty search") << "" << all;
    QTest::newRow("prefix") << "bank" << QStringList{"Bank account", "BANKING"};
    // The search becomes "*bank*", which finds the word anywhere in the title.
    QTest::newRow("contains") << "*bank"
                              << QStringList{"Bank account", "BANKING", "My bank", "x/my bank/y"};
    QTest::newRow("pieces across slashes") << "a*b*c" << QStringList{"a/x/b/y/c"};
    // Becomes "?*", and no title begins with a question mark. As a wildcard for one letter it
    // would have shown every row.
    QTest::newRow("question mark") << "?" << QStringList{};
    QTest::newRow("question mark in place") << "x?" << QStringList{"x?y"};
    QTest::newRow("bracket") << "[" << QStringList{"[z]"};
    QTest::newRow("slash") << "a/" << QStringList{"a/b", "a/x/b/y/c"};
    // Becomes "b*ing*": "BANKING" has "ing" after its first letter, "Bank account" does not.
    QTest::newRow("inner asterisk") << "b*ing" << QStringList{"BANKING"};
    QTest::newRow("accented capitals") << "éCOLE" << QStringList{"École"};
    // These letters take two 16-bit units each in a QString. Folding case one unit at a time would
    // not bring the capital and the small letter together.
    QTest::newRow("letter beyond 16 bits") << "𐐨B" << QStringList{"𐐀bc"};
    // The capital sharp s has to fold to the same form as the small one.
    QTest::newRow("capital sharp s") << "*STRAẞE" << QStringList{"Straße"};
    QTest::newRow("long s folds to s") << "ſTRA" << QStringList{"Straße"};
}

void TestItemList::titleSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    QList<Entry> entries;
    int id = 0;
    for (const char *title : {"Bank account", "BANKING", "My bank", "a/b", "x?y", "[z]", "École",
                              "𐐀bc", "Straße", "a/x/b/y/c", "x/my bank/y"})
        entries.append({QString::fromUtf8(title), "No", "100", ++id});
    load(itemTable(entries));

    filterTitles(*m_grid, search);

    QCOMPARE(shownTitles(*m_grid), shown);
    // One more than the titles, for the header row.
    QCOMPARE(m_grid->rowCount(), shown.size() + 1);
}

// Pairs of searches made one after the other on the same rows. The second result must not depend
// on the first, whether it narrows the first, widens it or has nothing to do with it.
void TestItemList::searchAfterSearch_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("typed on") << "b"
                              << "ban" << QStringList{"Bank account", "BANKING"};
    // The shorter search has to bring back "bad" and "b*x", which the first one had hidden.
    QTest::newRow("typed back") << "ban"
                                << "b" << QStringList{"Bank account", "BANKING", "bad", "b*x"};
    QTest::newRow("another") << "bank"
                             << "my" << QStringList{"My bank"};
    // The patterns are "*b*" and then "*b*k*". "bad" and "b*x" passed the first but have no "k"
    // after their "b".
    QTest::newRow("typed on after an inner asterisk")
        << "*b"
        << "*b*k" << QStringList{"Bank account", "BANKING", "My bank"};
    QTest::newRow("an asterisk typed on") << "ba"
                                          << "ba*" << QStringList{"Bank account", "BANKING", "bad"};
    // "b**" and "b*" match the same texts, so the doubled asterisk must make no difference.
    QTest::newRow("an asterisk taken back")
        << "b*"
        << "b" << QStringList{"Bank account", "BANKING", "bad", "b*x"};
    QTest::newRow("a middle letter taken out") << "bnk"
                                               << "bk" << QStringList{};
    // The first search, "bd*", shows no rows. The second is longer but not narrower: "bad" must
    // appear although it wasn't among the rows found before.
    QTest::newRow("a letter put in the middle") << "bd"
                                                << "bad" << QStringList{"bad"};
}

void TestItemList::searchAfterSearch()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, shown);
    QList<Entry> entries;
    int id = 0;
    for (const char *title : {"Bank account", "BANKING", "My bank", "bad", "b*x"})
        entries.append({QString::fromUtf8(title), "No", "100", ++id});
    load(itemTable(entries));

    filterTitles(*m_grid, first);
    filterTitles(*m_grid, second);

    QCOMPARE(shownTitles(*m_grid), shown);
}

void TestItemList::filterFollowsAReload()
{
    load(itemTable({{"apple", "No", "100", 1}, {"berry", "No", "100", 2}}));
    filterTitles(*m_grid, QStringLiteral("a"));
    QCOMPARE(shownTitles(*m_grid), QStringList{"apple"});

    // No filter is set after this load: the earlier "a*" still applies to the new rows, hides
    // "banana" and keeps the order of the rest.
    load(itemTable(
        {{"avocado", "No", "100", 3}, {"banana", "No", "100", 4}, {"Apricot", "No", "100", 5}}));
    QCOMPARE(shownTitles(*m_grid), (QStringList{"avocado", "Apricot"}));
}

void TestItemList::filterChangesTheLayoutOnlyWhenTheShownRowsChange()
{
    load(itemTable(
        {{"bank one", "No", "100", 1}, {"mail", "No", "100", 2}, {"bank two", "No", "100", 3}}));
    // Attached after the load, so only changes made by filtering are counted.
    QSignalSpy layoutChanges(m_view->model(), &QAbstractItemModel::layoutChanged);

    filterTitles(*m_grid, QStringLiteral("b"));
    // "mail" disappears, which is one change.
    QCOMPARE(layoutChanges.size(), 1);
    filterTitles(*m_grid, QStringLiteral("ban"));
    // "b*" and "ban*" show the same two rows. Clearing the old conditions on the way must not tell
    // the view either, or the count would rise.
    QCOMPARE(layoutChanges.size(), 1);
    QCOMPARE(shownTitles(*m_grid), (QStringList{"bank one", "bank two"}));
    filterTitles(*m_grid, QStringLiteral("bank t"));
    QCOMPARE(layoutChanges.size(), 2);
    QCOMPARE(shownTitles(*m_grid), QStringList{"bank two"});
}

void TestItemList::conditionsCombine()
{
    load(itemTable({{"mail work", "No", "102", 1},
                    {"mail fav", "yes", "101", 2},
                    {"other work", "Yes", "102", 3},
                    {"Mail fav", "YES", "102", 4}}));

    // A row is shown only if it meets both conditions: "mail fav" fits the title but is in group
    // 101.
    m_grid->clearFilter();
    m_grid->addCondition(ItemColumn::kTitle, QStringLiteral("mail*"), Qt::CaseInsensitive);
    m_grid->addCondition(ItemColumn::kGroupId, QStringLiteral("102"), Qt::CaseInsensitive);
    m_grid->applyFilter();
    QCOMPARE(shownTitles(*m_grid), (QStringList{"mail work", "Mail fav"}));

    m_grid->clearFilter();
    // An asterisk alone holds nothing back, so the favourite column decides, and it accepts "yes",
    // "Yes" and "YES" alike.
    m_grid->addCondition(ItemColumn::kTitle, QStringLiteral("*"), Qt::CaseInsensitive);
    m_grid->addCondition(ItemColumn::kFavourite, QStringLiteral("Yes"), Qt::CaseInsensitive);
    m_grid->applyFilter();
    QCOMPARE(shownTitles(*m_grid), (QStringList{"mail fav", "other work", "Mail fav"}));
}

void TestItemList::conditionsOnEveryKindOfColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoringCase");
    QTest::addColumn<QStringList>("shown");
    // The id is matched as text: 1 and 12 begin with "1", 3 does not.
    QTest::newRow("identifier") << int(ItemColumn::kItemId) << "1*" << true
                                << QStringList{"Mail", "mAIL long title"};
    // The pattern is held against the date as the cell shows it. Only the second entry, an hour
    // after nine, reads "01.01.2026 10:00:00".
    QTest::newRow("date as shown")
        << int(ItemColumn::kEntryDate) << "*2026 10:*" << true << QStringList{"mAIL long title"};
    QTest::newRow("title with case")
        << int(ItemColumn::kTitle) << "M*" << false << QStringList{"Mail"};
    // No asterisk is added here, so the whole title has to match and the long one drops out.
    QTest::newRow("title ignoring case")
        << int(ItemColumn::kTitle) << "MAIL" << true << QStringList{"Mail", "mail"};
    // A long title folded before a short one leaves nothing of it behind.
    QTest::newRow("short after long")
        << int(ItemColumn::kTitle) << "*L" << true << QStringList{"Mail", "mail"};
}

void TestItemList::conditionsOnEveryKindOfColumn()
{
    QFETCH(int, column);
    QFETCH(QString, pattern);
    QFETCH(bool, ignoringCase);
    QFETCH(QStringList, shown);
    const QDateTime nine(QDate(2026, 1, 1), QTime(9, 0, 0));
    load(itemTable({{"Mail", "No", "100", 1, nine},
                    {"mAIL long title", "No", "100", 12, nine.addSecs(3600)},
                    {"mail", "No", "100", 3, nine}}));

    m_grid->clearFilter();
    // Passes the pattern on as it is, unlike filterTitles(), which adds an asterisk at the end.
    m_grid->addCondition(column, pattern, ignoringCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    m_grid->applyFilter();

    QCOMPARE(shownTitles(*m_grid), shown);
}

// Filtering leaves a1 and a2, and descending order puts a2 first, so row 1 has id 40 and row 2 has
// id 20. Reading and selecting must both count rows in this shown order.
void TestItemList::rowNumbersFollowTheShownRows()
{
    load(itemTable({{"b1", "No", "100", 10},
                    {"a1", "No", "100", 20},
                    {"b2", "No", "100", 30},
                    {"a2", "No", "100", 40}}));
    filterTitles(*m_grid, QStringLiteral("a"));
    m_view->sortByColumn(ItemColumn::kTitle, Qt::DescendingOrder);

    QCOMPARE(m_grid->rowCount(), 3);
    QCOMPARE(m_grid->integerAt(ItemColumn::kItemId, 1), 40);
    QCOMPARE(m_grid->integerAt(ItemColumn::kItemId, 2), 20);
    selectRow(2);
    QCOMPARE(m_grid->selectedRow(), 2);
    QCOMPARE(m_grid->cellText(ItemColumn::kLoginName, m_grid->selectedRow()),
             QStringLiteral("login-20"));
}

void TestItemList::selectedRowIsZeroWithoutSelection()
{
    load(itemTable({{"a", "No", "100", 1}, {"b", "No", "100", 2}}));
    // Row 0 is the header and can't be selected, so 0 is free to mean that nothing is.
    QCOMPARE(m_grid->selectedRow(), 0);
    selectRow(2);
    QCOMPARE(m_grid->selectedRow(), 2);
}

void TestItemList::deselectingLeavesNoSelectedRow()
{
    load(itemTable({{"a", "No", "100", 1}, {"b", "No", "100", 2}}));
    selectRow(1);
    // A click with Control held on a selected row takes it out of the selection.
    QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      m_view->visualRect(m_view->model()->index(0, 1)).center());

    // The view keeps its current cell after the row is deselected, so the selected row has to come
    // from the selection and not from the current index.
    QVERIFY(m_view->currentIndex().isValid());
    QCOMPARE(m_grid->selectedRow(), 0);
}

void TestItemList::headerClickSortsIgnoringCaseAndByValue_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<int>>("ascendingIds");
    // Titles b, C, a; dates whose text order differs from their time order; ids 9, 10, 100.
    QTest::newRow("title ignoring case") << ItemColumn::kTitle << QList<int>{100, 9, 10};
    QTest::newRow("entry date by value") << ItemColumn::kEntryDate << QList<int>{10, 100, 9};
    // Has the same order as the entry date, since itemTable() sets this date one day later.
    QTest::newRow("modified by value") << ItemColumn::kModified << QList<int>{10, 100, 9};
    // As text the order would be 10, 100, 9.
    QTest::newRow("identifier by value") << ItemColumn::kItemId << QList<int>{9, 10, 100};
}

void TestItemList::headerClickSortsIgnoringCaseAndByValue()
{
    QFETCH(int, column);
    QFETCH(QList<int>, ascendingIds);
    // In de_DE text, "02.03.2025" sorts before "10.01.2026" before "11.12.2024".
    load(itemTable({{"b", "No", "100", 9, QDateTime(QDate(2026, 1, 10), QTime(8, 0))},
                    {"C", "No", "100", 10, QDateTime(QDate(2024, 12, 11), QTime(8, 0))},
                    {"a", "No", "100", 100, QDateTime(QDate(2025, 3, 2), QTime(8, 0))}}));

    // The first click on a header sorts upwards. The point lies 5 pixels inside the section's left
    // edge.
    QTest::mouseClick(m_view->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(m_view->horizontalHeader()->sectionViewportPosition(column) + 5, 5));
    QList<int> ids;
    for (int row = 1; row < m_grid->rowCount(); ++row)
        ids << *m_grid->integerAt(ItemColumn::kItemId, row);
    QCOMPARE(ids, ascendingIds);

    m_view->sortByColumn(column, Qt::DescendingOrder);
    ids.clear();
    for (int row = 1; row < m_grid->rowCount(); ++row)
        ids << *m_grid->integerAt(ItemColumn::kItemId, row);
    // No two values in a column are equal, so the descending order is exactly the ascending one
    // turned round.
    std::reverse(ascendingIds.begin(), ascendingIds.end());
    QCOMPARE(ids, ascendingIds);
}

void TestItemList::reloadSelectsTheSameEntryAgain()
{
    load(itemTable({{"a", "No", "100", 1}, {"b", "No", "100", 2}, {"c", "No", "100", 3}}));
    selectRow(2);

    // The entry before it was deleted elsewhere: the same row number now holds another entry.
    load(itemTable({{"b", "No", "100", 2}, {"c", "No", "100", 3}}));
    // The entry with id 2 moved from row 2 to row 1, and the selection went with it.
    QCOMPARE(m_grid->selectedRow(), 1);
    QCOMPARE(m_grid->integerAt(ItemColumn::kItemId, m_grid->selectedRow()), 2);

    // The selected entry itself is gone: nothing is selected.
    load(itemTable({{"c", "No", "100", 3}}));
    QCOMPARE(m_grid->selectedRow(), 0);
}

void TestItemList::sortAndFilterKeepTheSelectedEntry()
{
    load(itemTable({{"b", "No", "100", 1}, {"c", "No", "100", 2}, {"a", "No", "100", 3}}));
    selectRow(2); // "c"

    m_view->sortByColumn(ItemColumn::kTitle, Qt::AscendingOrder);
    // Ascending order is a, b, c, so the selected "c" moves from row 2 to row 3.
    QCOMPARE(m_grid->selectedRow(), 3);
    QCOMPARE(m_grid->integerAt(ItemColumn::kItemId, m_grid->selectedRow()), 2);

    filterTitles(*m_grid, QStringLiteral("*c"));
    // "*c*" leaves only "c", which becomes row 1 and stays selected.
    QCOMPARE(m_grid->selectedRow(), 1);
    QCOMPARE(m_grid->integerAt(ItemColumn::kItemId, m_grid->selectedRow()), 2);

    filterTitles(*m_grid, QStringLiteral("a"));
    // Hiding the selected entry leaves nothing selected; the selection doesn't pass to the row
    // that remains.
    QCOMPARE(m_grid->selectedRow(), 0);
}

void TestItemList::passwordColumnIsHiddenAndLayoutIsKept()
{
    load(itemTable({{"a", "No", "100", 1}}));
    QVERIFY(m_view->isColumnHidden(ItemColumn::kPassword));
    for (int column = 0; column < 11; ++column) {
        const int designed = ItemColumn::kWidths[static_cast<size_t>(column)];
        // Date columns may grow beyond their designed width to fit the locale's date text, so they
        // are checked against a lower limit, not an exact width.
        if (column == ItemColumn::kEntryDate || column == ItemColumn::kModified) {
            // Wide enough for the whole date, never narrower than designed.
            QVERIFY(m_view->columnWidth(column) >= designed);
            // Strictly wider than the text, because the cell needs some margin around it.
            QVERIFY(m_view->columnWidth(column) >
                    m_view->fontMetrics().horizontalAdvance(m_grid->cellText(column, 1)));
        } else if (column != ItemColumn::kPassword) {
            // As designed unless the header needs more.
            QCOMPARE(m_view->columnWidth(column),
                     std::max(designed, m_view->horizontalHeader()->sectionSizeHint(column)));
        }
    }
    QCOMPARE(m_view->verticalHeader()->defaultSectionSize(), 24);
    QCOMPARE(m_view->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    // A width the user chose survives a reload; the password column stays hidden.
    m_view->horizontalHeader()->resizeSection(ItemColumn::kTitle, 333);
    // A reload that laid out the columns again would undo the 333 pixels set above.
    load(itemTable({{"b", "No", "100", 2}}));
    filterTitles(*m_grid, QStringLiteral("b"));
    QCOMPARE(m_view->columnWidth(ItemColumn::kTitle), 333);
    QVERIFY(m_view->isColumnHidden(ItemColumn::kPassword));
    // The commands still read it.
    QCOMPARE(m_grid->cellText(ItemColumn::kPassword, 1), QStringLiteral("scrambled-2"));
}

void TestItemList::viewIsReadOnlyWithWholeRowSelection()
{
    load(itemTable({{"a", "No", "100", 1}}));
    QCOMPARE(m_view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(m_view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(m_view->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(m_view->alternatingRowColors());
    QVERIFY(m_view->isSortingEnabled());
    // Asks the model as well, since having no edit triggers only stops the view from opening an
    // editor.
    QVERIFY(!(m_view->model()->flags(m_view->model()->index(0, 1)) & Qt::ItemIsEditable));

    selectRow(1);
    // One index per column of the selected row. The selection model also counts the hidden
    // password column.
    QCOMPARE(m_view->selectionModel()->selectedIndexes().size(), 11);
}

void TestItemList::clearingRowsKeepsTheHeader()
{
    load(itemTable({{"a", "No", "100", 1}}));
    // Selects a row first, to show that clearing the rows drops the selection too.
    selectRow(1);
    m_grid->clearRows();

    QCOMPARE(m_grid->rowCount(), 1);
    QCOMPARE(m_grid->selectedRow(), 0);
    QCOMPARE(m_grid->cellText(ItemColumn::kItemId, 0), QStringLiteral("ItemID"));
}

void TestItemList::columnsFitTheirHeaderAndTheLocalesDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("US English, AM and PM") << "en_US";
    QTest::newRow("German, 24 hours") << "de_DE";
    QTest::newRow("Korean, day period first") << "ko_KR";
}

void TestItemList::columnsFitTheirHeaderAndTheLocalesDates()
{
    QFETCH(QString, locale);
    // A QLocale made without a name copies the current default, here the German one from
    // initTestCase().
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    // A fresh grid: the widths are laid out at the first load.
    m_grid.reset();
    // The new view replaces the old one only after the grid built on it is gone.
    m_view = std::make_unique<QTableView>();
    m_grid = std::make_unique<ItemGrid>(m_view.get());
    m_view->show();
    load(itemTable({{"a", "No", "100", 1}}));
    // Put back before the checks, because a failed check leaves the function at once and the next
    // tests would run in the wrong locale.
    QLocale::setDefault(saved);

    const QHeaderView *header = m_view->horizontalHeader();
    const QFontMetrics metrics = m_view->fontMetrics();
    // Follows the space Qt's item views usually leave beside a cell's text: the style's focus
    // margin plus one pixel, on both sides.
    const int margins = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (int column = 0; column < header->count(); ++column) {
        // A hidden column reports a width of 0 and would fail both checks.
        if (m_view->isColumnHidden(column))
            continue;
        const QString name = m_view->model()->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(m_view->columnWidth(column) >= ItemColumn::kWidths.at(column), qPrintable(name));
        QVERIFY2(m_view->columnWidth(column) >= header->sectionSizeHint(column), qPrintable(name));
    }
    for (const int column : {ItemColumn::kEntryDate, ItemColumn::kModified}) {
        // Day, month, hour, minute and second all have two digits, which makes for long texts, and
        // the times cover both morning and afternoon for locales that name the half of the day.
        for (const QDateTime &date : {QDateTime(QDate(2026, 12, 16), QTime(12, 18, 49)),
                                      QDateTime(QDate(2028, 11, 28), QTime(23, 58, 58)),
                                      QDateTime(QDate(2027, 10, 30), QTime(10, 48, 38))}) {
            // The locale is given by name because the default has already been set back.
            const QString text = FormatEntryDate(date, QLocale(locale));
            QVERIFY2(m_view->columnWidth(column) >= metrics.horizontalAdvance(text) + margins,
                     qPrintable(text));
        }
    }
}

// Whole rows are selected, so a selection touches every column; with highlighting on, all the
// headers would be marked at once.
void TestItemList::headerDoesNotHighlightTheSelection()
{
    load(itemTable({{"a", "No", "100", 1}, {"b", "No", "100", 2}}));
    selectRow(2);
    QVERIFY(!m_view->horizontalHeader()->highlightSections());
}

// Supplies main() with an application object and runs the tests. The include after it brings in
// the code moc generates for a Q_OBJECT class defined in a source file.
QTEST_MAIN(TestItemList)
#include "test_itemlist.moc"
