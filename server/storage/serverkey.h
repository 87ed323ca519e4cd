#pragma once

#include <QString>

class SealingKey;

// Gives the store its vault key at start: the key file is loaded, or made at
// first start, and the key must open the database's key check.
class ServerKey
{
public:
    // The key file beside the database: "<database>.key".
    static QString defaultPath(const QString &databasePath);
    // False with a one-line reason when the key cannot be used. A missing key
    // file is made only for a database that holds no sealed texts yet; for
    // one that does, a new key could never open them.
    static bool install(SealingKey &sealing, const QString &keyPath, QString *error);
};
