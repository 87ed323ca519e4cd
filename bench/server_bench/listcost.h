#pragma once

#include "databaselocation.h"
#include "latencysample.h"

#include <QString>

// The server's own work for one piGetList, measured in process without the
// network: session check, reading the entries, opening their texts, sorting,
// building the rows and encoding the reply frame. Runs on the database of the
// server measured, with accounts of its own: once with the texts sealed with
// the server's key and once stored as given, so that the difference is what
// sealing costs.
class ListCost
{
public:
    enum class Texts { Sealed, Plain };

    ListCost(DatabaseLocation database, QString keyFilePath);

    // Times `calls` lists of `entries` entries; an empty sample and *error
    // set when the store cannot be set up.
    LatencySample measure(Texts texts, int entries, int calls, QString *error) const;

private:
    DatabaseLocation m_database;
    QString m_keyFilePath;
};
