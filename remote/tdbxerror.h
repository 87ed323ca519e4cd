#pragma once

#include <QString>
#include <chrono>
#include <stdexcept>

// The one error the client's remote layer raises: transport failures, refusals
// the server sends, and misuse of commands, parameters and datasets. The text is
// meant for the user's eyes as it stands.
class TDBXError : public std::runtime_error
{
public:
    explicit TDBXError(const QString &message, QString code = {});

    // The protocol's error code the server sent with a refusal; empty otherwise.
    const QString &code() const { return m_code; }

    static TDBXError TimedOut(const QString &peer, std::chrono::milliseconds limit);
    static TDBXError ClosedByServer(const QString &peer);
    static TDBXError ConnectionClosed(const QString &peer);

private:
    QString m_code;
};

// "30 s" for whole seconds, "250 ms" otherwise.
QString describeDuration(std::chrono::milliseconds duration);
