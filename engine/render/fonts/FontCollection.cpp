// The font collection. Until font programs are read, no font can be made.
#include "engine/render/fonts/RenderFont.h"

namespace leafcutter::engine::render {

struct TPDFFontCollection::Impl {
  TPDFDocument& Document;
};

TPDFFontCollection::TPDFFontCollection(TPDFDocument& document) : impl_(new Impl{document}) {}
TPDFFontCollection::~TPDFFontCollection() = default;

TPDFRenderFont* TPDFFontCollection::FontFor(TPDFDictionary* fontDict, TPDFRenderReport& report) {
  report.Add(TPDFNotDrawnKind::Font, "text is not drawn yet");
  return nullptr;
}

}  // namespace leafcutter::engine::render
