#pragma once

#include <QString>

// The server's log: one line at a time on stderr, flushed at once so that a
// supervisor (or a test) sees it even if the process is killed next.
namespace ServerLog {
void line(const QString &text);
// "security: <event> (user <id>, from <address>)"; user 0 stands for no
// known account. Never give it a secret: credentials, codes, tokens, texts.
void security(const QString &event, int userId, const QString &address);
} // namespace ServerLog
