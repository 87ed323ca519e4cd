#pragma once

#include "databaselocation.h"
#include "latencysample.h"

#include <QString>

// The least a list of one user's entries can cost on the server's storage:
// the same rows selected, every cell read in place, and their five texts
// opened, in a plain loop, with no session, sorting, rows or protocol. Reads
// the database and key file of a running server, on its engine.
class ListFloor
{
public:
    ListFloor(DatabaseLocation database, QString keyFilePath);

    // Times `runs` passes over the user's rows; an empty sample and *error
    // set when the database or key cannot be read. *rows: rows per pass.
    LatencySample measure(int userId, int runs, qsizetype *rows, QString *error) const;

private:
    DatabaseLocation m_database;
    QString m_keyFilePath;
};
