#pragma once

#include <QString>
#include <QStringList>

// How an import's storing run ended, by the titles of the rows.
struct ImportReport
{
    QStringList stored;
    // Duplicates, and ready rows, that the user did not choose.
    QStringList skipped;
    // Rows that break an entry rule or are no entry at all.
    QStringList refused;
    // Chosen rows the run did not store because it was cancelled or stopped.
    QStringList notStored;
    bool cancelled = false;
    // Why the run stopped before its end; empty when it did not.
    QString stopError;
    // The stop came from the server's word that the session has ended.
    bool sessionEnded = false;
};
