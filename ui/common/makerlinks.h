#pragma once

// The maker's and the product's addresses, shown in the window and the About
// dialog. The maker's link is written without a scheme and opens as written;
// the other two are full addresses.
namespace MakerLinks {
inline constexpr char kMakerName[] = "Morvale Technologies Ltd";
inline constexpr char kMakerSite[] = "www.morvale.example";
inline constexpr char kMakerSiteAddress[] = "https://www.morvale.example";
inline constexpr char kProductSite[] = "https://keldrona.morvale.example";
inline constexpr char kProductSiteShown[] = "keldrona.morvale.example";
inline constexpr char kTermsAddress[] = "https://keldrona.morvale.example/terms";
} // namespace MakerLinks
