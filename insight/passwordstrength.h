#pragma once

#include "knownwords.h"
#include "strengthestimate.h"

#include <QString>

// The estimate for one password (zxcvbn). Safe to call from several threads.
StrengthEstimate EstimateStrength(const QString &password, const KnownWords &knownWords = {});
