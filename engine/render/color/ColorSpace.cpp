// Device colour spaces and the colour-space factory.
#include "engine/render/color/ColorSpace.h"

#include <algorithm>
#include <cmath>

namespace leafcutter::engine::render {
namespace {

std::uint8_t ToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

class TDeviceGray final : public TPDFColorSpace {
 public:
  int Components() const override { return 1; }
  TPDFColor ToRGB(const double* v) const override {
    const auto g = ToByte(v[0]);
    return {g, g, g};
  }
  std::string Name() const override { return "DeviceGray"; }
};

class TDeviceRGB final : public TPDFColorSpace {
 public:
  int Components() const override { return 3; }
  TPDFColor ToRGB(const double* v) const override { return {ToByte(v[0]), ToByte(v[1]), ToByte(v[2])}; }
  std::string Name() const override { return "DeviceRGB"; }
};

class TDeviceCMYK final : public TPDFColorSpace {
 public:
  int Components() const override { return 4; }
  void InitialColor(double* v) const override {
    v[0] = v[1] = v[2] = 0;
    v[3] = 1;
  }
  TPDFColor ToRGB(const double* v) const override {
    return {ToByte(1 - std::min(1.0, v[0] + v[3])), ToByte(1 - std::min(1.0, v[1] + v[3])),
            ToByte(1 - std::min(1.0, v[2] + v[3]))};
  }
  std::string Name() const override { return "DeviceCMYK"; }
};

}  // namespace

void TPDFColorSpace::RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const {
  const int n = Components();
  double values[32] = {};
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < n && c < 32; ++c) values[c] = samples[i * n + c];
    const TPDFColor color = ToRGB(values);
    rgb[i * 3] = color.R;
    rgb[i * 3 + 1] = color.G;
    rgb[i * 3 + 2] = color.B;
  }
}

TPDFColorSpacePtr DeviceGraySpace() {
  static const auto space = std::make_shared<TDeviceGray>();
  return space;
}
TPDFColorSpacePtr DeviceRGBSpace() {
  static const auto space = std::make_shared<TDeviceRGB>();
  return space;
}
TPDFColorSpacePtr DeviceCMYKSpace() {
  static const auto space = std::make_shared<TDeviceCMYK>();
  return space;
}

TPDFColorSpacePtr MakeColorSpace(TPDFDocument& document, TPDFObject* spec, TPDFDictionary* resources,
                                 TPDFRenderReport* report) {
  TPDFObject* value = document.Resolve(spec);
  if (auto* name = As<TPDFName>(value)) {
    const std::string& n = name->Value();
    if (n == "DeviceGray" || n == "G") return DeviceGraySpace();
    if (n == "DeviceRGB" || n == "RGB") return DeviceRGBSpace();
    if (n == "DeviceCMYK" || n == "CMYK") return DeviceCMYKSpace();
    if (resources != nullptr) {
      if (auto* spaces = document.ResolveAs<TPDFDictionary>(resources->Lookup("ColorSpace"))) {
        TPDFObject* named = spaces->Lookup(n);
        if (named != nullptr && named != spec) return MakeColorSpace(document, named, nullptr, report);
      }
    }
    return nullptr;
  }
  if (report != nullptr && value != nullptr) report->Add(TPDFNotDrawnKind::Other, "colour space not supported");
  return nullptr;
}

}  // namespace leafcutter::engine::render
