// Fonts as the content interpreter sees them: codes out of shown strings,
// advances, and glyph outlines. The font collection builds them from /Font
// dictionaries and keeps them for the document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/base/RenderReport.h"
#include "engine/render/base/RenderTypes.h"

namespace leafcutter::engine::render {

// One character code of a shown string and how many bytes it took.
struct TPDFCharCode {
  std::uint32_t Code = 0;
  std::uint8_t Bytes = 1;
};

class TPDFRenderFont {
 public:
  virtual ~TPDFRenderFont() = default;

  // Splits shown bytes into codes: one byte each for simple fonts, by the
  // CMap for composite fonts.
  virtual void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const = 0;
  // Advance of a code in thousandths of text space (horizontal: the width;
  // vertical fonts: the vertical displacement, negative downwards). Type3
  // widths come already scaled by the font's /FontMatrix.
  virtual double Advance(const TPDFCharCode& code) const = 0;
  virtual bool Vertical() const { return false; }
  // Vertical fonts: where the glyph's horizontal origin sits relative to the
  // pen, in thousandths of text space: minus the /W2 (or /DW2) position
  // vector, e.g. (-500, -880) for a 1000-wide glyph by default.
  virtual TPDFPoint VerticalOrigin(const TPDFCharCode& code) const { return {}; }

  // The outline of the glyph for a code in thousandths of text space (1000
  // units per em, y up), cached by the font; nullptr when the font has no
  // glyph for it (nothing drawn, the advance still applies).
  virtual const TPDFPathData* GlyphPath(const TPDFCharCode& code) = 0;
  // Whether a code GlyphPath gave no outline for should have put ink on the
  // page: it names or means a visible character (not a space, not .notdef
  // by name), yet the font has no glyph for it or its glyph cannot be read.
  virtual bool GlyphMissing(const TPDFCharCode& code) { return false; }

  // Glyph-scale factor: 1000 x FontMatrix[0] of Type 1 and CFF programs, else 1.
  virtual double GlyphScale() const { return 1.0; }

  // -- Type3 fonts: glyph procedures run through the interpreter.
  virtual bool IsType3() const { return false; }
  // The glyph procedure for a code, or nullptr.
  virtual TPDFStream* Type3Procedure(const TPDFCharCode& code) const { return nullptr; }
  virtual TPDFMatrix Type3FontMatrix() const { return {0.001, 0, 0, 0.001, 0, 0}; }
  virtual TPDFDictionary* Type3Resources() const { return nullptr; }

  // Set when the file embeds a program for the font that cannot be read, so
  // that its text is drawn with a substitute's glyphs (or not at all): the
  // text on the page is then not the file's.
  bool ProgramUnread = false;
  // Bytes of the font program the font keeps alive (0 for none).
  virtual std::size_t ProgramBytes() const { return 0; }

  // -- Text extraction and tests: the Unicode text of a code (from
  // /ToUnicode, else from the glyph name), empty when unknown.
  virtual std::u16string Unicode(const TPDFCharCode& code) const { return {}; }
};

// Per-document cache of rendering fonts. One thread at a time. A collection
// may serve one page or many pages of the same document, as long as the
// document is not changed meanwhile (fonts point into its objects): a font
// dictionary then gives the same font on every page, and a font that cannot
// be made is reported again on every page that asks for it.
class TPDFFontCollection {
 public:
  explicit TPDFFontCollection(TPDFDocument& document);
  ~TPDFFontCollection();
  TPDFFontCollection(const TPDFFontCollection&) = delete;
  TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

  // The font for a /Font dictionary (built once per dictionary). nullptr when
  // no font can be made at all; then why goes into report.
  TPDFRenderFont* FontFor(TPDFDictionary* fontDict, TPDFRenderReport& report);
  // Called between pages (no font of the collection in use): drops every
  // font once the collection holds more than kMaxKeptFonts fonts or
  // kMaxKeptFontBytes of programs.
  void EndPage();
  // Fonts and failures held.
  std::size_t Size() const;
  // Whether a kept font or failure is keyed by one of objects, or a kept
  // font's dictionary reaches one of them (through loaded values only):
  // fonts point into the document's objects, so such objects must not be
  // freed while the collection holds them. True also when the fonts reach
  // too many objects to tell.
  bool ReachesAny(const std::unordered_set<const TPDFObject*>& objects) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace leafcutter::engine::render
