#pragma once

#include <QString>
#include <optional>

// Protection applied on the client before anything leaves it: the login
// credential that replaces the typed password, and the scrambled form in which
// an entry's password travels and is stored. Every function works on UTF-16
// code units, is deterministic and never throws. The constants behind both are
// a compatibility contract with data already on servers (docs/protect.md).

// The credential sent in place of a login password: 1 to 200 lower-case
// letters, or the empty text when the password is empty or the e-mail holds
// no "@".
QString EncodeLoginPassword(const QString &email, const QString &password);

// The decimal codes of the characters of s, one after another.
QString CharCodesToDigits(const QString &s);

// Folds a digit string from both ends into letters. A text holding anything
// but the digits 0-9 gives the empty text.
QString DigitPairsToLetters(const QString &digits);

// The scrambled form of plain: eight symbols per character.
QString EncryptText(const QString &plain);

// The plain text of a scrambled form. Any text is accepted; when a step cannot
// read its input, the output of the last step that completed is returned.
QString DecryptText(const QString &scrambled);

// True when every character of plain lies in U+0000..U+00FF, the only ones
// that EncryptText can represent so that DecryptText gives them back.
bool CanScrambleText(const QString &plain);

// The steps behind the functions above, exposed for testing.
namespace encryption_detail {

// The one or two letters that the letter map gives to v (0 to 99).
QString LetterMapLetters(int v);

// The decimal codes of the password's characters, last character first.
QString PasswordDigits(const QString &password);

// Up to five characters of the e-mail around its first "@", with A-Z folded to
// a-z; nothing when the e-mail has no "@".
std::optional<QString> EmailKey(const QString &email);

// Inserts the code of the j-th key character after the first 2j digits.
QString InsertKeyCodes(QString digits, const QString &key);

// Scrambling steps, in the order EncryptText applies them. A step that meets
// a character it cannot read as a hexadecimal digit gives nothing.
QString NibbleScramble(const QString &s);
QString TextToHex(const QString &s);
std::optional<QString> HexToSymbols(const QString &s);

// Unscrambling steps, in the order DecryptText applies them.
QString SymbolsToHex(const QString &s);
std::optional<QString> HexToText(const QString &s);
std::optional<QString> NibbleUnscramble(const QString &s);

} // namespace encryption_detail
