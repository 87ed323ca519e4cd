#pragma once

#include <array>

// Positions of the item row's cells: every command reads a cell by position,
// never by the column's name.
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

// Initial widths in the grid, in column order.
inline constexpr std::array<int, 11> kWidths = {120, 130, 180, 90, 180, 180, 50, 70, 70, 70, 68};
} // namespace ItemColumn
