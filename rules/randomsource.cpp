/*
 * Yields random integers from the system generator unless a replacement function is set, which
 * then receives the bound and answers in its place.
 */
#include "randomsource.h"

#include <QRandomGenerator>

namespace {

RandomSource &sourceOverride()
{
    static RandomSource source;
    return source;
}

} // namespace

int RandomBelow(int bound)
{
    if (const RandomSource &source = sourceOverride())
        return source(bound);
    return static_cast<int>(QRandomGenerator::system()->bounded(static_cast<quint32>(bound)));
}

void SetRandomSourceForTesting(RandomSource source)
{
    sourceOverride() = std::move(source);
}
