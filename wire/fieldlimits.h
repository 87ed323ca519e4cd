#pragma once

// Longest texts the server stores, in UTF-16 code units (docs/protocol.md):
// the server refuses a longer text, and clients check before they send.
namespace FieldLimits {
inline constexpr int kCredential = 200;
inline constexpr int kEmail = 254;
inline constexpr int kAccountText = 250; // names, address lines, phone, ...
inline constexpr int kCode = 50;
inline constexpr int kItemText = 250; // Title, LoginAccount, LoginPass
inline constexpr int kWebUrl = 2048;
inline constexpr int kNote = 10000;
} // namespace FieldLimits
