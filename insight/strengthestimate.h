#pragma once

#include <QString>

// How hard a password is to guess: the estimator's guesses, its score from 0
// (very weak) to 4 (very strong), and the time an attacker would need at
// 10,000 guesses a second (a slow hash under attack from one machine).
struct StrengthEstimate
{
    static constexpr double kGuessesPerSecond = 1e4;
    static constexpr int kHighestScore = 4;

    static StrengthEstimate FromGuesses(double guesses);

    // "very weak", "weak", "fair", "strong" or "very strong".
    QString verdict() const;
    double secondsToGuess() const { return guesses / kGuessesPerSecond; }
    // "less than a second", "3 hours", "centuries"...
    QString timeToGuess() const;

    int score = 0;
    double guesses = 1;
};

// Seconds as the rounded count of the largest fitting unit.
QString DurationText(double seconds);
