#pragma once

#include "compacttable.h"
#include "tdbxreader.h"
#include "tfield.h"
#include "wirevalue.h"

#include <QObject>
#include <memory>

// A table result held in memory with a current row, as the callers of the
// service proxy and the data module's client datasets use it. Field names
// ignore letter case.
class TTableDataSet : public QObject
{
    Q_OBJECT

public:
    explicit TTableDataSet(QObject *parent = nullptr);
    // Takes every row the reader has left and stands on the first of them.
    explicit TTableDataSet(std::unique_ptr<TDBXReader> reader, QObject *parent = nullptr);
    ~TTableDataSet() override;

    bool Active() const { return m_active; }
    void Close();

    bool IsEmpty() const;
    // True when there is no current row: empty, or moved past the last row.
    bool Eof() const;
    void First();
    void Next();

    int FieldCount() const;
    TField Fields(int column) const;
    TField FieldByName(const QString &name) const;
    // Every column and row, whatever the current row.
    const CompactTable &Table() const;

protected:
    void Load(CompactTable table);

private:
    QString describe() const; // for error texts
    void requireActive() const;
    TField field(int column) const;

    CompactTable m_table;
    int m_row = 0;
    bool m_active = false;
};
