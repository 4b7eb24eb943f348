// Test scaffolding for fonts: documents from PDF bytes, a small text-only
// content reader that draws the glyph paths of a page's text onto a
// coverage raster, and mutool renders of the same page, so the ink of our
// glyphs can be compared with an independent renderer's.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/fonts/FontCollection.h"
#include "tests/objects/PdfFixture.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace leafcutter::testing {

using engine::render::TPDFCharCode;
using engine::render::TPDFFontCollection;
using engine::render::TPDFMatrix;
using engine::render::TPDFPathData;
using engine::render::TPDFPoint;
using engine::render::TPDFRenderFont;
using engine::render::TPDFRenderReport;

// The directory is made on the first call and shared by later ones, so tests in one process must
// use different file names.
inline std::filesystem::path FontScratch() {
  static std::filesystem::path dir = ProcessScratchDir("fonts");
  return dir;
}

// Returns null when the bytes do not load, so that a caller can assert on it instead of meeting a
// half-loaded document.
inline std::unique_ptr<engine::TPDFDocument> LoadDocument(const std::string& bytes) {
  auto doc = std::make_unique<engine::TPDFDocument>();
  if (doc->LoadFromBytes(bytes, u"") != engine::kLoadOk) return nullptr;
  return doc;
}

// Follows an object number to its dictionary. For a stream that is the dictionary in front of the
// data, so callers need not know which of the two the object is.
inline engine::TPDFDictionary* ObjectDict(engine::TPDFDocument& doc, int number) {
  engine::TPDFObject* obj = doc.ResolveObjectNumber(number);
  if (auto* s = engine::As<engine::TPDFStream>(obj)) return s->Dictionary();
  return engine::As<engine::TPDFDictionary>(obj);
}

// A one-page PDF (page 3, contents 4) whose resources name /F1 as object 5;
// extra objects (number, body) follow.
inline std::string OnePagePdf(const std::string& content,
                              const std::vector<std::pair<int, std::string>>& objects, double width = 400,
                              double height = 100) {
  // Objects 1 to 4 are written here, so the extra objects should be numbered from 5 up. Object 5
  // must be among them if the page content uses /F1.
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::ostringstream page;
  page << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << width << " " << height
       << "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
  f.Object(3, page.str());
  // /Length counts the content alone, without the line break before endstream: "BT ET" gives 5.
  f.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  for (const auto& [n, body] : objects) f.Object(n, body);
  return f.Build("/Root 1 0 R");
}

// Builds an object body for OnePagePdf. The text in extra goes into the stream dictionary as it
// stands and has to be valid PDF keys and values.
inline std::string StreamBody(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + extra + " >>\nstream\n" + data + "\nendstream";
}

// Ink of a raster: pixels covered, and the bounding box of those pixels.
struct TInk {
  int Width = 0, Height = 0;
  std::vector<float> Coverage;  // 0..1, row 0 at the top
  // Valid after Finish, like the box below. Changing Coverage later does not update them.
  long Pixels = 0;
  int X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;  // inclusive box; X1 < X0 when empty

  // Needs Width, Height and Coverage to be set. The box starts inside out, with X0 = Width and X1
  // = -1, so the first inked pixel sets all four sides. With no ink it stays that way, and Empty()
  // is then true.
  void Finish(float threshold) {
    Pixels = 0;
    X0 = Width;
    Y0 = Height;
    X1 = Y1 = -1;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) {
        if (Coverage[static_cast<std::size_t>(y) * Width + x] < threshold) continue;
        ++Pixels;
        X0 = std::min(X0, x);
        Y0 = std::min(Y0, y);
        X1 = std::max(X1, x);
        Y1 = std::max(Y1, y);
      }
    }
  }
  // Also true for a TInk that was never filled, since the defaults are X0 = 0 and X1 = -1.
  bool Empty() const { return X1 < X0; }
};

