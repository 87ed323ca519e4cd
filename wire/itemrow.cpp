/*
 * Builds the item row's column list on the first call and returns that same list on later ones.
 */
#include "itemrow.h"

const QList<WireColumn> &ItemColumn::columns()
{
    using K = ValueKind;
    // Order is the contract: Title stands second because kTitle is 1.
    static const QList<WireColumn> columns{
        {QStringLiteral("EntryDate"), K::DateTime}, {QStringLiteral("Title"), K::Text},
        {QStringLiteral("LoginAccount"), K::Text},  {QStringLiteral("Modified"), K::DateTime},
        {QStringLiteral("WebURL"), K::Text},        {QStringLiteral("Note"), K::Text},
        {QStringLiteral("Favourite"), K::Text},     {QStringLiteral("GroupName"), K::Text},
        {QStringLiteral("GroupID"), K::Text},       {QStringLiteral("LoginPass"), K::Text},
        {QStringLiteral("ItemID"), K::Integer}};
    return columns;
}
