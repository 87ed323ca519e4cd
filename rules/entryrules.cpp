/*
 * Checks one entry's texts in a fixed order and returns the message for the first rule broken. The
 * required texts are tested for presence first, then the password for its characters and stored
 * length, then the other texts for length. Nothing is trimmed or altered, and no state is kept
 * between calls.
 */
#include "entryrules.h"

#include "fieldlimits.h"
#include "unit_encryption.h"

namespace {

// The 1-based position of the first character the stored form cannot carry.
std::optional<qsizetype> unstorablePosition(const QString &password)
{
    // Counts UTF-16 units: in "ab€" the euro sign, U+20AC, gives position 3, while "ÿ", U+00FF,
    // passes.
    for (qsizetype i = 0; i < password.size(); ++i)
        if (password.at(i).unicode() > 0xFF)
            return i + 1;
    return std::nullopt;
}

QString tooLong(const char *field, int limit)
{
    return QStringLiteral("The %1 is too long (at most %2 characters).")
        .arg(QLatin1StringView(field))
        .arg(limit);
}

} // namespace

namespace EntryRules {

std::optional<QString> firstRefusal(const EntryTexts &entry)
{
    if (entry.group.isEmpty())
        return QStringLiteral("Please select a Group.");
    if (entry.title.isEmpty())
        return QStringLiteral("Please enter an Account Title.");
    if (entry.login.isEmpty())
        return QStringLiteral("Please enter a Login Name.");
    if (entry.password.isEmpty())
        return QStringLiteral("Please enter Password.");
    if (const std::optional<qsizetype> position = unstorablePosition(entry.password))
        return QStringLiteral("The password cannot hold the character at position %1.\r\n"
                              "Please use only Western European (Latin-1) characters.")
            .arg(*position);
    // The limit applies to the encrypted text, so the typed length alone does not decide.
    if (EncryptText(entry.password).size() > FieldLimits::kItemText)
        return QStringLiteral("Password is too long.");
    // A text of exactly the limit passes; an empty URL or note passes too.
    if (entry.title.size() > FieldLimits::kItemText)
        return tooLong("Account Title", FieldLimits::kItemText);
    if (entry.login.size() > FieldLimits::kItemText)
        return tooLong("Login Name", FieldLimits::kItemText);
    if (entry.url.size() > FieldLimits::kWebUrl)
        return tooLong("Website URL", FieldLimits::kWebUrl);
    if (entry.note.size() > FieldLimits::kNote)
        return tooLong("Note", FieldLimits::kNote);
    return std::nullopt;
}

} // namespace EntryRules
