/*
 * Turns a list of pages, each with a small RGB picture and a mark, into a contact sheet held in
 * memory, either one PDF or several PNG images. A raw picture is first shrunk by sampling, and the
 * result is stored in the page before the sheet is drawn. Both outputs go through the same grid
 * code, which works in sheet units from (0, 0), so the PDF and PNG paths differ only in the
 * margin, scale and column count they set up beforehand. PNG images are drawn in parallel from the
 * same read-only sheet. The function that reports where a thumbnail lies repeats the drawing's
 * arithmetic, so a layout change must reach both.
 */
#include "engine/render/paint/ContactSheet.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/Utf8Text.h"

namespace leafcutter::engine::render {
namespace {

// The grid in sheet units (PNG pixels; PDF points before kPdfScale): a cell
// holds the thumbnail's box and three lines of text under it.
constexpr int kCellWidth = 150;
// Text baselines fall at 142, 155 and 168 (6 + 120 + 16, then 13 more each time), which leaves 8
// units below the third line for descenders.
constexpr int kCellHeight = 176;
constexpr int kBoxLeft = (kCellWidth - kSheetThumbnailSide) / 2;
// The frame of a marked page reaches 5 units outside its thumbnail, so 6 units above the box keep
// it inside its own cell.
constexpr int kBoxTop = 6;
constexpr int kHeaderHeight = 40;
constexpr int kPngMargin = 16;
constexpr int kPngColumns = 8;
constexpr double kTextSize = 10;
constexpr double kHeaderTextSize = 12;
// PNG images of one sheet made at the same time.
constexpr std::size_t kMaxPngThreads = 4;
// Source pixels sampled along each side of a thumbnail pixel.
constexpr int kSamples = 3;

// A4 in points, its margin, and the scale that puts five columns on it.
constexpr double kA4Width = 595.276;
constexpr double kA4Height = 841.89;
constexpr double kPdfMargin = 28;
constexpr double kPdfScale = 0.7;

// Components run from 0 to 1, as Cairo takes them.
struct Colour {
  double R, G, B;
};
constexpr Colour kRed{0.86, 0.05, 0.05};
constexpr Colour kAmber{0.96, 0.62, 0.0};
constexpr Colour kAmberText{0.66, 0.40, 0.0};
constexpr Colour kText{0.15, 0.15, 0.15};
constexpr Colour kGreyText{0.42, 0.42, 0.42};

using CairoPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

void SetColour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.R, c.G, c.B); }

// The sheet's two faces, looked up once for the process rather than at
// every cell.
void SetFont(cairo_t* cr, bool bold) {
  // The faces are kept for the life of the process. Initialisation of a local static runs once
  // even when several PNG threads arrive here together.
  static cairo_font_face_t* const regular =
      cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  static cairo_font_face_t* const heavy =
      cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_face(cr, bold ? heavy : regular);
}

// text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD: Cairo draws nothing of a string that is not UTF-8.
std::string ValidUtf8(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = platform::Utf8SequenceLength(text, i);
    // Tabs and line breaks land here as well, so a text stays on one line.
    if (len == 1 && static_cast<unsigned char>(text[i]) < 0x20) {
      out += ' ';  // a control character would show as a box
      ++i;
    } else if (len != 0) {
      out.append(text, i, len);
      i += len;
    } else {
      // Only one byte is skipped, so decoding picks up again at the next byte and a good character
      // after a broken one is kept.
      out += platform::kReplacementCharacter;
      ++i;
    }
  }
  return out;
}

// Measures with the font and size currently set on cr, so both must be set before this or Fitted
// is called. The advance is used rather than the ink width, so trailing spaces count.
double TextWidth(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// text cut at a character boundary, with an ellipsis, to fit width.
std::string Fitted(cairo_t* cr, const std::string& raw, double width) {
  std::string text = ValidUtf8(raw);
  if (TextWidth(cr, text) <= width) return text;
  static const std::string kEllipsis = "\xe2\x80\xa6";
  while (!text.empty()) {
    // Drop the last character: its continuation bytes, then its first byte.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
    // The ellipsis is measured together with the text, since it takes up room too. When no
    // character fits beside it, the ellipsis is returned alone, even if that is wider than width.
    if (TextWidth(cr, text + kEllipsis) <= width) return text + kEllipsis;
  }
  return kEllipsis;
}

// y is the baseline, not the top of the text. The text must be valid UTF-8: a bad string puts the
// context into an error state that stays, and later drawing on it does nothing.
void ShowText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// A negative share means no judgement was made. Otherwise five decimals are written whatever the
// locale: 0.0123 gives "share 0.01230".
std::string ShareText(double share) {
  if (share < 0) return "not judged";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, share, std::chars_format::fixed, 5);
  return "share " + std::string(buf, r.ptr);
}

