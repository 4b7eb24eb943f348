// Page set-up and the render entry.
#include "engine/render/PageRender.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "engine/document/PageQueries.h"
#include "engine/render/base/RenderLimits.h"
#include "engine/render/content/ContentInterpreter.h"
#include "engine/render/fonts/FontCollection.h"
#include "engine/render/paint/CairoCanvas.h"
#include "platform/Bmp.h"

namespace leafcutter::engine::render {
namespace {

const char* BoxName(int pageBox) {
  switch (pageBox) {
    case kMediaBox:
      return "MediaBox";
    case kBleedBox:
      return "BleedBox";
    case kTrimBox:
      return "TrimBox";
    case kArtBox:
      return "ArtBox";
    default:
      return "CropBox";
  }
}

// Smallest whole number of pixels covering length points at resolution.
int PixelsFor(double length, double resolution) {
  const double exact = length * resolution;
  double pixels = std::nearbyint(exact / 72.0);
  if (pixels * 72.0 < exact) pixels += 1;
  return static_cast<int>(std::clamp(pixels, 1.0, 1e9));
}

// Pixels of the widened render that tells whether a page of guessed size
// has content: the box and as much again on every side, at most this many.
constexpr double kGuessedPageCheckPixels = 1'500'000;

// Whether the page's content draws anything, inside the guessed box of
// setup or beyond it: the page is drawn again onto an area three times as
// wide and as high, centred on the box. The share of ink on a page whose
// size is not known says nothing, so any ink counts.
bool GuessedPageHasContent(TPDFDocument& document, TPDFDictionary* page, const TPDFPageSetup& setup) {
  const double w = setup.Box[2] - setup.Box[0], h = setup.Box[3] - setup.Box[1];
  if (!(w > 0) || !(h > 0)) return true;
  const double r = std::min(72.0, 72.0 * std::sqrt(kGuessedPageCheckPixels / (9 * w * h)));
  const int width = PixelsFor(3 * w, r), height = PixelsFor(3 * h, r);
  thread_local TCairoCanvas wide;
  if (!wide.Attach(width, height)) return true;  // not checked: not known to be empty
  const TPDFMatrix scale{r / 72.0, 0, 0, -r / 72.0, 0, static_cast<double>(height)};
  const TPDFMatrix device = TPDFMatrix{1, 0, 0, 1, -(setup.Box[0] - w), -(setup.Box[1] - h)}.Then(scale);
  TPDFRenderReport ignored;
  try {
    TPDFFontCollection fonts(document);
    TContentInterpreter renderer(document, wide, &fonts, ignored);
    renderer.SetResolution(r);
    const TOptionalContentStates layers = ComputeOcgStates(document);
    renderer.SetOptionalContent(&layers);
    renderer.RunPage(page, device);
  } catch (const std::exception&) {
    return true;
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
  wide.CopyToBgr(pixels.data(), stride);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < 3 * width; ++x)
      if (row[x] != 0xFF) return true;
  }
  return false;
}

}  // namespace

TPDFPageSetup ComputePageSetup(TPDFDocument& document, TPDFDictionary* page, int pageBox, double resolution) {
  TPDFPageSetup setup;
  if (!(resolution > 0) || !std::isfinite(resolution)) resolution = resolution == 0 ? 1 : 72;
  double media[4] = {0, 0, 612, 792};
  double box[4] = {0, 0, 612, 792};
  if (page != nullptr) {
    if (!LookupPageBox(document, page, "MediaBox", media)) {
      // A MediaBox that is no rectangle: another box gives the size, when
      // one is sound; otherwise the letter page is a guess.
      bool found = false;
      for (const char* other : {"CropBox", "TrimBox", "ArtBox", "BleedBox"})
        if (!found && LookupPageBox(document, page, other, media)) found = true;
      if (!found) {
        std::copy(box, box + 4, media);
        setup.SizeGuessed = LookupInherited(document, page, "MediaBox") != nullptr;
      }
    }
    const char* name = BoxName(pageBox);
    if (!LookupPageBox(document, page, name, box)) {
      const std::string n = name;
      if (n == "MediaBox" || n == "CropBox" || !LookupPageBox(document, page, "CropBox", box))
        std::copy(media, media + 4, box);
    }
  }
  double x1 = std::max(box[0], media[0]), y1 = std::max(box[1], media[1]);
  double x2 = std::min(box[2], media[2]), y2 = std::min(box[3], media[3]);
  if (x2 < x1 || y2 < y1) {
    // A box beside the media box: the media box is drawn.
    x1 = media[0];
    y1 = media[1];
    x2 = media[2];
    y2 = media[3];
  }
  double w = x2 - x1, h = y2 - y1;
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  setup.Box[0] = x1;
  setup.Box[1] = y1;
  setup.Box[2] = x1 + w;
  setup.Box[3] = y1 + h;
  setup.Rotation = page != nullptr ? LookupPageRotation(document, page) : 0;
  if (setup.Rotation == 90 || setup.Rotation == 270) std::swap(w, h);

  double r = resolution;
  const double pixels = (w * r / 72.0) * (h * r / 72.0);
  if (pixels > kMaxPagePixels) {
    r *= std::sqrt(kMaxPagePixels / pixels) * 0.999;
    setup.Reduced = true;
  }
  setup.Resolution = r;
  setup.PixelWidth = PixelsFor(w, r);
  setup.PixelHeight = PixelsFor(h, r);

  TPDFMatrix rot;
  switch (setup.Rotation) {
    case 90:
      rot = {0, -1, 1, 0, 0, h};
      break;
    case 180:
      rot = {-1, 0, 0, -1, w, h};
      break;
    case 270:
      rot = {0, 1, -1, 0, w, 0};
      break;
    default:
      break;
  }
  const TPDFMatrix scale{r / 72.0, 0, 0, -r / 72.0, 0, static_cast<double>(setup.PixelHeight)};
  setup.DeviceMatrix = TPDFMatrix{1, 0, 0, 1, -x1, -y1}.Then(rot).Then(scale);
  return setup;
}

