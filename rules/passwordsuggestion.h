#pragma once

#include <QString>
#include <QStringView>

// The characters a suggested password is drawn from, in their fixed order.
inline constexpr QStringView kSuggestionAlphabet =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#$*";

// Shortest and longest suggestions. Below 8 a suggestion is too weak; the
// upper bound only keeps a silly setting from eating memory (Save refuses
// passwords of 32 characters and more anyway).
inline constexpr int kMinSuggestionLength = 8;
inline constexpr int kMaxSuggestionLength = 256;

// The configured length brought within those bounds.
int SuggestionLength(int configured);

// length characters, each drawn uniformly and independently from the alphabet
// by RandomBelow (the operating system's secure generator).
QString SuggestedPassword(int length);
