#pragma once

#include <QString>

class CommandOptions;

// The option that reads the login password from standard input.
inline const QString kPasswordStdinOption = QStringLiteral("password-stdin");

// A password or passphrase: one line of standard input when the command
// has the option set, else asked at the terminal without echo (twice when
// confirm is set, as for a new passphrase). Throws a usage failure when
// there is neither; ExitCode::Refused when the two typed differ.
QString SecretInput(const CommandOptions &options, const QString &option, const QString &prompt,
                    bool confirm = false);