// The page of a file drawn by mutool at 72 dpi, as ink (grey < 255 - 32).
inline TInk MutoolInk(const std::filesystem::path& pdf) {
  TInk ink;
  const auto out = pdf.string() + ".pgm";
  // At 72 dpi one pixel is one point, the same scale as TTextPageDrawer. If mutool fails, the
  // untouched ink goes back and reads as empty, which callers have to check.
  if (Run("mutool draw -q -r 72 -c gray -o '" + out + "' '" + pdf.string() + "' 1") != 0) return ink;
  const std::string bytes = ReadBytes(out);
  std::istringstream in(bytes);
  std::string magic;
  int maxValue = 0;
  in >> magic >> ink.Width >> ink.Height >> maxValue;
  // Exactly one whitespace byte stands between the header and the pixels. Skipping more could eat
  // pixel bytes that look like whitespace.
  in.get();
  const std::size_t offset = static_cast<std::size_t>(in.tellg());
  // Starting from zero means that pixels a short file does not deliver count as blank paper.
  ink.Coverage.assign(static_cast<std::size_t>(ink.Width) * ink.Height, 0);
  for (std::size_t i = 0; i < ink.Coverage.size() && offset + i < bytes.size(); ++i)
    ink.Coverage[i] = 1.0f - static_cast<unsigned char>(bytes[offset + i]) / 255.0f;
  // The pixel bytes were turned round above, so white (255) is 0 and black (0) is 1, and the
  // threshold is the same as in TCoverageRaster::Ink.
  ink.Finish(32.0f / 255.0f);
  return ink;
}

// Fills paths (device pixels, y down) with the non-zero rule, 4x4 samples
// per pixel.
class TCoverageRaster {
 public:
  TCoverageRaster(int width, int height) : width_(width), height_(height) {}

  // Only flattens the path and stores its polygons; Ink() does the filling. Calls add up, so the
  // glyphs of a page end in one raster.
  void FillPath(const TPDFPathData& path, const TPDFMatrix& m) {
    std::vector<std::vector<TPDFPoint>> polys;
    // Index of the next unread point. Move and Line take one point, Quad two, Cubic three and
    // Close none, so each case must advance it by just that many.
    std::size_t p = 0;
    TPDFPoint current{}, start{};
    // Points are transformed here, while current and start stay in path units. Curves are thus
    // evaluated before the transform, which gives the same result because the matrix is affine. A
    // path that does not begin with Move still gets a polygon.
    auto add = [&](TPDFPoint q) {
      if (polys.empty()) polys.emplace_back();
      polys.back().push_back(m.Apply(q));
    };
    for (auto op : path.Ops) {
      switch (op) {
        case TPDFPathData::Op::Move:
          polys.emplace_back();
          current = start = path.Points[p++];
          add(current);
          break;
        case TPDFPathData::Op::Line:
          current = path.Points[p++];
          add(current);
          break;
        case TPDFPathData::Op::Quad: {
          const TPDFPoint c = path.Points[p], e = path.Points[p + 1];
          p += 2;
          // Starts at 1 because the curve's first point is already in the polygon. At i = 8, t is
          // 1 and the end point is hit exactly.
          for (int i = 1; i <= 8; ++i) {
            const double t = i / 8.0, u = 1 - t;
            add({u * u * current.X + 2 * u * t * c.X + t * t * e.X,
                 u * u * current.Y + 2 * u * t * c.Y + t * t * e.Y});
          }
          current = e;
          break;
        }
        case TPDFPathData::Op::Cubic: {
          const TPDFPoint a = path.Points[p], b = path.Points[p + 1], e = path.Points[p + 2];
          p += 3;
          // A cubic can bend twice, so it gets 12 pieces instead of 8.
          for (int i = 1; i <= 12; ++i) {
            const double t = i / 12.0, u = 1 - t;
            add({u * u * u * current.X + 3 * u * u * t * a.X + 3 * u * t * t * b.X + t * t * t * e.X,
                 u * u * u * current.Y + 3 * u * u * t * a.Y + 3 * u * t * t * b.Y + t * t * t * e.Y});
          }
          current = e;
          break;
        }
        case TPDFPathData::Op::Close:
          // No point is added, because Ink() joins the last point of each polygon to its first.
          // Open contours are closed the same way, as filling requires.
          current = start;
          break;
      }
    }
    polygons_.insert(polygons_.end(), polys.begin(), polys.end());
  }

