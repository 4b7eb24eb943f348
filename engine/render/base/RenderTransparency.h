// Transparency as the canvas sees it: blend modes, and how a soft mask is
// made from a mask group drawn offscreen.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

// The standard blend modes of PDF; the painter maps each to a compositing
// operator of its own.
enum class TPDFBlendMode : std::uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

inline constexpr std::string_view kBlendModeNames[] = {
    "Normal",    "Multiply",  "Screen",     "Overlay",   "Darken", "Lighten",    "ColorDodge", "ColorBurn",
    "HardLight", "SoftLight", "Difference", "Exclusion", "Hue",    "Saturation", "Color",      "Luminosity"};

inline std::string_view BlendModeName(TPDFBlendMode mode) {
  return kBlendModeNames[static_cast<std::size_t>(mode)];
}

// The mode a /BM name stands for; false for a name no reader knows.
// "Compatible" is an old spelling of Normal.
inline bool BlendModeFromName(std::string_view name, TPDFBlendMode& mode) {
  if (name == "Compatible") {
    mode = TPDFBlendMode::Normal;
    return true;
  }
  for (std::size_t i = 0; i < std::size(kBlendModeNames); ++i)
    if (kBlendModeNames[i] == name) {
      mode = static_cast<TPDFBlendMode>(i);
      return true;
    }
  return false;
}

// The luminosity of an sRGB colour on 0..255 (the weights PDF gives for
// luminosity masks and the non-separable blend modes).
inline int Luminosity(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (r * 77 + g * 151 + b * 28 + 128) >> 8;
}

// A soft mask in the making: the mask group is drawn between BeginSoftMask
// and EndSoftMask, then each pixel's mask value is the transfer of the
// drawing's luminosity (composed over the backdrop colour) or of its alpha.
// Outside the group's bounds the group is empty: the value there is the
// transfer of the backdrop's luminosity or of alpha 0.
struct TPDFSoftMaskSetup {
  bool Luminosity = true;  // else the alpha of the drawing
  TPDFColor Backdrop;      // under the group, luminosity masks only
  std::array<std::uint8_t, 256> Transfer{};
  // Device-space bounds of the group.
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;

  TPDFSoftMaskSetup() {
    for (int i = 0; i < 256; ++i) Transfer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  // The mask value where the group drew nothing.
  std::uint8_t OutsideValue() const {
    return Transfer[static_cast<std::size_t>(
        Luminosity ? render::Luminosity(Backdrop.R, Backdrop.G, Backdrop.B) : 0)];
  }
};

}  // namespace leafcutter::engine::render
