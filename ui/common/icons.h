#pragma once

// Makes the icons compiled into this static library reachable under ":/icons".
// Call once before the first window is made.
void RegisterIconResources();