  // Scans each sample row: finds where the polygon edges cross it, sorts the crossings by x, and
  // fills the spans where the winding count is not zero.
  TInk Ink() const {
    TInk ink;
    ink.Width = width_;
    ink.Height = height_;
    ink.Coverage.assign(static_cast<std::size_t>(width_) * height_, 0);
    constexpr int kSub = 4;
    std::vector<std::pair<double, int>> crossings;
    for (int sy = 0; sy < height_ * kSub; ++sy) {
      // The row runs through the middle of the samples: with 4 rows per pixel, row 0 lies at y =
      // 0.125.
      const double y = (sy + 0.5) / kSub;
      crossings.clear();
      for (const auto& poly : polygons_) {
        for (std::size_t i = 0; i < poly.size(); ++i) {
          // The modulo leads from the last point back to the first, which closes the polygon.
          const TPDFPoint a = poly[i], b = poly[(i + 1) % poly.size()];
          // An edge counts when just one of its ends lies at or above the row. A corner exactly on
          // the row is then not counted twice, and horizontal edges drop out, so the division
          // below never meets a zero.
          if ((a.Y <= y) == (b.Y <= y)) continue;
          const double x = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
          // The sign is the direction of the edge, +1 for downwards on the page. A counter shape
          // drawn the other way round brings the sum back to 0 and leaves a hole.
          crossings.push_back({x, b.Y > a.Y ? 1 : -1});
        }
      }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      // Each step covers the span from one crossing to the next, so the last crossing only serves
      // as an end.
      for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
        winding += crossings[i].second;
        if (winding == 0) continue;
        // Begins with the first sample whose centre is at or right of the crossing: x = 1.0 gives
        // ceil(3.5) = 4, with its centre at 1.125. The end is exclusive, so neighbouring spans
        // never share a sample.
        for (int sx = static_cast<int>(std::ceil(crossings[i].first * kSub - 0.5));
             (sx + 0.5) / kSub < crossings[i + 1].first; ++sx) {
          const int px = sx / kSub;
          // The test on sx is needed beside the one on px, because -1 / 4 is 0 in integer division
          // and would put ink from outside into column 0.
          if (sx < 0 || px >= width_) continue;
          // Each of the 16 samples adds 1/16 at most once, so a pixel never goes above 1.
          ink.Coverage[static_cast<std::size_t>(sy / kSub) * width_ + px] += 1.0f / (kSub * kSub);
        }
      }
    }
    // 32/255 is about 0.1255. Two samples give 0.125 and fall just short, so a pixel needs three
    // of its 16 samples to count as ink.
    ink.Finish(32.0f / 255.0f);
    return ink;
  }

 private:
  int width_, height_;
  std::vector<std::vector<TPDFPoint>> polygons_;
};

// Draws the text of page 1 through our fonts: a reader for the text
// operators only (q/Q/cm, BT/ET, Tf Tm Td TD T* TL Tc Tw Tz Ts, Tj TJ ' "),
// enough for the fixtures here and for comparing whole text pages later.
class TTextPageDrawer {
 public:
  // The fonts are made from the same document, which has to outlive the drawer.
  explicit TTextPageDrawer(engine::TPDFDocument& doc) : doc_(doc), fonts_(doc) {}

  // Sets up the raster and the page's font resources, then lets Run interpret the joined content.
  TInk Draw(int pageNumber = 1) {
    engine::TPDFDictionary* page = doc_.PageTree().FindPage(pageNumber);
    double w = 0, h = 0;
    doc_.PageTree().PageSize(page, w, h);
    // Rounded up, so a page of fractional size keeps its last partial row and column.
    const int width = static_cast<int>(std::ceil(w)), height = static_cast<int>(std::ceil(h));
    TCoverageRaster raster(width, height);
    // Has to come before WorkingContents and WorkingPageResources, which both refer to the page
    // selected here.
    doc_.PageTree().SelectWorkingPage(pageNumber);
    std::string content;
    // The line break keeps the last word of one stream from running into the first word of the
    // next.
    for (engine::TPDFStream* s : doc_.PageTree().WorkingContents()) content += s->Decode() + "\n";
    fontRes_ = engine::As<engine::TPDFDictionary>(
        doc_.Resolve(doc_.PageTree().WorkingPageResources()->Lookup("Font")));
    // Turns PDF space, with y up, into pixels with y down: on a page 100 high, y = 20 becomes 80.
    const TPDFMatrix device{1, 0, 0, -1, 0, h};
    Run(content, raster, device);
    return raster.Ink();
  }

