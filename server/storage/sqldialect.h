#pragma once

#include "databaselocation.h"

#include <QString>

// The few places where the SQL of the two engines differs; every other
// statement is written once, for both.
struct SqlDialect
{
    // Starts a transaction that writes. SQLite takes the write lock at once,
    // so that one that reads first cannot fail half-way on the upgrade.
    QString beginWrite;
    // The key column of a table whose rows are numbered by the database.
    QString generatedKey;
    // Ends a SELECT whose rows must not change until the transaction ends
    // (SQLite's write transaction holds the whole database already).
    QString holdRowsRead;
    // Ends a SELECT of rows that the transaction will change, so that another
    // transaction wanting them waits until it ends.
    QString lockRows;
    // Ends a SELECT of a row for one instance to work on: rows another
    // transaction holds are passed over.
    QString claimRows;
    // Runs first in the transaction that migrates the schema, so that
    // instances starting at once take turns (on SQLite the write lock does).
    QString lockSchema;

    static const SqlDialect &of(DatabaseLocation::Engine engine);
};
