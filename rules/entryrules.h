#pragma once

#include <QString>
#include <optional>

// One entry's texts as the user gave them; the password in plain text.
struct EntryTexts
{
    QString group;
    QString title;
    QString login;
    QString password;
    QString url;
    QString note;
};

namespace EntryRules {

// The message for the first rule the entry breaks, checked in the entry
// dialog's order; nothing when the entry can be stored. The message never
// shows the password or any character of it.
std::optional<QString> firstRefusal(const EntryTexts &entry);

} // namespace EntryRules
