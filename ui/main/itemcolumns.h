#pragma once

#include "itemrow.h"

#include <array>

namespace ItemColumn {
// Initial widths in the grid, in column order.
inline constexpr std::array<int, kCount> kWidths = {120, 130, 180, 90, 180, 180,
                                                    50,  70,  70,  70, 68};
} // namespace ItemColumn