// The thumbnail's rectangle inside its cell (centred in the box), in whole
// units so that frames fall on whole pixels.
void ThumbnailRect(const SheetThumbnail& t, int& x, int& y, int& w, int& h) {
  // A page without a picture gets a 90 x 120 placeholder. A picture 93 wide and 120 high lands at
  // x = 15 + (120 - 93) / 2 = 28 and y = 6.
  w = t.Rgb.empty() ? kSheetThumbnailSide * 3 / 4 : t.Width;
  h = t.Rgb.empty() ? kSheetThumbnailSide : t.Height;
  x = kBoxLeft + (kSheetThumbnailSide - w) / 2;
  y = kBoxTop + (kSheetThumbnailSide - h) / 2;
}

void DrawThumbnail(cairo_t* cr, const SheetThumbnail& t, int x, int y, int w, int h) {
  // The size test keeps the copy loop below from reading past the end of Rgb when the buffer is
  // shorter than its stated dimensions.
  if (t.Rgb.empty() || t.Rgb.size() < static_cast<std::size_t>(w) * h * 3) {
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_font_size(cr, kTextSize);
    SetColour(cr, kGreyText);
    const std::string text = "no picture";
    ShowText(cr, x + (w - TextWidth(cr, text)) / 2, y + h / 2.0, text);
    return;
  }
  SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), cairo_surface_destroy);
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return;
  // Cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards;
  // otherwise it may go on using what it had cached.
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const std::uint8_t* src = t.Rgb.data();
  for (int row = 0; row < h; ++row) {
    // Rows are found through the stride, which Cairo chooses. A pixel is one native-endian 32-bit
    // word with red in bits 16 to 23, so it is built by shifts and not byte by byte.
    auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(row) * stride);
    for (int col = 0; col < w; ++col, src += 3)
      dst[col] = (0xffu << 24) | (src[0] << 16) | (src[1] << 8) | src[2];
  }
  cairo_surface_mark_dirty(image.get());
  cairo_save(cr);
  cairo_set_source_surface(cr, image.get(), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Draws with the cell's corner at (0, 0). Colour, font and line width are left changed, and
// DrawPart's save and restore around the call undoes that.
void DrawCell(cairo_t* cr, const ContactSheet& sheet, const SheetPage& page) {
  int x, y, w, h;
  ThumbnailRect(page.Thumbnail, x, y, w, h);
  DrawThumbnail(cr, page.Thumbnail, x, y, w, h);

  // A hairline so that a white page shows on the white sheet.
  cairo_set_line_width(cr, 1);
  // The half-unit offset centres the line on a pixel row, so in a PNG it covers exactly the one
  // pixel just outside the picture.
  cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
  cairo_rectangle(cr, x - 0.5, y - 0.5, w + 1, h + 1);
  cairo_stroke(cr);

  const SheetThumbnail& t = page.Thumbnail;
  if (sheet.Crop && !t.Rgb.empty() && t.SourceWidth > 0 && t.SourceHeight > 0) {
    // Margins are counted in source pixels and scaled down to the thumbnail. With a source 1700
    // wide shown 93 wide, a left margin of 170 becomes 9.3 units.
    const double sx = static_cast<double>(w) / t.SourceWidth, sy = static_cast<double>(h) / t.SourceHeight;
    const double x1 = x + sheet.Left * sx, y1 = y + sheet.Top * sy;
    const double x2 = x + w - sheet.Right * sx, y2 = y + h - sheet.Bottom * sy;
    // Margins that meet or cross leave no area, and then no rectangle is drawn.
    if (x2 > x1 && y2 > y1) {
      cairo_set_source_rgba(cr, 0.1, 0.4, 0.9, 0.55);
      cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
      cairo_stroke(cr);
    }
  }

  std::string label = "kept";
  Colour labelColour = kText;
  if (page.Mark != SheetMark::Kept) {
    const bool removed = page.Mark == SheetMark::Removed;
    label = removed ? "removed" : "not drawn whole";
    labelColour = removed ? kRed : kAmberText;
    SetColour(cr, removed ? kRed : kAmber);
    cairo_set_line_width(cr, 3);
    cairo_rectangle(cr, x - 3.5, y - 3.5, w + 7, h + 7);
    cairo_stroke(cr);
  }

  const double textLeft = 4, textWidth = kCellWidth - 8;
  double base = kBoxTop + kSheetThumbnailSide + 16;
  cairo_set_font_size(cr, kTextSize);
  SetFont(cr, true);
  SetColour(cr, labelColour);
  ShowText(cr, textLeft, base, Fitted(cr, "Page " + std::to_string(page.Page) + ": " + label, textWidth));
  SetFont(cr, false);
  SetColour(cr, kGreyText);
  base += 13;
  ShowText(cr, textLeft, base, ShareText(page.Share));
  if (!page.Note.empty()) {
    base += 13;
    SetColour(cr, page.Mark == SheetMark::NotWhole ? kAmberText : kGreyText);
    ShowText(cr, textLeft, base, Fitted(cr, page.Note, textWidth));
  }
}

// The header and the cells of pages [first, first + count) in rows of
// `columns`, in sheet units from (0, 0); width is the drawable width.
void DrawPart(cairo_t* cr, const ContactSheet& sheet, std::size_t first, std::size_t count, int columns,
              double width) {
  SetFont(cr, true);
  cairo_set_font_size(cr, kHeaderTextSize);
  SetColour(cr, kText);
  // Baselines are 14 and 30, inside the 40-unit header. The first line is bold at size 12; the
  // font change at the end of the loop body makes the second regular at size 10.
  for (std::size_t i = 0; i < sheet.Header.size() && i < 2; ++i) {
    ShowText(cr, 0, 14 + 16.0 * i, Fitted(cr, sheet.Header[i], width));
    SetFont(cr, false);
    cairo_set_font_size(cr, kTextSize);
  }
  for (std::size_t i = 0; i < count; ++i) {
    // With 8 columns, i = 10 gives row 1 and column 2, so the cell starts at (300, 216).
    const std::size_t row = i / columns, column = i % columns;
    cairo_save(cr);
    cairo_translate(cr, static_cast<double>(column) * kCellWidth,
                    kHeaderHeight + static_cast<double>(row) * kCellHeight);
    DrawCell(cr, sheet, sheet.Pages[first + i]);
    cairo_restore(cr);
  }
}

// (8000 - 32 - 40) / 176 gives 45 whole rows, for an image 7992 pixels high.
int PngRowsPerImage() { return (kMaxSheetImageHeight - 2 * kPngMargin - kHeaderHeight) / kCellHeight; }

// 539.276 points of usable width over 105 per cell gives 5 columns. In the same way, 757.89 over
// 123.2 gives 6 rows, so a PDF page holds 30 cells.
int PdfColumns() { return static_cast<int>((kA4Width - 2 * kPdfMargin) / (kCellWidth * kPdfScale)); }
int PdfRows() {
  return static_cast<int>((kA4Height - 2 * kPdfMargin - kHeaderHeight * kPdfScale) /
                          (kCellHeight * kPdfScale));
}

// Cairo calls this from C code, which an exception must not cross. A failed append becomes a
// status instead, and ContactSheetPdf finds it on the surface after finishing.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

void Check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("the contact sheet could not be ") + what + ": " +
                             cairo_status_to_string(status));
}

