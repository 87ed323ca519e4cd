#pragma once

#include <QString>
#include <QVariantList>

class TestServer;

// Runs one statement on a running server's database behind its back (to
// move stored times into the past); true when it changed at least one row.
bool changeDatabase(const TestServer &server, const QString &statement, const QVariantList &values);
