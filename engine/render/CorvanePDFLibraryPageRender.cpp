// Page set-up and the render entry.
#include "engine/render/CorvanePDFLibraryPageRender.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/document/CorvanePDFLibraryPageQueries.h"
#include "engine/render/base/RenderLimits.h"
#include "engine/render/content/CorvanePDFLibraryRenderer.h"
#include "engine/render/fonts/RenderFont.h"
#include "engine/render/paint/CorvanePDFLibraryPicasso.h"
#include "platform/Bmp.h"

namespace leafcutter::engine::render {
namespace {

// Turns one page of a document into a 24-bit bitmap, and on request into BMP bytes appended to a
// stream. PaintPageToStream calls DrawPage, which picks the page, has ComputePageSetup work out
// the box, rotation, pixel size and device matrix, runs the page's content on a painter kept per
// thread and copies the pixels out. Failures while drawing end up in the bitmap's message or
// report, so the caller still gets an image of the computed size.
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
  // The product is compared before dividing by 72, so a division error cannot add a pixel to an
  // exact fit: 612 points at 100 give 850, while 595 give 826.39, first rounded to 826 and then
  // raised to 827.
  const double exact = length * resolution;
  double pixels = std::nearbyint(exact / 72.0);
  if (pixels * 72.0 < exact) pixels += 1;
  return static_cast<int>(std::clamp(pixels, 1.0, 1e9));
}

}  // namespace

TPDFPageSetup ComputePageSetup(TPDFDocument& document, TPDFDictionary* page, int pageBox, double resolution) {
  TPDFPageSetup setup;
  // Written as a negated test so that NaN is caught too: 0 becomes 1, while negative, NaN and
  // infinite values become 72.
  if (!(resolution > 0) || !std::isfinite(resolution)) resolution = resolution == 0 ? 1 : 72;
  double media[4] = {0, 0, 612, 792};
  double box[4] = {0, 0, 612, 792};
  if (page != nullptr) {
    LookupPageBox(document, page, "MediaBox", media);
    const char* name = BoxName(pageBox);
    if (!LookupPageBox(document, page, name, box)) {
      const std::string n = name;
      // A missing bleed, trim or art box falls back to the crop box, and a missing crop box to the
      // media box.
      if (n == "MediaBox" || n == "CropBox" || !LookupPageBox(document, page, "CropBox", box))
        std::copy(media, media + 4, box);
    }
  }
  // Only the part of the box inside the media box is drawn. Boxes that merely touch pass the test
  // below with a zero side, which is then widened to 1.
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
  // Box keeps the unrotated page; from here on w and h are the sides as displayed, which the pixel
  // sizes and rotation offsets rely on.
  if (setup.Rotation == 90 || setup.Rotation == 270) std::swap(w, h);

  double r = resolution;
  const double pixels = (w * r / 72.0) * (h * r / 72.0);
  if (pixels > kMaxPagePixels) {
    // Pixels grow with the square of the resolution, hence the root: four times the limit gives
    // 0.4995 of r. The 0.999 leaves room for PixelsFor rounding up.
    r *= std::sqrt(kMaxPagePixels / pixels) * 0.999;
    setup.Reduced = true;
  }
  setup.Resolution = r;
  setup.PixelWidth = PixelsFor(w, r);
  setup.PixelHeight = PixelsFor(h, r);

  TPDFMatrix rot;
  switch (setup.Rotation) {
    case 90:
      // The offsets bring the turned page back to non-negative coordinates; h is here the width
      // before the swap.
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
  // PDF's y axis points up and bitmap rows run down, so y is flipped about the pixel height.
  const TPDFMatrix scale{r / 72.0, 0, 0, -r / 72.0, 0, static_cast<double>(setup.PixelHeight)};
  // The order matters: the box corner must be at the origin before the turn, and the turn is in
  // points, before scaling.
  setup.DeviceMatrix = TPDFMatrix{1, 0, 0, 1, -x1, -y1}.Then(rot).Then(scale);
  return setup;
}

TPDFPageBitmap DrawPage(TPDFDocument& document, int pageNumber, double resolution, int pageBox) {
  TPDFPageBitmap result;
  const int count = document.PageTree().PageCount();
  if (pageNumber < 1) pageNumber = 1;
  if (pageNumber > count) pageNumber = count;
  TPDFDictionary* page = count > 0 ? LookupPage(document, pageNumber) : nullptr;
  const TPDFPageSetup setup = ComputePageSetup(document, page, pageBox, resolution);

  // One painter per thread: its surface serves every page of the same size.
  thread_local TPDFPicasso painter;
  result.Width = setup.PixelWidth;
  result.Height = setup.PixelHeight;
  // Rows are padded to a multiple of 4 bytes, as BMP needs: a width of 5 takes 15 bytes, padded to
  // 16.
  result.Stride = (static_cast<std::size_t>(result.Width) * 3 + 3) & ~std::size_t{3};
  if (!painter.Attach(setup.PixelWidth, setup.PixelHeight)) {
    result.Pixels.assign(result.Stride * static_cast<std::size_t>(result.Height), 0xFF);
    result.Report.Add(TPDFNotDrawnKind::Content, "page bitmap could not be made");
    return result;
  }
  // The copy below writes every pixel; row padding stays zero.
  result.Pixels.resize(result.Stride * static_cast<std::size_t>(result.Height));
  // A page the tree counts but whose dictionary cannot be read: its content
  // is unknown, not empty.
  if (page == nullptr && count > 0)
    result.Report.Add(TPDFNotDrawnKind::Content, "the page could not be read from the file");
  if (page != nullptr) {
    try {
      TPDFFontCollection fonts(document);
      TPDFRenderer renderer(document, painter, &fonts, result.Report);
      renderer.SetResolution(setup.Resolution);
      // Layer visibility is settled once per render, before any content runs.
      const TKDROCGStateList layers = ComputeOcgStates(document);
      renderer.SetOptionalContent(&layers);
      renderer.RunPage(page, setup.DeviceMatrix);
      result.Message = renderer.Message();
    } catch (const std::exception& e) {
      result.Message = std::string("Rendering exception: ") + e.what();
      result.Report.Add(TPDFNotDrawnKind::Content, result.Message);
    }
  }
  // Runs after an exception or for a missing page too; otherwise the zero-filled buffer would show
  // as black.
  painter.CopyToBgr(result.Pixels.data(), result.Stride);
  return result;
}

int PaintPageToStream(TPDFDocument& document, int pageNumber, int options, int pageBox, std::string& message,
                      std::vector<std::uint8_t>& stream, double resolution, TPDFRenderReport* report) {
  // Any nonzero option leaves message, report and stream untouched. The result is 1 on every path,
  // so it does not tell whether something was written.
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
    // 300 per inch gives 11811.02, stored as 11811. The two fields, horizontal then vertical, fill
    // bytes 38 to 45, low byte first, hence the size check of 46.
    const double ppm = std::trunc(std::clamp(resolution, 0.0, 1e6) * 1000.0 / 25.4);
    const auto v = static_cast<std::uint32_t>(ppm);
    for (int field = 0; field < 2; ++field)
      for (int b = 0; b < 4; ++b) bmp[38 + field * 4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  stream.insert(stream.end(), bmp.begin(), bmp.end());
  return 1;
}

}  // namespace leafcutter::engine::render
