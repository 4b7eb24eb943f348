// Colour spaces: device conversions, CIE-based and ICC spaces, Indexed,
// Separation, DeviceN and the factory's handling of names and bad input.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "engine/render/color/ColorSpace.h"
#include "tests/color/ColorTestSupport.h"

using namespace leafcutter::engine;
using namespace leafcutter::engine::render;
using leafcutter::testing::ObjectMaker;

namespace {

// Checks colour spaces by building PDF objects, passing them to MakeColorSpace and comparing the
// converted colours as text. Rgb writes a colour as decimal "R,G,B", so a single comparison covers
// all three channels and a failure prints readable values. Convert supplies the component values.
// The tests start with the device spaces and go on to the spaces built on top of them, so several
// later expectations repeat device results, such as "35,31,32" for full CMYK black.
std::string Rgb(TPDFColor c) {
  return std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B);
}

// ToRGB receives a bare pointer with no count, so the caller must list at least as many values as
// the space has components: four for DeviceCMYK, one for Indexed.
TPDFColor Convert(const TPDFColorSpacePtr& space, std::vector<double> values) {
  return space->ToRGB(values.data());
}

// The corners of the CMYK cube tell this conversion from the simple complement formula: K = 1
// alone gives 35,31,32 rather than 0,0,0, and pure cyan gives 0,173,239 rather than 0,255,255.
TEST(DeviceSpaces, CMYKFollowsThePolynomialConversion) {
  const struct {
    std::vector<double> CMYK;
    const char* RGB;
  } cases[] = {
      {{0, 0, 0, 0}, "255,255,255"}, {{0, 0, 0, 1}, "35,31,32"},  {{1, 0, 0, 0}, "0,173,239"},
      {{0, 1, 0, 0}, "236,0,140"},   {{0, 0, 1, 0}, "255,242,0"}, {{1, 1, 1, 1}, "0,0,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rgb(Convert(DeviceCMYKSpace(), c.CMYK)), c.RGB);
}

TEST(DeviceSpaces, RowConversionMatchesSingleColours) {
  // Every space's row path must agree with its colour path.
  ObjectMaker maker;
  // The list mixes one, three and four components, a space with signed components, a table lookup
  // and a tint transform.
  const char* specs[] = {"/DeviceGray",
                         "/DeviceRGB",
                         "/DeviceCMYK",
                         "[/Lab << /WhitePoint [0.9505 1 1.089] >>]",
                         "[/Indexed /DeviceRGB 2 <ff000000ff000000ff>]",
                         "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                         "/C1 [0 1 0.5 0] /N 1 >>]"};
  for (const char* spec : specs) {
    auto space = MakeColorSpace(maker.Document(), maker.Parse(spec), nullptr);
    ASSERT_NE(space, nullptr) << spec;
    const int n = space->Components();
    std::vector<float> row;
    // Five pixels are spread over each component's decode range. The step (i * 37 + c * 11) % 100
    // is at most 99, so dividing by 99 stays within low to high. For c = 0 the steps are 0, 37,
    // 74, 11 and 48.
    for (int i = 0; i < 5; ++i)
      for (int c = 0; c < n; ++c) {
        double low, high;
        // The range has to come from the space, since 0 to 1 would barely exercise Lab or Indexed.
        // For Indexed it follows the bit depth and not the table size, so some samples lie past
        // the last entry.
        space->DefaultDecode(c, 8, low, high);
        row.push_back(static_cast<float>(low + (high - low) * ((i * 37 + c * 11) % 100) / 99.0));
      }
    // Five pixels of three bytes each.
    std::vector<std::uint8_t> rgb(15);
    space->RowToRGB(row.data(), 5, rgb.data());
    for (int i = 0; i < 5; ++i) {
      // The values are read back from the float row and not computed again in double, so both
      // paths start from identical numbers and a rounding difference cannot pass for a conversion
      // difference.
      std::vector<double> values(row.begin() + i * n, row.begin() + (i + 1) * n);
      const TPDFColor c = space->ToRGB(values.data());
      EXPECT_EQ(Rgb({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}), Rgb(c)) << spec << " pixel " << i;
    }
  }
}

TEST(CIESpaces, LabEndsAndCalibratedSpacesAsDevice) {
  ObjectMaker maker;
  auto lab =
      MakeColorSpace(maker.Document(), maker.Parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]"), nullptr);
  ASSERT_NE(lab, nullptr);
  // Lightness runs from 0 to 100, and with both colour axes at zero its ends must give exact white
  // and black.
  EXPECT_EQ(Rgb(Convert(lab, {100, 0, 0})), "255,255,255");
  EXPECT_EQ(Rgb(Convert(lab, {0, 0, 0})), "0,0,0");
  // A saturated red: red channel high, the others low.
  const TPDFColor red = Convert(lab, {54, 80, 67});
  EXPECT_GT(red.R, 200);
  EXPECT_LT(red.G, 40);
  // Component 1 is the first colour axis. This dictionary has no /Range, so the limit of -100 is
  // the default.
  double low, high;
  lab->DefaultDecode(1, 8, low, high);
  EXPECT_EQ(low, -100);
  auto ranged = MakeColorSpace(
      maker.Document(), maker.Parse("[/Lab << /WhitePoint [0.9505 1 1.089] /Range [-20 20 -30 30] >>]"),
      nullptr);
  // /Range holds two pairs, one for each colour axis, and component 0 is lightness. Component 2
  // therefore takes the second pair, -30 to 30.
  ranged->DefaultDecode(2, 8, low, high);
  EXPECT_EQ(high, 30);

  auto calRGB =
      MakeColorSpace(maker.Document(), maker.Parse("[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]"), nullptr);
  ASSERT_NE(calRGB, nullptr);
  EXPECT_EQ(calRGB->Components(), 3);
  // The values scale straight to bytes: 0.5 * 255 = 127.5, which rounds to 128. Treating 0.5 as
  // linear light and encoding it for sRGB would give about 188 instead.
  EXPECT_EQ(Rgb(Convert(calRGB, {1, 0.5, 0})), "255,128,0");
  auto calGray =
      MakeColorSpace(maker.Document(), maker.Parse("[/CalGray << /WhitePoint [0.9505 1 1.089] >>]"), nullptr);
  ASSERT_NE(calGray, nullptr);
  EXPECT_EQ(Rgb(Convert(calGray, {0.5})), "128,128,128");
}

// An ICC profile made by Little CMS: RGB with Adobe RGB (1998) primaries and
// gamma 2.2, clearly different from sRGB in its greens.
std::string WideGamutProfile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  // One curve object fills all three channel slots, so it is freed once, after the profile has
  // been saved and closed.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // With a null buffer Little CMS only reports the size needed. The second call then writes into a
  // string of exactly that length.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);
  return bytes;
}

TEST(ICCSpaces, ProfileConvertsAndFallsBackToTheAlternate) {
  ObjectMaker maker;
  auto* stream = maker.Stream("<< /N 3 >>", WideGamutProfile());
  // The array is put together object by object because its second element is a stream that already
  // exists and cannot be spelled out in parsed text.
  TPDFArray* spec = maker.Document().ObjectPool().NewArray();
  spec->Add(maker.Document().ObjectPool().NewName("ICCBased"));
  spec->Add(stream);
  auto icc = MakeColorSpace(maker.Document(), spec, nullptr);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(icc->Name(), "ICCBased");
  EXPECT_EQ(icc->Components(), 3);
  // White stays white; a wide-gamut green lies outside sRGB and clips to a
  // pure green; mid grey stays neutral.
  const TPDFColor white = Convert(icc, {1, 1, 1});
  // The small tolerance leaves room for rounding in the profile conversion, which need not land on
  // exactly 255.
  EXPECT_GE(white.R, 253);
  EXPECT_GE(white.B, 253);
  const TPDFColor green = Convert(icc, {0, 1, 0});
  EXPECT_LT(green.R, 10);
  EXPECT_GT(green.G, 240);
  const TPDFColor grey = Convert(icc, {0.5, 0.5, 0.5});
  // Only neutrality is checked, that is, nearly equal channels. The grey level itself depends on
  // the two tone curves and is left open.
  EXPECT_NEAR(grey.R, grey.G, 2);
  EXPECT_NEAR(grey.G, grey.B, 2);

  // Unusable profile data: the /Alternate space, else the space by /N.
  const struct {
    const char* Dict;
    const char* Name;
    const char* Colour;
  } fallbacks[] = {
      {"<< /N 4 >>", "ICCBased", "35,31,32"},
      {"<< /N 1 /Alternate /DeviceGray >>", "ICCBased", "0,0,0"},
      {"<< /Alternate /DeviceRGB >>", "ICCBased", "0,0,0"},
  };
  // Each initial colour shows which space took over. With /N 4 it is CMYK black, 35,31,32, while
  // the gray and RGB alternates start at 0,0,0. The third dictionary has no /N, so the component
  // count has to come from the alternate.
  for (const auto& f : fallbacks) {
    auto* broken = maker.Stream(f.Dict, "not a profile");
    TPDFArray* s = maker.Document().ObjectPool().NewArray();
    s->Add(maker.Document().ObjectPool().NewName("ICCBased"));
    s->Add(broken);
    auto space = MakeColorSpace(maker.Document(), s, nullptr);
    ASSERT_NE(space, nullptr) << f.Dict;
    // The buffer must be sized from Components() first, because InitialColor gets only a pointer
    // to fill.
    std::vector<double> initial(space->Components());
    space->InitialColor(initial.data());
    EXPECT_EQ(Rgb(space->ToRGB(initial.data())), f.Colour) << f.Dict;
  }
  // With no usable profile, no /N and no /Alternate, nothing tells the number of components, so
  // the space is refused.
  auto* noN = maker.Stream("<< >>", "junk");
  TPDFArray* s = maker.Document().ObjectPool().NewArray();
  s->Add(maker.Document().ObjectPool().NewName("ICCBased"));
  s->Add(noN);
  EXPECT_EQ(MakeColorSpace(maker.Document(), s, nullptr), nullptr);
}

TEST(IndexedSpaces, LookupFromStringOrStreamOverAnyBase) {
  ObjectMaker maker;
  // The highest index is 1, so the table holds two entries of three bytes, one byte for each base
  // component.
  auto rgb = MakeColorSpace(maker.Document(), maker.Parse("[/Indexed /DeviceRGB 1 <ff000000ff00>]"), nullptr);
  ASSERT_NE(rgb, nullptr);
  EXPECT_TRUE(rgb->IsIndexed());
  EXPECT_EQ(Rgb(Convert(rgb, {0})), "255,0,0");
  EXPECT_EQ(Rgb(Convert(rgb, {1})), "0,255,0");
  EXPECT_EQ(Rgb(Convert(rgb, {7})), "0,255,0");  // beyond hival: the last entry
  double low, high;
  // Four-bit samples decode to 0 through 2^4 - 1 = 15, so a sample is used directly as an index,
  // even though this table ends at 1.
  rgb->DefaultDecode(0, 4, low, high);
  EXPECT_EQ(high, 15);

  // /I and /G are the short names that inline images use. Index 1 picks the second byte, hex 80,
  // which is 128.
  auto grey = MakeColorSpace(maker.Document(), maker.Parse("[/I /G 1 <4080>]"), nullptr);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(Rgb(Convert(grey, {1})), "128,128,128");

  auto cmyk = MakeColorSpace(maker.Document(), maker.Parse("[/Indexed /DeviceCMYK 0 <000000ff>]"), nullptr);
  EXPECT_EQ(Rgb(Convert(cmyk, {0})), "35,31,32");

  // The explicit length keeps the zero bytes. Built from the literal alone, the string would end
  // at the first of them and be empty.
  auto* lookup = maker.Stream("<< >>", std::string("\x00\x00\xff", 3));
  TPDFArray* spec = maker.Document().ObjectPool().NewArray();
  spec->Add(maker.Document().ObjectPool().NewName("Indexed"));
  spec->Add(maker.Document().ObjectPool().NewName("DeviceRGB"));
  spec->Add(maker.Document().ObjectPool().NewNumeric(0));
  spec->Add(lookup);
  auto fromStream = MakeColorSpace(maker.Document(), spec, nullptr);
  ASSERT_NE(fromStream, nullptr);
  EXPECT_EQ(Rgb(Convert(fromStream, {0})), "0,0,255");

  // A short table reads as zero bytes; bad entries are refused.
  auto shortTable =
      MakeColorSpace(maker.Document(), maker.Parse("[/Indexed /DeviceRGB 3 <ffffff>]"), nullptr);
  // Index 2 is within the declared range, but its bytes would start at offset 6 of a three-byte
  // table. They count as zero, which is black in RGB.
  EXPECT_EQ(Rgb(Convert(shortTable, {2})), "0,0,0");
  // Refused in turn: a missing index limit and table, a Pattern base, a limit that is not a
  // number, and a base that is itself Indexed.
  for (const char* bad :
       {"[/Indexed /DeviceRGB]", "[/Indexed /Pattern 1 <00>]", "[/Indexed /DeviceRGB /x <00>]",
        "[/Indexed [/Indexed /DeviceRGB 0 <000000>] 0 <00>]"})
    EXPECT_EQ(MakeColorSpace(maker.Document(), maker.Parse(bad), nullptr), nullptr) << bad;
}

TEST(TintSpaces, SeparationAndDeviceNThroughTheirTintTransforms) {
  ObjectMaker maker;
  // The program computes 1 - t: the stack goes from t to t 1, exch makes it 1 t, and sub leaves
  // the difference. Tint 1, full ink, thus becomes gray 0, which is black.
  auto* invert = maker.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 1 exch sub }");
  TPDFArray* spec = maker.Document().ObjectPool().NewArray();
  for (const char* item : {"Separation", "Spot", "DeviceGray"})
    spec->Add(maker.Document().ObjectPool().NewName(item));
  spec->Add(invert);
  auto separation = MakeColorSpace(maker.Document(), spec, nullptr);
  ASSERT_NE(separation, nullptr);
  EXPECT_EQ(Rgb(Convert(separation, {0})), "255,255,255");
  EXPECT_EQ(Rgb(Convert(separation, {1})), "0,0,0");

  auto all = MakeColorSpace(maker.Document(),
                            maker.Parse("[/Separation /All /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
                                        "/C0 [0 0 0 0] /C1 [1 1 1 1] >>]"),
                            nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(Rgb(Convert(all, {1})), "0,0,0");
  // Half tint on /All must come out neutral: 255 * (1 - 0.5) = 127.5, rounded to 128 in every
  // channel.
  EXPECT_EQ(Rgb(Convert(all, {0.5})), "128,128,128");
  auto none = MakeColorSpace(
      maker.Document(), maker.Parse("[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] >>]"),
      nullptr);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->PaintsNothing());

  auto deviceN = MakeColorSpace(
      maker.Document(), maker.Parse("[/DeviceN [/Cyan /Spot] /DeviceCMYK << /FunctionType 4 >>]"), nullptr);
  ASSERT_NE(deviceN, nullptr);  // the tint transform is a dictionary: unusable, so black
  // The component count follows the list of ink names, so it holds even when the tint transform
  // cannot be used.
  EXPECT_EQ(deviceN->Components(), 2);
  EXPECT_EQ(Rgb(Convert(deviceN, {0, 0})), "0,0,0");

  // The two inputs stay on the stack as cyan and magenta, and the program adds zeros for yellow
  // and black. The results must therefore equal the plain DeviceCMYK colours.
  auto* twoInks = maker.Stream("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>", "{ 0 0 }");
  TPDFArray* n = As<TPDFArray>(maker.Parse("[/DeviceN [/Cyan /Magenta] /DeviceCMYK]"));
  n->Add(twoInks);
  auto cm = MakeColorSpace(maker.Document(), n, nullptr);
  ASSERT_NE(cm, nullptr);
  EXPECT_EQ(Rgb(Convert(cm, {1, 0})), "0,173,239");
  // The same two numbers in the other order must give another colour, so a remembered result may
  // be reused only if every component matches.
  EXPECT_EQ(Rgb(Convert(cm, {0, 1})), "236,0,140");
  EXPECT_EQ(Rgb(Convert(cm, {1, 0})), "0,173,239");  // again, from the cache of the same value
  EXPECT_TRUE(
      MakeColorSpace(maker.Document(),
                     maker.Parse("[/DeviceN [/None /None] /DeviceGray << /FunctionType 2 /Domain [0 1] >>]"),
                     nullptr)
          ->PaintsNothing());
}

