#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// A filter condition text matched against the whole text of a cell: "*"
// stands for any run of characters, none included; every other character,
// "?" and "[" too, stands for itself. Split once into its literal pieces, so
// matching a row costs a few comparisons and no allocation.
class WildcardPattern
{
public:
    WildcardPattern(QStringView pattern, Qt::CaseSensitivity sensitivity);

    bool matches(QStringView text) const;
    // True for a pattern made of asterisks only, which every text meets.
    bool matchesEverything() const;

private:
    // The pieces between the asterisks; one piece when there is no asterisk.
    QStringList m_pieces;
    Qt::CaseSensitivity m_sensitivity;
};
