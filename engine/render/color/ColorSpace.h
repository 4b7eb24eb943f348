// Colour spaces for rendering: a space turns component values into sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/document/Document.h"
#include "engine/render/base/RenderReport.h"
#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

class TPDFColorSpace {
 public:
  virtual ~TPDFColorSpace() = default;

  // Number of operands sc/scn take (0 for a coloured pattern space).
  virtual int Components() const = 0;
  // Values as the content gives them (gray 0..1, Lab L a b, an index, tints).
  virtual TPDFColor ToRGB(const double* values) const = 0;
  // The colour a cs/CS operator selects (black for the device spaces).
  virtual void InitialColor(double* values) const {
    for (int i = 0; i < Components(); ++i) values[i] = 0;
  }
  // Image rows: count pixels of Components() samples each, every sample
  // already mapped through the image's /Decode to the space's range, into
  // R G B byte triples. The default goes through ToRGB pixel by pixel;
  // spaces override it with tables or row conversions.
  virtual void RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const;
  // Default /Decode range of component i for images (0..1; Indexed 0..2^bpc-1,
  // Lab from /Range).
  virtual void DefaultDecode(int component, int bitsPerComponent, double& low, double& high) const {
    low = 0;
    high = 1;
  }
  virtual bool IsPattern() const { return false; }
  // For [/Pattern base]: the space of an uncoloured pattern's colour.
  virtual const TPDFColorSpace* PatternBase() const { return nullptr; }
  virtual bool IsIndexed() const { return false; }
  // A Separation named None (or a DeviceN of only None colorants): its
  // colours never mark the page.
  virtual bool PaintsNothing() const { return false; }
  // "DeviceRGB", "Indexed", ...
  virtual std::string Name() const = 0;
};

using TPDFColorSpacePtr = std::shared_ptr<const TPDFColorSpace>;

TPDFColorSpacePtr DeviceGraySpace();
TPDFColorSpacePtr DeviceRGBSpace();
TPDFColorSpacePtr DeviceCMYKSpace();

// The space a /ColorSpace value names: a name (DeviceGray, DeviceRGB,
// DeviceCMYK, Pattern, their inline-image abbreviations, or a key of the
// resources' /ColorSpace dictionary) or an array ([/ICCBased s], [/Indexed
// ...] and so on). Returns nullptr when the value names nothing usable; what
// went wrong goes into report when one is given.
TPDFColorSpacePtr MakeColorSpace(TPDFDocument& document, TPDFObject* spec, TPDFDictionary* resources,
                                 TPDFRenderReport* report = nullptr);

}  // namespace leafcutter::engine::render
