#pragma once

// The groups an entry can belong to: the code sent as GroupID and the name
// the user sees. The server sends an empty group name for kAll.
namespace ItemGroup {
inline constexpr int kAll = 100;
inline constexpr int kPersonal = 101;
inline constexpr int kWork = 102;

inline constexpr char kAllName[] = "All";
inline constexpr char kPersonalName[] = "Personal";
inline constexpr char kWorkName[] = "Work";

constexpr bool isKnown(int code)
{
    return code == kAll || code == kPersonal || code == kWork;
}
} // namespace ItemGroup