// The image surface as PNG bytes, compressed for speed: a sheet is mostly
// white and shrinks well at any level, and Cairo's own writer compresses
// at the slow default.
std::string FastPng(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo's four-byte pixels are repacked into three without row padding, which is why a row
  // stride of 0 can be passed to libpng below.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  unsigned char* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<unsigned char>(row[x] >> 16);
      out[1] = static_cast<unsigned char>(row[x] >> 8);
      out[2] = static_cast<unsigned char>(row[x]);
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  png.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only yields the size needed; the second writes the bytes and
  // sets size to the count really used. The flags must be the same for both.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr))
    throw std::runtime_error(std::string("the contact sheet could not be written: ") + png.message);
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
    throw std::runtime_error(std::string("the contact sheet could not be written: ") + png.message);
  bytes.resize(size);
  return bytes;
}

// One PNG image of the sheet: pages [first, first + count).
std::string PngImage(const ContactSheet& sheet, std::size_t first, std::size_t count) {
  const int width = 2 * kPngMargin + kPngColumns * kCellWidth;
  // Rounds up: 9 pages need (9 + 7) / 8 = 2 rows. An empty sheet still gets the height of one row.
  const int rows = static_cast<int>((count + kPngColumns - 1) / kPngColumns);
  const int height = 2 * kPngMargin + kHeaderHeight + std::max(rows, 1) * kCellHeight;
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  Check(cairo_surface_status(surface.get()), "made");
  CairoPtr cr(cairo_create(surface.get()), cairo_destroy);
  // A new image surface starts out black, so the white background has to be painted before
  // anything else.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_translate(cr.get(), kPngMargin, kPngMargin);
  DrawPart(cr.get(), sheet, first, count, kPngColumns, width - 2.0 * kPngMargin);
  Check(cairo_status(cr.get()), "drawn");
  cr.reset();
  return FastPng(surface.get());
}

}  // namespace

