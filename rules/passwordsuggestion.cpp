/*
 * Draws random password suggestions; SuggestedPassword takes its length as given, so the bounds
 * hold only for a length passed through SuggestionLength first.
 */
#include "passwordsuggestion.h"

#include "randomsource.h"

#include <algorithm>

int SuggestionLength(int configured)
{
    return std::clamp(configured, kMinSuggestionLength, kMaxSuggestionLength);
}

QString SuggestedPassword(int length)
{
    QString suggestion;
    suggestion.reserve(length);
    const auto size = static_cast<int>(kSuggestionAlphabet.size());
    for (int i = 0; i < length; ++i)
        suggestion.append(kSuggestionAlphabet[RandomBelow(size)]);
    return suggestion;
}
