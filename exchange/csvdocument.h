#pragma once

#include <QList>
#include <QStringList>

// A CSV file's records: the header row and the rows after it, each as many
// fields as the header.
struct CsvDocument
{
    QStringList header;
    QList<QStringList> rows;
};
