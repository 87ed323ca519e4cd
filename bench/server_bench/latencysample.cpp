/*
 * Computes nearest-rank percentiles on a sorted copy, leaving the sample in the order it was
 * added.
 */
#include "latencysample.h"

#include <algorithm>
#include <cmath>

double LatencySample::percentile(double share) const
{
    if (m_values.isEmpty())
        return 0;
    QList<double> sorted = m_values;
    std::sort(sorted.begin(), sorted.end());
    // For 60 values and a share of 0.99, ceil(59.4) - 1 gives index 59, the largest value.
    const auto index = static_cast<qsizetype>(std::ceil(share * double(sorted.size()))) - 1;
    return sorted[std::clamp<qsizetype>(index, 0, sorted.size() - 1)];
}
