#pragma once

#include "wirevalue.h"

// Positions of the item row's cells, as piGetList sends them: every reader
// takes a cell by position, never by the column's name.
namespace ItemColumn {
inline constexpr int kEntryDate = 0;
inline constexpr int kTitle = 1;
inline constexpr int kLoginName = 2;
inline constexpr int kModified = 3;
inline constexpr int kWebAddress = 4;
inline constexpr int kNote = 5;
inline constexpr int kFavourite = 6;
inline constexpr int kGroupName = 7;
inline constexpr int kGroupId = 8;
inline constexpr int kPassword = 9;
inline constexpr int kItemId = 10;
inline constexpr int kCount = 11;

// The favourite cell's texts.
inline constexpr char kFavouriteYes[] = "Yes";
inline constexpr char kFavouriteNo[] = "No";

// Names and kinds of the columns, in position order.
const QList<WireColumn> &columns();
} // namespace ItemColumn