  // Collects font failures over all Draw calls. A caller should look at it, because text in a font
  // that could not be made is simply not drawn.
  TPDFRenderReport& Report() { return report_; }
  TPDFFontCollection& Fonts() { return fonts_; }

 private:
  struct TOperand {
    // The kind tells which field counts: N for Number, S for String and Name, Items for Array.
    // Number is the default, so the number branch of the reader need not set it.
    enum Kind { Number, String, Name, Array } K = Number;
    double N = 0;
    std::string S;
    std::vector<TOperand> Items;
  };

  static bool Space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
  }
  static bool Delim(char c) { return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos; }

  // Reads one token from position i and moves i past it. It returns false only at the end of the
  // input. Otherwise an empty op means that out holds an operand, and a filled op is an operator.
  bool NextOperand(const std::string& s, std::size_t& i, TOperand& out, std::string& op) {
    while (i < s.size()) {
      if (Space(s[i])) {
        ++i;
        continue;
      }
      if (s[i] == '%') {
        while (i < s.size() && s[i] != '\n') ++i;
        continue;
      }
      break;
    }
    if (i >= s.size()) return false;
    const char c = s[i];
    op.clear();
    out = TOperand{};
    if (c == '(') {
      out.K = TOperand::String;
      // Balanced parentheses belong to the string, so only a closing one at depth 0 ends it:
      // (a(b)c) gives a(b)c.
      int depth = 0;
      for (++i; i < s.size(); ++i) {
        char d = s[i];
        if (d == '\\' && i + 1 < s.size()) {
          d = s[++i];
          if (d >= '0' && d <= '7') {
            int v = 0;
            // Up to three octal digits make one byte, starting with the digit already held in d:
            // \101 gives 64 + 0 + 1 = 65, "A".
            for (int k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
              v = v * 8 + (s[i++] - '0');
            // Steps back by one because the loop's own ++i follows the continue.
            --i;
            out.S += static_cast<char>(v);
            continue;
          }
          static const std::map<char, char> esc = {
              {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'b', '\b'}, {'f', '\f'}};
          if (auto it = esc.find(d); it != esc.end()) d = it->second;
          if (d == '\n' || d == '\r') continue;
          out.S += d;
          continue;
        }
        if (d == '(') ++depth;
        if (d == ')' && depth-- == 0) {
          ++i;
          break;
        }
        out.S += d;
      }
      return true;
    }
    if (c == '<') {
      out.K = TOperand::String;
      std::string hex;
      for (++i; i < s.size() && s[i] != '>'; ++i)
        if (std::isxdigit(static_cast<unsigned char>(s[i]))) hex += s[i];
      ++i;
      // A missing last digit counts as 0, so <901> is read as 90 10.
      if (hex.size() % 2) hex += '0';
      for (std::size_t k = 0; k < hex.size(); k += 2)
        out.S += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
      return true;
    }
    if (c == '[') {
      out.K = TOperand::Array;
      ++i;
      for (;;) {
        while (i < s.size() && Space(s[i])) ++i;
        if (i >= s.size()) break;
        if (s[i] == ']') {
          ++i;
          break;
        }
        TOperand item;
        std::string itemOp;
        // The recursion also handles arrays inside arrays. A failed read means the input ended
        // before the closing bracket, and the items found so far are kept.
        if (!NextOperand(s, i, item, itemOp)) break;
        // Words that are not operands are dropped inside an array, so they cannot be taken for
        // page operators.
        if (itemOp.empty()) out.Items.push_back(item);
      }
      return true;
    }
    if (c == '/') {
      out.K = TOperand::Name;
      // The slash is left out, so S can be passed straight to Lookup.
      for (++i; i < s.size() && !Space(s[i]) && !Delim(s[i]); ++i) out.S += s[i];
      return true;
    }
    std::string word;
    while (i < s.size() && !Space(s[i]) && !Delim(s[i])) word += s[i++];
    // A stray delimiter such as ")" forms no word. Stepping over it keeps the loop in Run from
    // standing still, and "?" is an operator that no branch there knows.
    if (word.empty()) {
      ++i;
      op = "?";
      return true;
    }
    char* end = nullptr;
    // Only a word that converts to its last character is a number. "Tf" stops at once and becomes
    // an operator.
    const double v = std::strtod(word.c_str(), &end);
    if (*end == '\0') {
      out.N = v;
      return true;
    }
    op = word;
    return true;
  }

  // Interprets the content: operands gather on the stack until an operator arrives, uses them and
  // empties it. The member functions above only read tokens; the text state lives in this
  // function's locals.
  void Run(const std::string& s, TCoverageRaster& raster, const TPDFMatrix& device) {
    std::vector<TOperand> stack;
    std::vector<TPDFMatrix> ctmStack;
    // ctm starts as the device matrix, so whatever goes through it ends in pixels. tm moves with
    // each glyph, while tlm keeps the start of the line.
    TPDFMatrix ctm = device, tm, tlm;
    TPDFRenderFont* font = nullptr;
    // Horizontal scaling is held as a factor, so 1 means 100 %.
    double size = 0, tc = 0, tw = 0, th = 1, tl = 0, rise = 0;
    std::size_t i = 0;
    TOperand operand;
    std::string op;
    // Counts from the top of the stack, so num(0) is the last operand written and a matrix reads
    // num(5) down to num(0). A missing operand gives 0.
    auto num = [&](std::size_t k) { return stack.size() > k ? stack[stack.size() - 1 - k].N : 0.0; };
    // Draws one string and leaves tm behind its last glyph, so the next string goes on from there.
    auto show = [&](const std::string& bytes) {
      if (font == nullptr) return;
      std::vector<TPDFCharCode> codes;
      font->SplitCodes(bytes, codes);
      for (const TPDFCharCode& code : codes) {
        // The leftmost matrix applies first: font size, scaling and rise, then the text matrix,
        // then the page. It is rebuilt for each glyph because tm has moved.
        const TPDFMatrix trm = TPDFMatrix{size * th, 0, 0, size, 0, rise}.Then(tm).Then(ctm);
        // A glyph without a path, as a space may be, draws nothing but still advances below.
        if (const TPDFPathData* path = font->GlyphPath(code)) {
          TPDFMatrix glyph{0.001, 0, 0, 0.001, 0, 0};
          if (font->Vertical()) {
            const TPDFPoint o = font->VerticalOrigin(code);
            // The origin comes already negated, so adding it shifts the glyph: -250 moves it left
            // by a quarter of the font size.
            glyph.E = o.X * 0.001;
            glyph.F = o.Y * 0.001;
          }
          raster.FillPath(*path, glyph.Then(trm));
        }
        // Advances are in thousandths of the font size: 722 at size 10 moves the pen by 7.22.
        const double advance = font->Advance(code) / 1000.0;
        // Word spacing applies to the single-byte code 32 only. A two-byte code with the value 32
        // does not get it.
        const double spacing = tc + ((code.Bytes == 1 && code.Code == 32) ? tw : 0);
        if (font->Vertical()) {
          // Vertical text moves along y, where the horizontal scaling has no effect. The advance
          // is normally negative, so the pen goes down.
          tm = TPDFMatrix{1, 0, 0, 1, 0, advance * size + spacing}.Then(tm);
        } else {
          // The scaling covers the spacing too: advance 0.5, size 10, spacing 1 and scaling 0.5
          // give (5 + 1) * 0.5 = 3.
          tm = TPDFMatrix{1, 0, 0, 1, (advance * size + spacing) * th, 0}.Then(tm);
        }
      }
    };
    while (NextOperand(s, i, operand, op)) {
      if (op.empty()) {
        stack.push_back(operand);
        continue;
      }
      if (op == "q")
        ctmStack.push_back(ctm);
      else if (op == "Q" && !ctmStack.empty()) {
        ctm = ctmStack.back();
        ctmStack.pop_back();
      } else if (op == "cm")
        ctm = TPDFMatrix{num(5), num(4), num(3), num(2), num(1), num(0)}.Then(ctm);
      else if (op == "BT")
        tm = tlm = TPDFMatrix{};
      else if (op == "Tm")
        tm = tlm = TPDFMatrix{num(5), num(4), num(3), num(2), num(1), num(0)};
      else if (op == "Td" || op == "TD") {
        // TD also sets the leading: "0 -12 TD" makes it 12, so a following T* goes down by 12
        // again.
        if (op == "TD") tl = -num(0);
        // Counts from the start of the line, not from where the last string ended, which is why
        // tlm is kept beside tm.
        tm = tlm = TPDFMatrix{1, 0, 0, 1, num(1), num(0)}.Then(tlm);
      } else if (op == "T*" || op == "'" || op == "\"") {
        // The double quote operator takes word spacing, character spacing and the string, in this
        // order. Both spacings stay set afterwards.
        if (op == "\"") {
          tw = num(2);
          tc = num(1);
        }
        // The line move comes before the string is shown, because ' and \" put their text on the
        // next line.
        tm = tlm = TPDFMatrix{1, 0, 0, 1, 0, -tl}.Then(tlm);
        if (op != "T*" && !stack.empty()) show(stack.back().S);
      } else if (op == "TL")
        tl = num(0);
      else if (op == "Tc")
        tc = num(0);
      else if (op == "Tw")
        tw = num(0);
      else if (op == "Tz")
        th = num(0) / 100;
      else if (op == "Ts")
        rise = num(0);
      else if (op == "Tf" && stack.size() >= 2) {
        size = num(0);
        // Cleared first, so that after a failed lookup nothing is drawn, instead of text in the
        // previous font.
        font = nullptr;
        if (fontRes_ != nullptr) {
          // The size is on top of the stack and the font name below it, hence size() - 2.
          auto* dict =
              engine::As<engine::TPDFDictionary>(doc_.Resolve(fontRes_->Lookup(stack[stack.size() - 2].S)));
          font = fonts_.FontFor(dict, report_);
        }
      } else if (op == "Tj" && !stack.empty())
        show(stack.back().S);
      else if (op == "TJ" && !stack.empty()) {
        for (const TOperand& item : stack.back().Items) {
          if (item.K == TOperand::String) {
            show(item.S);
          } else if (font != nullptr) {
            // Numbers in TJ are subtracted, in thousandths of the font size: -250 at size 12 moves
            // the pen on by 3.
            const double shift = -item.N / 1000 * size;
            tm = font->Vertical() ? TPDFMatrix{1, 0, 0, 1, 0, shift}.Then(tm)
                                  : TPDFMatrix{1, 0, 0, 1, shift * th, 0}.Then(tm);
          }
        }
      }
      // Runs for unknown operators as well, so their operands cannot leak into the next one.
      stack.clear();
    }
  }

  engine::TPDFDocument& doc_;
  TPDFFontCollection fonts_;
  TPDFRenderReport report_;
  // Set by Draw before Run reads it, and replaced for each page. While it is null, Tf selects no
  // font.
  engine::TPDFDictionary* fontRes_ = nullptr;
};

