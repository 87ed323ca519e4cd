#include "passwordstrength.h"

#include <cmath>
#include <zxcvbn.h>

StrengthEstimate EstimateStrength(const QString &password, const KnownWords &knownWords)
{
    // The estimator reads a C string: a NUL inside would hide the rest.
    QByteArray bytes = password.toUtf8();
    bytes.replace('\0', QByteArray());
    std::vector<const char *> dictionary = knownWords.dictionary();
    const double bits = ZxcvbnMatch(bytes.constData(), dictionary.data(), nullptr);
    return StrengthEstimate::FromGuesses(std::exp2(bits));
}