TEST(Factory, NamesResourcesPatternsAndBadInput) {
  ObjectMaker maker;
  auto* resources =
      As<TPDFDictionary>(maker.Parse("<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 0 <102030>] /Self /Self "
                                     "/Pat [/Pattern /DeviceRGB] >> >>"));
  // A name that is no built-in space is looked up in the /ColorSpace dictionary of the resources.
  // Hex 10 20 30 is 16,32,48.
  auto cs0 = MakeColorSpace(maker.Document(), maker.Parse("/CS0"), resources);
  ASSERT_NE(cs0, nullptr);
  EXPECT_EQ(Rgb(Convert(cs0, {0})), "16,32,48");
  for (const char* abbreviation : {"/G", "/RGB", "/CMYK"})
    EXPECT_NE(MakeColorSpace(maker.Document(), maker.Parse(abbreviation), nullptr), nullptr) << abbreviation;

  auto pattern = MakeColorSpace(maker.Document(), maker.Parse("/Pattern"), nullptr);
  ASSERT_NE(pattern, nullptr);
  EXPECT_TRUE(pattern->IsPattern());
  // A plain Pattern space takes no colour values. With an underlying space, as in /Pat below, the
  // count is that of the base, here 3.
  EXPECT_EQ(pattern->Components(), 0);
  auto uncoloured = MakeColorSpace(maker.Document(), maker.Parse("/Pat"), resources);
  ASSERT_NE(uncoloured, nullptr);
  ASSERT_NE(uncoloured->PatternBase(), nullptr);
  EXPECT_EQ(uncoloured->Components(), 3);

  TPDFRenderReport report;
  // /Self resolves to its own name, so the lookup has to stop instead of going round forever. The
  // others cover unknown names, wrong object types, a missing tint transform, an empty ink list
  // and a Pattern based on Pattern.
  for (const char* bad : {"/Self", "/Nowhere", "[/Unknown]", "[]", "42", "[/Separation /X /DeviceGray]",
                          "[/DeviceN [] /DeviceGray << >>]", "[/Pattern /Pattern]"})
    EXPECT_EQ(MakeColorSpace(maker.Document(), maker.Parse(bad), resources, &report), nullptr) << bad;
  // One report is shared by the whole loop, so this shows that at least one of the refusals was
  // recorded in it.
  EXPECT_FALSE(report.Complete());
}

}  // namespace