SheetThumbnail MakeSheetThumbnail(const std::uint8_t* bgr, int width, int height, std::size_t stride) {
  SheetThumbnail t;
  // The empty thumbnail returned here is what the sheet later shows as "no picture".
  if (bgr == nullptr || width <= 0 || height <= 0) return t;
  const int longSide = std::max(width, height);
  t.SourceWidth = width;
  t.SourceHeight = height;
  if (longSide <= kSheetThumbnailSide) {
    t.Width = width;
    t.Height = height;
  } else {
    // Scales with rounding, in 64 bits so the product cannot overflow: 1700 x 2200 becomes 93 x
    // 120. The lower bound of 1 keeps a very narrow picture from vanishing.
    t.Width = std::max(
        1,
        static_cast<int>((static_cast<std::int64_t>(width) * kSheetThumbnailSide + longSide / 2) / longSide));
    t.Height =
        std::max(1, static_cast<int>(
                        (static_cast<std::int64_t>(height) * kSheetThumbnailSide + longSide / 2) / longSide));
  }
  t.Rgb.assign(static_cast<std::size_t>(t.Width) * t.Height * 3, 0);
  // Each thumbnail pixel is the mean of up to kSamples x kSamples source
  // pixels spread evenly over the area it covers: at a letter page's 6.6
  // pixels per thumbnail pixel this sees every stroke in grey while reading a
  // fifth of the page, which keeps the sheet cheap beside the judging.
  // Sample positions along one side of a thumbnail pixel covering [from, to).
  struct Samples {
    int At[kSamples];
    int Count;
  };
  auto samples = [](int from, int to) {
    Samples s{};
    const int length = std::max(1, to - from);
    s.Count = std::min(length, kSamples);
    // Takes the middle of each of Count equal parts. For from = 0 and length 7 the positions are
    // 1, 3 and 5. With length 1 it is from itself, so a picture that is not shrunk is copied
    // exactly.
    for (int k = 0; k < s.Count; ++k) s.At[k] = from + (2 * k + 1) * length / (2 * s.Count);
    return s;
  };
  std::vector<Samples> columns(static_cast<std::size_t>(t.Width));
  for (int c = 0; c < t.Width; ++c)
    columns[c] = samples(static_cast<int>(static_cast<std::int64_t>(c) * width / t.Width),
                         static_cast<int>(static_cast<std::int64_t>(c + 1) * width / t.Width));
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(t.Width) * 3);
  for (int r = 0; r < t.Height; ++r) {
    const Samples rows = samples(static_cast<int>(static_cast<std::int64_t>(r) * height / t.Height),
                                 static_cast<int>(static_cast<std::int64_t>(r + 1) * height / t.Height));
    std::fill(sums.begin(), sums.end(), 0);
    for (int i = 0; i < rows.Count; ++i) {
      const std::uint8_t* row = bgr + static_cast<std::size_t>(rows.At[i]) * stride;
      std::uint32_t* sum = sums.data();
      for (const Samples& column : columns) {
        for (int k = 0; k < column.Count; ++k) {
          const std::uint8_t* p = row + static_cast<std::size_t>(column.At[k]) * 3;
          // The source is blue, green, red and the thumbnail red, green, blue, so the order is
          // swapped here.
          sum[0] += p[2];
          sum[1] += p[1];
          sum[2] += p[0];
        }
        sum += 3;
      }
    }
    for (int c = 0; c < t.Width; ++c) {
      const std::uint32_t n = static_cast<std::uint32_t>(rows.Count * columns[c].Count);
      std::uint8_t* out = &t.Rgb[(static_cast<std::size_t>(r) * t.Width + c) * 3];
      // Adding n / 2 rounds the mean to the nearest value instead of down.
      for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>((sums[c * 3 + k] + n / 2) / n);
    }
  }
  return t;
}