TPDFPageBitmap DrawPage(TPDFDocument& document, int pageNumber, double resolution, int pageBox,
                        TPDFFontCollection* fonts) {
  TPDFPageBitmap result;
  const int count = document.PageTree().PageCount();
  if (pageNumber < 1) pageNumber = 1;
  if (pageNumber > count) pageNumber = count;
  TPDFDictionary* page = count > 0 ? LookupPage(document, pageNumber) : nullptr;
  const TPDFPageSetup setup = ComputePageSetup(document, page, pageBox, resolution);

  // One painter per thread: its glyph masks serve every page; each page's
  // pixels are handed out with the bitmap.
  thread_local TCairoCanvas painter;
  result.Width = setup.PixelWidth;
  result.Height = setup.PixelHeight;
  result.Stride = (static_cast<std::size_t>(result.Width) * 3 + 3) & ~std::size_t{3};
  if (!painter.Attach(setup.PixelWidth, setup.PixelHeight)) {
    result.Pixels.assign(result.Stride * static_cast<std::size_t>(result.Height), 0xFF);
    result.Report.Add(TPDFNotDrawnKind::Content, "page bitmap could not be made");
    return result;
  }
  // A page the tree counts but whose dictionary cannot be read: its content
  // is unknown, not empty.
  if (page == nullptr && count > 0)
    result.Report.Add(TPDFNotDrawnKind::Content, "the page could not be read from the file");
  if (page != nullptr) {
    std::optional<TPDFFontCollection> pageFonts;
    if (fonts == nullptr) fonts = &pageFonts.emplace(document);
    try {
      TContentInterpreter renderer(document, painter, fonts, result.Report);
      renderer.SetResolution(setup.Resolution);
      // Layer visibility is settled once per render, before any content runs.
      const TOptionalContentStates layers = ComputeOcgStates(document);
      renderer.SetOptionalContent(&layers);
      renderer.RunPage(page, setup.DeviceMatrix);
      result.Message = renderer.Message();
    } catch (const std::exception& e) {
      result.Message = std::string("Rendering exception: ") + e.what();
      result.Report.Add(TPDFNotDrawnKind::Content, result.Message);
    }
    fonts->EndPage();
  }
  // The guessed-size check below draws on a canvas of its own.
  if (!painter.TakeBgr(result.Pixels, result.Stride)) {
    result.Pixels.assign(result.Stride * static_cast<std::size_t>(result.Height), 0xFF);
    result.Report.Add(TPDFNotDrawnKind::Content, "page bitmap could not be made");
  }
  // A page whose size is a guess is judged blank only when nothing at all
  // is drawn, inside the letter page or beyond it.
  if (page != nullptr && setup.SizeGuessed && result.Report.Complete() &&
      GuessedPageHasContent(document, page, setup))
    result.Report.Add(TPDFNotDrawnKind::Other,
                      "the page's MediaBox is not a rectangle, so the page's size is not known; it was drawn "
                      "as a letter page");
  return result;
}

int PaintPageToStream(TPDFDocument& document, int pageNumber, int options, int pageBox, std::string& message,
                      std::vector<std::uint8_t>& stream, double resolution, TPDFRenderReport* report) {
  if (options != 0) return 1;
  if (resolution == 0) resolution = 1;
  TPDFPageBitmap bitmap = DrawPage(document, pageNumber, resolution, pageBox);
  message = bitmap.Message;
  if (report != nullptr) *report = bitmap.Report;
  std::vector<std::uint8_t> bmp;
  try {
    bmp = platform::EncodeBmp24(bitmap.Width, bitmap.Height, bitmap.Pixels, bitmap.Stride,
                                static_cast<int>(std::lround(std::clamp(resolution, 0.0, 1e6))));
  } catch (const std::exception&) {
    return 1;  // nothing written, as a failed save leaves the stream empty
  }
  // Resolution fields: pixels per metre, truncated.
  if (bmp.size() >= 46) {
    const double ppm = std::trunc(std::clamp(resolution, 0.0, 1e6) * 1000.0 / 25.4);
    const auto v = static_cast<std::uint32_t>(ppm);
    for (int field = 0; field < 2; ++field)
      for (int b = 0; b < 4; ++b) bmp[38 + field * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  stream.insert(stream.end(), bmp.begin(), bmp.end());
  return 1;
}

}  // namespace leafcutter::engine::render
