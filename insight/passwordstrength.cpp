#include "passwordstrength.h"

#include <cmath>
#include <zxcvbn.h>

namespace {
// The estimator's time grows faster than the length (a key held down for 100
// characters takes several milliseconds); a password is at least as strong
// as its beginning, and 64 characters of anything but repeats score the top.
constexpr qsizetype kLongestEstimated = 64;
} // namespace

StrengthEstimate EstimateStrength(const QString &password, const KnownWords &knownWords)
{
    // The estimator reads a C string: a NUL inside would hide the rest.
    QByteArray bytes = password.left(kLongestEstimated).toUtf8();
    bytes.replace('\0', QByteArray());
    std::vector<const char *> dictionary = knownWords.dictionary();
    const double bits = ZxcvbnMatch(bytes.constData(), dictionary.data(), nullptr);
    return StrengthEstimate::FromGuesses(std::exp2(bits));
}
