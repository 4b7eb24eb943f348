// Colour spaces: the device spaces, CIE-based spaces (CalGray, CalRGB, Lab,
// ICCBased through Little CMS), Indexed, Separation, DeviceN and Pattern, and
// the factory that reads them from PDF objects.
#include "engine/render/color/ColorSpace.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/document/NumberArrays.h"
#include "engine/render/color/ColorLimits.h"
#include "engine/render/color/PDFFunction.h"

namespace leafcutter::engine::render {
namespace {

// Turns PDF colour space values into objects that convert component values to 8-bit RGB.
// MakeColorSpace starts a TSpaceReader, which resolves the value, picks a family and calls itself
// for base and alternate spaces, so a finished space holds its inner spaces through shared
// pointers. Single colours go through ToRGB and image rows through RowToRGB. Spaces do not change
// after construction, except for the tint cache, which has its own mutex; ICC transforms are
// shared through a process-wide cache under another one. A failed read yields nullptr and, when a
// report is given, a message in it.
std::uint8_t ToByte(double v) {
  // The negated comparison also catches NaN, which becomes 0 and never reaches lround. Values in
  // between go to the nearest step: 0.5 gives 127.5, which lround takes up to 128.
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// ---- Device spaces -------------------------------------------------------

class TDeviceGray final : public TPDFColorSpace {
 public:
  // The name only affects Name(): CalGray uses this class under its own label with the same
  // conversion.
  explicit TDeviceGray(std::string name = "DeviceGray") : name_(std::move(name)) {}
  int Components() const override { return 1; }
  TPDFColor ToRGB(const double* v) const override {
    const auto g = ToByte(v[0]);
    return {g, g, g};
  }
  void RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const override {
    for (std::size_t i = 0; i < count; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = ToByte(samples[i]);
  }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

class TDeviceRGB final : public TPDFColorSpace {
 public:
  explicit TDeviceRGB(std::string name = "DeviceRGB") : name_(std::move(name)) {}
  int Components() const override { return 3; }
  TPDFColor ToRGB(const double* v) const override { return {ToByte(v[0]), ToByte(v[1]), ToByte(v[2])}; }
  // Samples and bytes both come three to a pixel in the same order, so one flat loop over 3 *
  // count values does the row.
  void RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const override {
    for (std::size_t i = 0; i < 3 * count; ++i) rgb[i] = ToByte(samples[i]);
  }
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

// CMYK to RGB as a multilinear polynomial in C, M, Y and K: a fit of a
// typical press profile that keeps pure inks and rich black plausible.
// Terms: 1 C M Y K CM CY CK MY MK YK CMY CMK CYK MYK CMYK.
constexpr double kCMYKTerms[3][16] = {
    {1, -1, -0.0745, 0, -0.8627, 0.2549, 0, 0.8627, 0.0039, 0.0784, -0.0275, 0.0275, -0.2588, 0.0275, 0.0157,
     -0.0471},
    {1, -0.3216, -1, -0.051, -0.8784, 0.5138, 0.0236, 0.2588, 0.1608, 0.8784, 0.0314, -0.1137, -0.451, 0.0117,
     -0.1412, 0.0784},
    {1, -0.0627, -0.451, -1, -0.8745, 0.0862, 0.5176, 0.0784, 0.451, 0.3255, 0.8745, -0.3176, -0.0941,
     -0.5333, -0.3255, 0.3255},
};

// Evaluates the polynomial once per output channel. The clamps come first because products of inks
// beyond 0 to 1 would grow quickly. Black ink alone (0, 0, 0, 1) leaves 1 - 0.8627 = 0.1373 for
// red, which is byte 35; the whole colour is (35, 31, 32), a dark gray and not pure 0.
TPDFColor ConvertCMYK(double c, double m, double y, double k) {
  c = std::clamp(c, 0.0, 1.0);
  m = std::clamp(m, 0.0, 1.0);
  y = std::clamp(y, 0.0, 1.0);
  k = std::clamp(k, 0.0, 1.0);
  // The order must match the columns of kCMYKTerms, since the loop below pairs the two arrays by
  // index. Changing one means changing the other.
  const double terms[16] = {1,     c,     m,     y,         k,         c * m,     c * y,     c * k,
                            m * y, m * k, y * k, c * m * y, c * m * k, c * y * k, m * y * k, c * m * y * k};
  double out[3];
  for (int ch = 0; ch < 3; ++ch) {
    double v = 0;
    for (int t = 0; t < 16; ++t) v += kCMYKTerms[ch][t] * terms[t];
    out[ch] = v;
  }
  return {ToByte(out[0]), ToByte(out[1]), ToByte(out[2])};
}

class TDeviceCMYK final : public TPDFColorSpace {
 public:
  int Components() const override { return 4; }
  // Black is full K with no other ink; four zeros would leave only the constant term 1 in each
  // channel, which is white.
  void InitialColor(double* v) const override {
    v[0] = v[1] = v[2] = 0;
    v[3] = 1;
  }
  TPDFColor ToRGB(const double* v) const override { return ConvertCMYK(v[0], v[1], v[2], v[3]); }
  void RowToRGB(const float* s, std::size_t count, std::uint8_t* rgb) const override {
    // Scans repeat colours a lot: remember the last pixel.
    float last[4] = {-1, -1, -1, -1};
    TPDFColor color;
    for (std::size_t i = 0; i < count; ++i, s += 4, rgb += 3) {
      if (s[0] != last[0] || s[1] != last[1] || s[2] != last[2] || s[3] != last[3]) {
        color = ConvertCMYK(s[0], s[1], s[2], s[3]);
        std::copy(s, s + 4, last);
      }
      rgb[0] = color.R;
      rgb[1] = color.G;
      rgb[2] = color.B;
    }
  }
  std::string Name() const override { return "DeviceCMYK"; }
};

// ---- Lab ------------------------------------------------------------------

class TLabSpace final : public TPDFColorSpace {
 public:
  // The white point is taken only when X and Z are positive and Y is exactly 1; otherwise the
  // default in white_ stays. The range needs four numbers, low and high for a and then for b; a
  // shorter one leaves -100 to 100 for both.
  TLabSpace(const std::vector<double>& white, const std::vector<double>& range) {
    if (white.size() >= 3 && white[0] > 0 && white[1] == 1 && white[2] > 0) {
      white_[0] = white[0];
      white_[1] = white[1];
      white_[2] = white[2];
    }
    if (range.size() >= 4) std::copy(range.begin(), range.begin() + 4, range_);
  }
  int Components() const override { return 3; }
  void InitialColor(double* v) const override {
    v[0] = 0;
    v[1] = std::clamp(0.0, range_[0], range_[1]);
    v[2] = std::clamp(0.0, range_[2], range_[3]);
  }
  TPDFColor ToRGB(const double* v) const override {
    const double L = std::clamp(v[0], 0.0, 100.0);
    // Taking the min and max of each pair keeps the bounds of std::clamp in order when a file
    // gives them reversed; clamping with low above high is undefined.
    const double a = std::clamp(v[1], std::min(range_[0], range_[1]), std::max(range_[0], range_[1]));
    const double b = std::clamp(v[2], std::min(range_[2], range_[3]), std::max(range_[2], range_[3]));
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Inverse of the Lab curve: a cube above the threshold and a straight line below it. The two
    // meet at 6/29, which is L = 8, where both give about 0.008856, so there is no jump in dark
    // colours.
    auto g = [](double t) { return t >= 6.0 / 29 ? t * t * t : (t - 4.0 / 29) * 108.0 / 841; };
    const double X = white_[0] * g(fx), Y = white_[1] * g(fy), Z = white_[2] * g(fz);
    // Goes from XYZ to linear RGB. With the default white, L = 50 and a = b = 0 give g(66/116) =
    // 0.1842, so all three channels come out near 0.184, and the curve below turns that into
    // 0.466, byte 119.
    const double lin[3] = {2.0416 * X - 0.565 * Y - 0.3447 * Z, -0.9692 * X + 1.876 * Y + 0.0416 * Z,
                           0.0134 * X - 0.1184 * Y + 1.0152 * Z};
    std::uint8_t out[3];
    for (int c = 0; c < 3; ++c) {
      const double l = lin[c];
      // The straight part also takes negative values, which colours outside the RGB gamut produce.
      // They stay negative and ToByte makes them 0, whereas pow with a fractional exponent would
      // give NaN.
      const double s = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      out[c] = ToByte(s);
    }
    return {out[0], out[1], out[2]};
  }
  // The bit depth plays no part, as the ends of the range are the same for each depth.
  // TIndexedSpace relies on this too when it unpacks lookup bytes over a Lab base: with the
  // default range, byte 0 of component 1 means -100 and byte 255 means 100.
  void DefaultDecode(int component, int, double& low, double& high) const override {
    if (component == 0) {
      low = 0;
      high = 100;
    } else {
      low = range_[component == 1 ? 0 : 2];
      high = range_[component == 1 ? 1 : 3];
    }
  }
  std::string Name() const override { return "Lab"; }

 private:
  double white_[3] = {0.9505, 1.0, 1.089};
  double range_[4] = {-100, 100, -100, 100};
};

// ---- ICCBased -------------------------------------------------------------

// One Little CMS transform from an embedded profile to sRGB bytes.
class TICCTransform {
 public:
  // Takes ownership of the transform. The destructor deletes it, so copying is disabled to keep
  // two objects from deleting the same handle. The colour space is kept because Convert has to
  // scale CMYK input.
  TICCTransform(cmsHTRANSFORM transform, cmsColorSpaceSignature space)
      : transform_(transform), space_(space) {}
  ~TICCTransform() { cmsDeleteTransform(transform_); }
  TICCTransform(const TICCTransform&) = delete;
  TICCTransform& operator=(const TICCTransform&) = delete;

  // count pixels of n floats each, in PDF ranges, to RGB bytes.
  void Convert(const float* samples, int n, std::size_t count, std::uint8_t* rgb) const {
    if (space_ == cmsSigCmykData) {
      // Little CMS takes floating-point CMYK in percent.
      std::vector<float> scaled(samples, samples + count * n);
      for (float& v : scaled) v *= 100.0f;
      cmsDoTransform(transform_, scaled.data(), rgb, static_cast<cmsUInt32Number>(count));
    } else {
      cmsDoTransform(transform_, samples, rgb, static_cast<cmsUInt32Number>(count));
    }
  }

 private:
  cmsHTRANSFORM transform_;
  cmsColorSpaceSignature space_;
};

// Profiles repeat from image to image (every page of a scan carries the same
// one); transforms are kept by profile bytes, a few at a time.
std::shared_ptr<const TICCTransform> TransformFor(const std::string& profileBytes, int n) {
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::shared_ptr<const TICCTransform>>> cache;
  constexpr std::size_t kCached = 8;
  {
    // The lock covers only the search, and is taken again to add an entry; opening the profile and
    // building the transform run outside it. Two threads that miss on the same profile may
    // therefore both build and add one, which uses up a second slot.
    std::lock_guard lock(mutex);
    for (auto& entry : cache)
      if (entry.first == profileBytes) return entry.second;
  }
  cmsHPROFILE profile =
      cmsOpenProfileFromMem(profileBytes.data(), static_cast<cmsUInt32Number>(profileBytes.size()));
  if (profile == nullptr) return nullptr;
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  // Stays 0 when the profile's colour space and n do not form one of the pairs below. No transform
  // is made then, and the nullptr result sends TICCSpace to its alternate.
  cmsUInt32Number format = 0;
  if (space == cmsSigGrayData && n == 1)
    format = TYPE_GRAY_FLT;
  else if (space == cmsSigRgbData && n == 3)
    format = TYPE_RGB_FLT;
  else if (space == cmsSigCmykData && n == 4)
    format = TYPE_CMYK_FLT;
  else if (space == cmsSigLabData && n == 3)
    format = TYPE_Lab_FLT;
  std::shared_ptr<const TICCTransform> result;
  if (format != 0) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The transform is shared between spaces and possibly threads, so it is made without the
    // one-pixel cache of Little CMS. Both profile handles can be closed right after this, since
    // the transform does not need them any more.
    cmsHTRANSFORM transform =
        cmsCreateTransform(profile, format, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(srgb);
    if (transform != nullptr) result = std::make_shared<TICCTransform>(transform, space);
  }
  cmsCloseProfile(profile);
  if (result != nullptr) {
    std::lock_guard lock(mutex);
    // The entry added first goes first; a hit does not make an entry stay longer. Dropping one
    // does not destroy a transform in use, because each TICCSpace holds its own shared pointer.
    // Failures are not stored, so an unusable profile is opened again the next time it is read.
    if (cache.size() >= kCached) cache.erase(cache.begin());
    cache.emplace_back(profileBytes, result);
  }
  return result;
}

class TICCSpace final : public TPDFColorSpace {
 public:
  // The transform may be null, and the alternate then does the conversion. The alternate must be
  // set in either case, because DefaultDecode turns to it for components without a Range pair;
  // ReadICC sees to that and to its having n components.
  TICCSpace(int n, std::shared_ptr<const TICCTransform> transform, TPDFColorSpacePtr alternate,
            std::vector<double> range)
      : n_(n), transform_(std::move(transform)), alternate_(std::move(alternate)), range_(std::move(range)) {}
  int Components() const override { return n_; }
  // With four components the last one is treated as black ink and starts at 1, as in TDeviceCMYK.
  void InitialColor(double* v) const override {
    for (int i = 0; i < n_; ++i) v[i] = 0;
    if (n_ == 4) v[3] = 1;
  }
  TPDFColor ToRGB(const double* v) const override {
    if (transform_ == nullptr) return alternate_->ToRGB(v);
    float in[4];
    for (int i = 0; i < n_; ++i) in[i] = static_cast<float>(v[i]);
    std::uint8_t rgb[3];
    transform_->Convert(in, n_, 1, rgb);
    return {rgb[0], rgb[1], rgb[2]};
  }
  void RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const override {
    if (transform_ == nullptr) return alternate_->RowToRGB(samples, count, rgb);
    transform_->Convert(samples, n_, count, rgb);
  }
  void DefaultDecode(int component, int bits, double& low, double& high) const override {
    // Component i uses entries 2i and 2i + 1, so component 2 needs a Range of at least six
    // numbers. A shorter Range still serves the components it covers.
    if (static_cast<std::size_t>(2 * component + 1) < range_.size()) {
      low = range_[2 * component];
      high = range_[2 * component + 1];
    } else {
      alternate_->DefaultDecode(component, bits, low, high);
    }
  }
  std::string Name() const override { return "ICCBased"; }

 private:
  int n_;
  std::shared_ptr<const TICCTransform> transform_;
  TPDFColorSpacePtr alternate_;
  std::vector<double> range_;
};

// ---- Indexed --------------------------------------------------------------

class TIndexedSpace final : public TPDFColorSpace {
 public:
  // Converts the whole table once, so that drawing only copies palette entries. The lookup data
  // holds n bytes for each entry, and each byte is spread from 0..255 over the base space's own
  // range. The hival must not be negative, which ReadIndexed ensures by clamping it.
  TIndexedSpace(TPDFColorSpacePtr base, int hival, const std::string& lookup) : base_(std::move(base)) {
    const int n = base_->Components();
    palette_.resize(static_cast<std::size_t>(hival) + 1);
    double ranges[2 * kMaxColorComponents];
    for (int c = 0; c < n; ++c) base_->DefaultDecode(c, 8, ranges[2 * c], ranges[2 * c + 1]);
    for (int i = 0; i <= hival; ++i) {
      double v[kMaxColorComponents];
      for (int c = 0; c < n; ++c) {
        // Entries follow one another without padding: over an RGB base, entry 2 starts at byte 6.
        const std::size_t at = static_cast<std::size_t>(i) * n + c;
        // A short lookup table reads as zero bytes.
        const double byte = at < lookup.size() ? static_cast<std::uint8_t>(lookup[at]) : 0;
        v[c] = ranges[2 * c] + byte * (ranges[2 * c + 1] - ranges[2 * c]) / 255.0;
      }
      palette_[i] = base_->ToRGB(v);
    }
  }
  int Components() const override { return 1; }
  TPDFColor ToRGB(const double* v) const override { return palette_[IndexOf(v[0])]; }
  void RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const override {
    for (std::size_t i = 0; i < count; ++i) {
      const TPDFColor& c = palette_[IndexOf(samples[i])];
      rgb[3 * i] = c.R;
      rgb[3 * i + 1] = c.G;
      rgb[3 * i + 2] = c.B;
    }
  }
  // The range equals the sample values themselves, 0 to 15 for 4 bits, so default decoding leaves
  // an index unchanged. Clamping bits keeps the shift within the width of unsigned.
  void DefaultDecode(int, int bits, double& low, double& high) const override {
    low = 0;
    high = static_cast<double>((1u << std::clamp(bits, 1, 16)) - 1);
  }
  bool IsIndexed() const override { return true; }
  bool PaintsNothing() const override { return base_->PaintsNothing(); }
  std::string Name() const override { return "Indexed"; }

 private:
  // Indices beyond hival take the last entry.
  std::size_t IndexOf(double v) const {
    // NaN and negative values take entry 0. Others go to the nearest index, so 2.5 gives 3. The
    // comparison with the last entry is made in double, before the cast, because converting a huge
    // double to size_t is undefined.
    if (!(v > 0)) return 0;
    const double r = std::floor(v + 0.5);
    return r >= static_cast<double>(palette_.size() - 1) ? palette_.size() - 1 : static_cast<std::size_t>(r);
  }
  TPDFColorSpacePtr base_;
  std::vector<TPDFColor> palette_;
};

// ---- Separation and DeviceN -------------------------------------------

// Tints through a tint transform into an alternate space.
class TTintSpace final : public TPDFColorSpace {
 public:
  enum class Kind { Separation, DeviceN };
  // The tint function may be null, which Evaluate answers with black, but the alternate may not.
  // The all flag suits one component only, since ToRGB then reads just v[0]; ReadTint sets it for
  // Separation alone.
  TTintSpace(Kind kind, int n, TPDFColorSpacePtr alternate, TPDFFunctionPtr tint, bool all, bool none)
      : kind_(kind),
        n_(n),
        alternate_(std::move(alternate)),
        tint_(std::move(tint)),
        all_(all),
        none_(none) {}
  int Components() const override { return n_; }
  // A tint of 1 is full colorant, so a newly selected space paints at full strength and not as
  // bare paper.
  void InitialColor(double* v) const override {
    for (int i = 0; i < n_; ++i) v[i] = 1;
  }
  TPDFColor ToRGB(const double* v) const override {
    // The All colorant bypasses the tint transform and darkens evenly: tint 1 is black, 0 is
    // white, and 0.25 gives 0.75 * 255 = 191.25, byte 191.
    if (all_) {
      const auto g = ToByte(1 - v[0]);
      return {g, g, g};
    }
    if (n_ == 1 && kind_ == Kind::DeviceN) {
      // The lock is released before Evaluate runs. Two threads may work out the same tint at once;
      // emplace then keeps the entry that came first, and both have the same colour.
      std::lock_guard lock(cacheMutex_);
      const auto hit = cache_.find(v[0]);
      if (hit != cache_.end()) return hit->second;
    }
    TPDFColor color = Evaluate(v);
    if (n_ == 1 && kind_ == Kind::DeviceN) {
      std::lock_guard lock(cacheMutex_);
      // A full cache is emptied as a whole, which bounds its size without tracking which entries
      // are in use.
      if (cache_.size() >= kMaxDeviceNCacheEntries) cache_.clear();
      cache_.emplace(v[0], color);
    }
    return color;
  }
  void RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const override {
    double values[kMaxColorComponents] = {};
    bool have = false;
    TPDFColor color;
    for (std::size_t i = 0; i < count; ++i, samples += n_, rgb += 3) {
      // The first pixel is converted even if it equals the zeros in values, because have is still
      // false. The loop keeps copying after it finds a difference: stopping early would leave
      // values with parts of two pixels, wrong both for ToRGB and for the next comparison.
      bool same = have;
      for (int c = 0; c < n_; ++c) {
        if (values[c] != samples[c]) same = false;
        values[c] = samples[c];
      }
      if (!same) color = ToRGB(values);
      have = true;
      rgb[0] = color.R;
      rgb[1] = color.G;
      rgb[2] = color.B;
    }
  }
  bool PaintsNothing() const override { return none_; }
  std::string Name() const override { return kind_ == Kind::Separation ? "Separation" : "DeviceN"; }

 private:
  TPDFColor Evaluate(const double* v) const {
    // Without a usable tint transform the colour is black.
    if (tint_ == nullptr || tint_->InputCount() != n_ || tint_->OutputCount() < alternate_->Components())
      return {};
    // Sized for the largest number of outputs a function may have, since the check above lets
    // through functions with more outputs than the alternate has components. The extra ones are
    // ignored.
    double out[kMaxColorComponents] = {};
    tint_->Evaluate(v, out);
    return alternate_->ToRGB(out);
  }
  Kind kind_;
  int n_;
  TPDFColorSpacePtr alternate_;
  TPDFFunctionPtr tint_;
  bool all_;
  bool none_;
  // ToRGB is const and one space may serve several threads, so the cache is mutable and touched
  // only under this mutex.
  mutable std::mutex cacheMutex_;
  mutable std::unordered_map<double, TPDFColor> cache_;
};

// ---- Pattern --------------------------------------------------------------

class TPatternSpace final : public TPDFColorSpace {
 public:
  explicit TPatternSpace(TPDFColorSpacePtr base) : base_(std::move(base)) {}
  // Without a base there are no operands, and ToRGB then returns a default colour without reading
  // v.
  int Components() const override { return base_ != nullptr ? base_->Components() : 0; }
  TPDFColor ToRGB(const double* v) const override { return base_ != nullptr ? base_->ToRGB(v) : TPDFColor{}; }
  bool IsPattern() const override { return true; }
  const TPDFColorSpace* PatternBase() const override { return base_.get(); }
  std::string Name() const override { return "Pattern"; }

 private:
  TPDFColorSpacePtr base_;
};

// ---- Reading ----------------------------------------------------------

std::vector<double> Numbers(TPDFDocument& document, TPDFObject* value) {
  return ReadNumberArray(document, value, TNonNumber::ReadAsZero);
}

// Reads one colour space value. The resources and the report may both be null. The depth passed
// along grows by one with each nested space or function, which ends the recursion for a space
// whose base refers back to itself.
class TSpaceReader {
 public:
  TSpaceReader(TPDFDocument& document, TPDFDictionary* resources, TPDFRenderReport* report)
      : document_(document), resources_(resources), report_(report) {}

  TPDFColorSpacePtr Read(TPDFObject* spec, int depth) {
    if (depth > kMaxColorNesting) return Fail("colour spaces nested too deeply");
    TPDFObject* value = document_.Resolve(spec);
    if (auto* name = As<TPDFName>(value)) return ReadName(name->Value(), depth);
    auto* array = As<TPDFArray>(value);
    if (array == nullptr || array->Count() == 0) return Fail("colour space not usable");
    auto* family = document_.ResolveAs<TPDFName>(array->Item(0));
    if (family == nullptr) return Fail("colour space not usable");
    const std::string& f = family->Value();
    auto item = [&](std::ptrdiff_t i) { return array->Item(i); };
    // An array such as [/DeviceRGB] means the same as the bare name. The depth stays as it is,
    // because nothing is nested.
    if (f == "DeviceGray" || f == "G" || f == "DeviceRGB" || f == "RGB" || f == "DeviceCMYK" || f == "CMYK")
      return ReadName(f, depth);
    if (f == "Pattern") {
      if (array->Count() < 2) return std::make_shared<TPatternSpace>(nullptr);
      auto base = Read(item(1), depth + 1);
      // A base that could not be read has already reported its own reason, so one bad inner space
      // can leave a message for each level around it.
      if (base == nullptr || base->IsPattern()) return Fail("pattern base space not usable");
      return std::make_shared<TPatternSpace>(std::move(base));
    }
    // Calibrated spaces are drawn as their device counterparts.
    if (f == "CalGray") return std::make_shared<TDeviceGray>("CalGray");
    if (f == "CalRGB") return std::make_shared<TDeviceRGB>("CalRGB");
    if (f == "Lab") {
      auto* dict = document_.ResolveAs<TPDFDictionary>(item(1));
      return std::make_shared<TLabSpace>(Numbers(document_, dict ? dict->Lookup("WhitePoint") : nullptr),
                                         Numbers(document_, dict ? dict->Lookup("Range") : nullptr));
    }
    if (f == "ICCBased") return ReadICC(document_.ResolveAs<TPDFStream>(item(1)), depth);
    if (f == "Indexed" || f == "I") return ReadIndexed(*array, depth);
    if (f == "Separation") return ReadTint(*array, TTintSpace::Kind::Separation, depth);
    if (f == "DeviceN") return ReadTint(*array, TTintSpace::Kind::DeviceN, depth);
    return Fail("colour space " + f + " not supported");
  }

 private:
  // Returns nullptr so that a caller can report and give up in a single return statement.
  TPDFColorSpacePtr Fail(std::string what) {
    if (report_ != nullptr) report_->Add(TPDFNotDrawnKind::Other, std::move(what));
    return nullptr;
  }

  TPDFColorSpacePtr ReadName(const std::string& n, int depth) {
    // The built-in names are tested before the resources, so a resource entry called DeviceRGB is
    // not reached from here.
    if (n == "DeviceGray" || n == "G") return DeviceGraySpace();
    if (n == "DeviceRGB" || n == "RGB") return DeviceRGBSpace();
    if (n == "DeviceCMYK" || n == "CMYK") return DeviceCMYKSpace();
    if (n == "Pattern") return std::make_shared<TPatternSpace>(nullptr);
    if (resources_ != nullptr) {
      if (auto* spaces = document_.ResolveAs<TPDFDictionary>(resources_->Lookup("ColorSpace"))) {
        if (TPDFObject* named = spaces->Lookup(n)) {
          // Names inside a resource entry are the device names; a reader
          // without resources also keeps an entry from naming itself.
          TSpaceReader inner(document_, nullptr, report_);
          return inner.Read(named, depth + 1);
        }
      }
    }
    return Fail("colour space " + n + " not found");
  }

  // The steps depend on each other: the alternate may supply n, n then decides whether the
  // alternate fits, and the final n selects the transform. A file without a usable profile still
  // gets a space, drawn through the alternate.
  TPDFColorSpacePtr ReadICC(TPDFStream* stream, int depth) {
    if (stream == nullptr) return Fail("ICC colour space without profile");
    TPDFDictionary& dict = *stream->Dictionary();
    int n = static_cast<int>(dict.GetInteger("N", 0));
    TPDFColorSpacePtr alternate;
    if (TPDFObject* alt = dict.Lookup("Alternate")) {
      alternate = Read(alt, depth + 1);
      // These two cannot stand in for a profile's components. Dropping them is no failure, since a
      // device space chosen by n can take their place.
      if (alternate != nullptr && (alternate->IsPattern() || alternate->IsIndexed())) alternate = nullptr;
    }
    // An unusable /N is replaced by the alternate's count: /N 0 with DeviceCMYK as the alternate
    // gives 4. Without an alternate, the branches below refuse the space.
    if (n != 1 && n != 3 && n != 4 && alternate != nullptr) n = alternate->Components();
    // An alternate that disagrees with n would read the wrong number of components, so the device
    // space for n replaces it.
    if (alternate == nullptr || alternate->Components() != n) {
      if (n == 1)
        alternate = DeviceGraySpace();
      else if (n == 3)
        alternate = DeviceRGBSpace();
      else if (n == 4)
        alternate = DeviceCMYKSpace();
      else
        return Fail("ICC colour space with an unusable /N");
    }
    std::shared_ptr<const TICCTransform> transform;
    const std::string profile = stream->Decode();
    if (!profile.empty() && profile.size() <= kMaxICCProfileBytes) transform = TransformFor(profile, n);
    return std::make_shared<TICCSpace>(n, std::move(transform), std::move(alternate),
                                       Numbers(document_, dict.Lookup("Range")));
  }

  TPDFColorSpacePtr ReadIndexed(TPDFArray& array, int depth) {
    if (array.Count() < 4) return Fail("Indexed colour space incomplete");
    auto base = Read(array.Item(1), depth + 1);
    if (base == nullptr || base->IsPattern() || base->IsIndexed() || base->Components() < 1)
      return Fail("Indexed base space not usable");
    auto* hival = document_.ResolveAs<TPDFNumeric>(array.Item(2));
    if (hival == nullptr) return Fail("Indexed colour space without hival");
    // A hival of 300 becomes 255 and -1 becomes 0, so the palette has between 1 and 256 entries.
    const int high = static_cast<int>(std::clamp<std::int64_t>(hival->AsInteger(), 0, 255));
    std::string lookup;
    TPDFObject* table = document_.Resolve(array.Item(3));
    if (auto* s = As<TPDFString>(table))
      lookup = s->Value();
    else if (auto* st = As<TPDFStream>(table))
      lookup = st->Decode();
    else
      return Fail("Indexed colour space without lookup");
    return std::make_shared<TIndexedSpace>(std::move(base), high, lookup);
  }

  TPDFColorSpacePtr ReadTint(TPDFArray& array, TTintSpace::Kind kind, int depth) {
    if (array.Count() < 4) return Fail("tint colour space incomplete");
    int n = 1;
    bool all = false, none = false;
    TPDFObject* names = document_.Resolve(array.Item(1));
    if (kind == TTintSpace::Kind::Separation) {
      auto* name = As<TPDFName>(names);
      all = name != nullptr && name->Value() == "All";
      none = name != nullptr && name->Value() == "None";
    } else {
      auto* list = As<TPDFArray>(names);
      if (list == nullptr || list->Count() == 0 ||
          list->Count() > static_cast<std::size_t>(kMaxColorComponents))
        return Fail("DeviceN colour space with unusable names");
      n = static_cast<int>(list->Count());
      // Starts true and is cleared by the first item that is not None, so [/None /None] paints
      // nothing while [/None /Cyan] paints. An item that is not a name clears it as well.
      none = true;
      for (std::size_t i = 0; i < list->Count(); ++i) {
        auto* name = document_.ResolveAs<TPDFName>(list->Item(static_cast<std::ptrdiff_t>(i)));
        if (name == nullptr || name->Value() != "None") none = false;
      }
    }
    // The alternate is required even for All and None, which do not convert through it; without a
    // usable one the space is refused.
    auto alternate = Read(array.Item(2), depth + 1);
    if (alternate == nullptr || alternate->IsPattern() || alternate->IsIndexed())
      return Fail("tint colour space without a usable alternate");
    // A function that cannot be read is no reason to refuse the space: it is built with a null
    // tint and keeps its component count.
    auto tint = CreateFunction(document_, array.Item(3), depth + 1);
    return std::make_shared<TTintSpace>(kind, n, std::move(alternate), std::move(tint), all, none);
  }

  TPDFDocument& document_;
  TPDFDictionary* resources_;
  TPDFRenderReport* report_;
};

}  // namespace

// Serves the spaces without a row conversion of their own, in this code Lab and Pattern. The clamp
// keeps values within bounds, and its zeros give ToRGB a valid array even when there are no
// components.
void TPDFColorSpace::RowToRGB(const float* samples, std::size_t count, std::uint8_t* rgb) const {
  const int n = std::clamp(Components(), 0, kMaxColorComponents);
  double values[kMaxColorComponents] = {};
  for (std::size_t i = 0; i < count; ++i) {
    for (int c = 0; c < n; ++c) values[c] = samples[i * n + c];
    const TPDFColor color = ToRGB(values);
    rgb[i * 3] = color.R;
    rgb[i * 3 + 1] = color.G;
    rgb[i * 3 + 2] = color.B;
  }
}

// One instance serves the whole process. It is made on the first call, and C++ guarantees that
// concurrent first calls create it only once. The RGB and CMYK functions below work the same way.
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

// A null value gives nullptr without a message. Without resources, only the device names and
// Pattern can be read by name. The space returned does not refer to the report or the resources.
TPDFColorSpacePtr MakeColorSpace(TPDFDocument& document, TPDFObject* spec, TPDFDictionary* resources,
                                 TPDFRenderReport* report) {
  if (spec == nullptr) return nullptr;
  TSpaceReader reader(document, resources, report);
  return reader.Read(spec, 0);
}

}  // namespace leafcutter::engine::render
