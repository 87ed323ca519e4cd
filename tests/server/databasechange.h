#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

class TestServer;

// Runs one statement on a running server's database behind its back (to
// move stored times into the past); true when it changed at least one row.
bool changeDatabase(const TestServer &server, const QString &statement, const QVariantList &values);

// The process ids of PostgreSQL's backends serving the server's database,
// this look-up's own left out; empty on SQLite.
QList<int> databaseBackends(const TestServer &server);
