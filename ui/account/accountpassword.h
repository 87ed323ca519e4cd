#pragma once

// The shortest login password the account dialogs accept.
constexpr int kMinAccountPasswordLength = 6;