std::string ContactSheetPdf(const ContactSheet& sheet) {
  // Declared before the surface so that it outlives it: Cairo may still write through AppendBytes
  // while the surface is being destroyed, also when a Check throws.
  std::string bytes;
  SurfacePtr surface(cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, kA4Width, kA4Height),
                     cairo_surface_destroy);
  Check(cairo_surface_status(surface.get()), "made");
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "Contact sheet");
  CairoPtr cr(cairo_create(surface.get()), cairo_destroy);
  const int columns = PdfColumns(), perPage = columns * PdfRows();
  std::size_t first = 0;
  // The body runs at least once, so a sheet without pages still gives one PDF page with the
  // header. 31 pages give two, the second with a single cell.
  do {
    const std::size_t count = std::min<std::size_t>(perPage, sheet.Pages.size() - first);
    // Save and restore keep the margin and scale of one page from piling up on the next.
    cairo_save(cr.get());
    cairo_translate(cr.get(), kPdfMargin, kPdfMargin);
    cairo_scale(cr.get(), kPdfScale, kPdfScale);
    DrawPart(cr.get(), sheet, first, count, columns, (kA4Width - 2 * kPdfMargin) / kPdfScale);
    cairo_restore(cr.get());
    cairo_show_page(cr.get());
    first += count;
  } while (first < sheet.Pages.size());
  Check(cairo_status(cr.get()), "drawn");
  cr.reset();
  // Finishing writes the rest of the file into bytes, so it must come before the return, and the
  // status is checked again for failed writes.
  cairo_surface_finish(surface.get());
  Check(cairo_surface_status(surface.get()), "written");
  return bytes;
}

std::vector<std::string> ContactSheetPngs(const ContactSheet& sheet) {
  const std::size_t perImage = SheetPagesPerImage();
  // Rounds up, with at least one image: 721 pages at 360 each make 3 images, the last with one
  // page.
  const std::size_t count = std::max<std::size_t>(1, (sheet.Pages.size() + perImage - 1) / perImage);
  std::vector<std::string> images(count);
  std::vector<std::string> failures(count);
  // Each image is drawn and compressed on its own; a few at a time, since
  // each holds some 70 MB while it is made.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic counter hands each index to one worker, so no two threads write the same element
    // of images or failures and no lock is needed.
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        const std::size_t first = i * perImage;
        images[i] = PngImage(sheet, first, std::min(perImage, sheet.Pages.size() - first));
      } catch (const std::exception& e) {
        // An exception leaving a thread would end the process, so its text is kept and thrown
        // again after the join. If several images fail, the one with the lowest index is reported.
        failures[i] = e.what();
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>({count, kMaxPngThreads, std::max(1u, std::thread::hardware_concurrency())});
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread also works; with one image no thread is created.
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  for (const std::string& failure : failures)
    if (!failure.empty()) throw std::runtime_error(failure);
  return images;
}

std::size_t SheetPagesPerImage() { return static_cast<std::size_t>(kPngColumns) * PngRowsPerImage(); }

SheetBox PngThumbnailBox(const ContactSheet& sheet, std::size_t index) {
  SheetBox box;
  // An index past the end gives a box of zero size, which callers can tell from a real one.
  if (index >= sheet.Pages.size()) return box;
  const std::size_t perImage = SheetPagesPerImage();
  box.Image = static_cast<int>(index / perImage);
  const std::size_t i = index % perImage;
  int x, y;
  ThumbnailRect(sheet.Pages[index].Thumbnail, x, y, box.Width, box.Height);
  // Mirrors the offsets of PngImage and DrawPart. Index 370 is cell 10 of image 1, in column 2 and
  // row 1, so a 93 x 120 picture lies at X = 16 + 300 + 28 = 344 and Y = 16 + 40 + 176 + 6 = 238.
  box.X = kPngMargin + static_cast<int>(i % kPngColumns) * kCellWidth + x;
  box.Y = kPngMargin + kHeaderHeight + static_cast<int>(i / kPngColumns) * kCellHeight + y;
  return box;
}

}  // namespace leafcutter::engine::render
