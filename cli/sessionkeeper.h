#pragma once

#include "tuserlogin.h"

#include <QString>
#include <optional>

// A login that later runs take up: the server's session token and the
// record of who holds it.
struct KeptSession
{
    QString token;
    TUserLogin user;
};

// Where a session lives between runs: the variable KELDRONA_SESSION when it
// is set, else a file under $XDG_RUNTIME_DIR that only the user can read.
// Both hold the same text (docs/cli.md).
class SessionKeeper
{
public:
    static constexpr char kVariable[] = "KELDRONA_SESSION";

    // The session in use; nothing when there is none or its text is not one
    // this program wrote.
    std::optional<KeptSession> load() const;
    // True when the session in use comes from the variable, not the file.
    bool fromVariable() const;
    // Throws CliFailure when there is no runtime folder to keep a session
    // in: asked before a login, which would otherwise leave a session live
    // on the server that nothing here can end.
    void requireFolder() const;
    // Writes the file, readable by its owner only from its first moment.
    // Throws CliFailure when there is no runtime folder or the write fails.
    void save(const KeptSession &session) const;
    void removeFile() const;

    // The text that stands for a session in the file and the variable.
    static QString encode(const KeptSession &session);
    static std::optional<KeptSession> decode(const QString &text);

private:
    static QString filePath();
};
