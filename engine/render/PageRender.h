// The render entry: page set-up (boxes, rotation, bitmap size, device
// matrix), drawing a page through the content interpreter onto the Cairo
// painter, and the page bitmap as 24-bit rows or a BMP file image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/base/RenderReport.h"
#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

class TPDFFontCollection;

// Page boxes by number, as the render settings choose them.
enum TPDFPageBox : int { kMediaBox = 1, kCropBox = 2, kBleedBox = 3, kTrimBox = 4, kArtBox = 5 };

// Where a page lands on its bitmap.
struct TPDFPageSetup {
  double Box[4] = {0, 0, 612, 792};  // drawn area in user space, x1 y1 x2 y2
  int Rotation = 0;                  // 0, 90, 180 or 270
  double Resolution = 72;            // pixels per inch
  int PixelWidth = 612;
  int PixelHeight = 792;
  TPDFMatrix DeviceMatrix;  // user space to pixels, y downwards
  bool Reduced = false;     // resolution lowered to fit the bitmap bound
  // The page's MediaBox is there but no rectangle, and no other box gives
  // the size: the box drawn is the default letter page, a guess. DrawPage
  // then reports a page that draws anything at all as not seen whole.
  bool SizeGuessed = false;
};

// The set-up for a page dictionary (nullptr: an empty letter page). A
// MediaBox that is no rectangle gives way to the CropBox, TrimBox, ArtBox
// or BleedBox, in that order, else to the letter page. A
// resolution of 0 counts as 1. The bitmap is the smallest whole number of
// pixels covering the box at that resolution, after rotation; a page whose
// bitmap would exceed the bound is set up at the highest resolution that fits.
TPDFPageSetup ComputePageSetup(TPDFDocument& document, TPDFDictionary* page, int pageBox, double resolution);

// A rendered page: top-down rows of blue, green, red bytes, Stride bytes
// apart (a multiple of 4, as in a BMP), and what could not be drawn.
struct TPDFPageBitmap {
  int Width = 0;
  int Height = 0;
  std::size_t Stride = 0;
  std::vector<std::uint8_t> Pixels;
  TPDFRenderReport Report;
  // "Rendering exception: ..." when an error cut the content short.
  std::string Message;
};

// Renders page PageNumber (clamped to 1..page count) of Document onto a
// white bitmap. Never throws for anything the page holds; the report says
// what was not drawn. The painter's surface is reused by later calls on the
// same thread. Fonts come from fonts when given (a collection for this
// document that the caller keeps from page to page, on this thread, while
// the document is not changed), else from a collection made for this page.
TPDFPageBitmap DrawPage(TPDFDocument& document, int pageNumber, double resolution, int pageBox = kCropBox,
                        TPDFFontCollection* fonts = nullptr);

// Options 0: appends the BMP file image of the rendered page to Stream
// (bottom-up rows, resolution fields trunc(resolution x 1000 / 25.4)).
// Other options write nothing. Message receives the interpreter's message,
// Report (when given) what was not drawn. Always returns 1.
int PaintPageToStream(TPDFDocument& document, int pageNumber, int options, int pageBox, std::string& message,
                      std::vector<std::uint8_t>& stream, double resolution,
                      TPDFRenderReport* report = nullptr);

}  // namespace leafcutter::engine::render
