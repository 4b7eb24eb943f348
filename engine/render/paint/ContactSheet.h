// The contact sheet of a scan: every page of a file as a small picture in a
// grid, marked with what the blank-page run would do to it, written as a PDF
// (A4 pages) or as PNG images. Drawn with Cairo; the interface holds plain
// pixels and texts only, so callers never see Cairo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace leafcutter::engine::render {

// The long side of a thumbnail, in pixels; the picture of a smaller page is
// kept at its own size.
inline constexpr int kSheetThumbnailSide = 120;
// The tallest PNG image written: a longer sheet is split into several
// images (the bound keeps one image's memory near 40 MB).
inline constexpr int kMaxSheetImageHeight = 8000;

// A page's thumbnail: Width x Height pixels, three bytes each (red, green,
// blue), rows from the top without padding; made from a SourceWidth x
// SourceHeight picture (the picture the crop margins refer to). Empty when
// the page could not be drawn at all.
struct SheetThumbnail {
  int Width = 0, Height = 0;
  int SourceWidth = 0, SourceHeight = 0;
  std::vector<std::uint8_t> Rgb;
};

// Shrinks a top-down picture of 24-bit pixels (blue, green, red, as the
// renderer gives them) so that its long side is at most kSheetThumbnailSide,
// each thumbnail pixel the mean of a few pixels spread over the area it covers.
SheetThumbnail MakeSheetThumbnail(const std::uint8_t* bgr, int width, int height, std::size_t stride);

enum class SheetMark {
  Kept,      // no frame
  Removed,   // a red frame and "removed"
  NotWhole,  // an amber frame and "not drawn whole", with the reason
};

struct SheetPage {
  int Page = 0;
  double Share = -1;  // -1: not judged
  SheetMark Mark = SheetMark::Kept;
  // A short line under the mark (the reason for NotWhole); cut to the cell.
  std::string Note;
  SheetThumbnail Thumbnail;
};

struct ContactSheet {
  // Up to two lines at the top of every sheet page or image (UTF-8;
  // anything else is shown with replacement characters).
  std::vector<std::string> Header;
  // The crop margins in pixels of the picture judged, drawn as a faint
  // rectangle on each thumbnail when Crop is set.
  bool Crop = false;
  std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::vector<SheetPage> Pages;
};

// The sheet as the bytes of a PDF file of A4 pages. Throws
// std::runtime_error when Cairo cannot make it.
std::string ContactSheetPdf(const ContactSheet& sheet);

// The sheet as PNG files: one image, or several when it would be taller
// than kMaxSheetImageHeight. Throws std::runtime_error as above.
std::vector<std::string> ContactSheetPngs(const ContactSheet& sheet);

// How many pages one PNG image holds.
std::size_t SheetPagesPerImage();

// Where the thumbnail of Pages[index] lies in the PNG images: the image
// (0-based) and its rectangle in pixels. The frame of a marked page is three
// pixels wide, its inner edge two pixels outside this rectangle.
struct SheetBox {
  int Image = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
};
SheetBox PngThumbnailBox(const ContactSheet& sheet, std::size_t index);

}  // namespace leafcutter::engine::render
