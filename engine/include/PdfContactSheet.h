// The contact sheet of a scan as the front ends use it: page thumbnails
// marked with what the blank-page run would do, written as a PDF or as PNG
// images. Plain pixels and texts only; the drawing stays in the engine.
#pragma once

#include "engine/render/paint/ContactSheet.h"

namespace leafcutter::engine {

using render::ContactSheet;
using render::ContactSheetPdf;
using render::ContactSheetPngs;
using render::kMaxSheetImageHeight;
using render::kSheetThumbnailSide;
using render::MakeSheetThumbnail;
using render::PngThumbnailBox;
using render::SheetBox;
using render::SheetMark;
using render::SheetPage;
using render::SheetPagesPerImage;
using render::SheetThumbnail;

}  // namespace leafcutter::engine
