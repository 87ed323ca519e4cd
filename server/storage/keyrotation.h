#pragma once

#include <QString>

class VaultStore;

// Moves every sealed text of the database from the key in use to a new key
// file, in one transaction. Run while no server uses the database.
class KeyRotation
{
public:
    // The new key file is made when absent. False with a one-line reason when
    // anything fails; the database and the old key file are then unchanged.
    static bool run(VaultStore &store, const QString &oldKeyPath, const QString &newKeyPath,
                    QString *error);
};
