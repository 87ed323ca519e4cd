#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Rows under a header, each column as wide as its widest cell, for people
// reading a terminal. Line breaks and tabs in a cell become blanks, so that
// one entry stays one line.
class TextColumns
{
public:
    explicit TextColumns(QStringList header);

    void addRow(QStringList cells);
    QString text() const;

private:
    QList<QStringList> m_rows;
};
