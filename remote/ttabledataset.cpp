/*
 * Holds a whole table in memory and moves a row index over it. A dataset is closed until Load
 * gives it a table, and the row and column operations call requireActive first, so they throw on a
 * closed one. The index runs from 0 up to the row count, where no row is current: fields then
 * cannot be read, but the table and its column count still can.
 */
#include "ttabledataset.h"

#include "tdbxerror.h"

TTableDataSet::TTableDataSet(QObject *parent)
    : QObject(parent)
{
}

TTableDataSet::TTableDataSet(std::unique_ptr<TDBXReader> reader, QObject *parent)
    : QObject(parent)
{
    if (!reader)
        throw TDBXError(QStringLiteral("A dataset needs a reader to open on"));
    // The rows move into the dataset's own table, so the reader is no longer needed and is freed
    // with the parameter.
    Load(reader->TakeRemaining());
}

TTableDataSet::~TTableDataSet() = default;

void TTableDataSet::Close()
{
    m_table = CompactTable();
    m_row = 0;
    m_active = false;
}

bool TTableDataSet::IsEmpty() const
{
    requireActive();
    return m_table.rowCount() == 0;
}

bool TTableDataSet::Eof() const
{
    requireActive();
    return m_row >= m_table.rowCount();
}

void TTableDataSet::First()
{
    requireActive();
    m_row = 0;
}

void TTableDataSet::Next()
{
    requireActive();
    // Stops one past the last row: with 3 rows the index goes 0, 1, 2, 3 and then stays at 3.
    if (m_row < m_table.rowCount())
        ++m_row;
}

int TTableDataSet::FieldCount() const
{
    requireActive();
    return m_table.columnCount();
}

TField TTableDataSet::Fields(int column) const
{
    requireActive();
    if (column < 0 || column >= m_table.columnCount())
        throw TDBXError(QStringLiteral("Field index %1 is out of range: the %2 has %3 fields")
                            .arg(column)
                            .arg(describe())
                            .arg(m_table.columnCount()));
    return field(column);
}

TField TTableDataSet::FieldByName(const QString &name) const
{
    requireActive();
    const int column = m_table.columnIndex(name);
    if (column < 0)
        throw TDBXError(QStringLiteral("Field '%1' not found in the %2").arg(name, describe()));
    return field(column);
}

const CompactTable &TTableDataSet::Table() const
{
    requireActive();
    return m_table;
}

void TTableDataSet::Load(CompactTable table)
{
    m_table = std::move(table);
    m_row = 0;
    m_active = true;
}

QString TTableDataSet::describe() const
{
    return objectName().isEmpty() ? QStringLiteral("dataset")
                                  : QStringLiteral("dataset %1").arg(objectName());
}

void TTableDataSet::requireActive() const
{
    if (!m_active)
        throw TDBXError(QStringLiteral("The %1 is closed").arg(describe()));
}

TField TTableDataSet::field(int column) const
{
    // Eof also throws when the dataset is closed. The column is not checked here, so callers must
    // pass an index they have tested.
    if (Eof())
        throw TDBXError(QStringLiteral("The %1 has no current record").arg(describe()));
    const WireColumn &info = m_table.columns()[column];
    return TField(info.name, info.kind, m_table.cell(m_row, column));
}
