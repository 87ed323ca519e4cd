#pragma once

#include <QList>

// Round-trip times of one scenario, in microseconds.
class LatencySample
{
public:
    void add(double micros) { m_values.append(micros); }
    void merge(const LatencySample &other) { m_values.append(other.m_values); }
    qsizetype count() const { return m_values.size(); }
    // The value below which the given share (0..1) of the sample lies.
    double percentile(double share) const;

private:
    QList<double> m_values;
};
