#pragma once

#include <functional>

// A uniform integer in [0, bound) from the operating system's secure generator.
int RandomBelow(int bound);

// Test seam. An empty function restores the system generator.
using RandomSource = std::function<int(int bound)>;
void SetRandomSourceForTesting(RandomSource source);