// Judges our glyph ink against mutool's for page 1 of a file: the box within
// 2 pixels, the inked share within 10 % (relative).
inline void ExpectInkLikeMutool(const std::filesystem::path& pdf) {
  SCOPED_TRACE(pdf.string());
  auto doc = LoadDocument(ReadBytes(pdf));
  // An ASSERT leaves only this function, and the calling test carries on.
  ASSERT_NE(doc, nullptr);
  TTextPageDrawer drawer(*doc);
  const TInk ours = drawer.Draw();
  const TInk theirs = MutoolInk(pdf);
  EXPECT_TRUE(drawer.Report().Complete()) << drawer.Report().Summary();
  // An empty result can also mean that mutool did not run. Stopping here avoids comparing boxes
  // that hold no real values.
  ASSERT_FALSE(theirs.Empty());
  ASSERT_FALSE(ours.Empty());
  EXPECT_NEAR(ours.X0, theirs.X0, 2);
  EXPECT_NEAR(ours.Y0, theirs.Y0, 2);
  EXPECT_NEAR(ours.X1, theirs.X1, 2);
  EXPECT_NEAR(ours.Y1, theirs.Y1, 2);
  EXPECT_NEAR(static_cast<double>(ours.Pixels), static_cast<double>(theirs.Pixels), 0.10 * theirs.Pixels);
}

}  // namespace leafcutter::testing
