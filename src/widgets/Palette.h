#pragma once
// The named accent colours shared by the views, so one meaning keeps one colour across the
// window. Plain values; views turn them into QColor.
#include <cstdint>

namespace quillex::widgets {

struct PaletteColor {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
    friend constexpr bool operator==(PaletteColor, PaletteColor) = default;
};

inline constexpr PaletteColor kPaletteGreen{40, 205, 65};
inline constexpr PaletteColor kPaletteRed{255, 59, 48};
inline constexpr PaletteColor kPalettePurple{175, 82, 222};
inline constexpr PaletteColor kPaletteTeal{89, 173, 196};
inline constexpr PaletteColor kPaletteCyan{85, 190, 240};
inline constexpr PaletteColor kPaletteIndigo{88, 86, 214};
inline constexpr PaletteColor kPaletteBlue{0, 122, 255};
inline constexpr PaletteColor kPaletteOrange{255, 149, 0};
inline constexpr PaletteColor kPalettePink{255, 45, 85};
inline constexpr PaletteColor kPaletteYellow{255, 204, 0};
inline constexpr PaletteColor kPaletteGray{142, 142, 147};
// The beta badge's own entry, so the badge can change without touching other orange uses.
inline constexpr PaletteColor kBadgeOrange{255, 149, 0};

}  // namespace quillex::widgets
