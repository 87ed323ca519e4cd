#pragma once

#include "vaultentry.h"

#include <QList>
#include <QStringList>

class CommandOptions;
class SessionKeeper;
class TdmDatabase;
class VaultSession;

// The commands on entries: list, show, add, edit, rm and generate. Entries
// are made with the entry dialog's checks and texts.
class EntryCommands
{
public:
    EntryCommands(TdmDatabase &database, const SessionKeeper &keeper);

    void list(const QStringList &arguments);
    void show(const QStringList &arguments);
    void add(const QStringList &arguments);
    void edit(const QStringList &arguments);
    void remove(const QStringList &arguments);
    void generate(const QStringList &arguments);

private:
    QList<VaultEntry> loadEntries(VaultSession &session);
    // The entry with this identifier; throws ExitCode::Refused when none has it.
    VaultEntry entryWithId(VaultSession &session, const QString &id);
    void save(VaultSession &session, const CommandOptions &options, VaultEntry entry, bool isNew);

    TdmDatabase &m_database;
    const SessionKeeper &m_keeper;
};
