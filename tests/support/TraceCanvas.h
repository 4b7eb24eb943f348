// A canvas that writes every call as one line of text, so that tests of the
// content interpreter compare call sequences instead of pixels. Numbers are
// rounded to two decimals.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/base/RenderCanvas.h"

namespace leafcutter::testing {

// The overrides draw nothing; they append to Calls in the order they are called. Clips, masks and
// tiles get their numbers from plain counters that start at 1, so a test can work out beforehand
// which number appears in a later "restore", "softmask" or "endgroup" line.
class TraceCanvas : public engine::render::TPDFGenericCanvas {
 public:
  using TPDFColor = engine::render::TPDFColor;
  using TPDFFillRule = engine::render::TPDFFillRule;

  // Nothing in the class empties this list. A test that clears it to look at a later stretch still
  // finds the counters where they stood.
  std::vector<std::string> Calls;

  // All calls joined by "; " (handy for one-line expectations).
  std::string Joined() const {
    std::string s;
    for (const auto& c : Calls) {
      // The separator is added only once s has text, so "begin" and "fill" give "begin; fill", and
      // no calls give an empty string.
      if (!s.empty()) s += "; ";
      s += c;
    }
    return s;
  }

  void BeginPath() override { Calls.push_back("begin"); }
  void MoveTo(double x, double y) override { Calls.push_back("move " + N(x) + " " + N(y)); }
  void LineTo(double x, double y) override { Calls.push_back("line " + N(x) + " " + N(y)); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    Calls.push_back("curve " + N(x1) + " " + N(y1) + " " + N(x2) + " " + N(y2) + " " + N(x3) + " " + N(y3));
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    Calls.push_back("quad " + N(cx) + " " + N(cy) + " " + N(x) + " " + N(y));
  }
  void ClosePath() override { Calls.push_back("close"); }
  void SetFillColor(TPDFColor c, double alpha) override {
    // Full opacity is left out to keep common lines short; alpha 0.5 adds " a0.5". The comparison
    // uses the unrounded value, so 0.999 still adds a suffix, printed as " a1".
    Calls.push_back("fillcolor " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
                    std::to_string(c.B) + (alpha != 1 ? " a" + N(alpha) : ""));
  }
  void SetStrokeColor(TPDFColor c, double alpha) override {
    Calls.push_back("strokecolor " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
                    std::to_string(c.B) + (alpha != 1 ? " a" + N(alpha) : ""));
  }
  void SetPen(const engine::render::TPDFPen& pen) override {
    std::string s =
        "pen " + N(pen.Width) + " cap" + std::to_string(pen.Cap) + " join" + std::to_string(pen.Join);
    // A solid line has no dashes, and its phase is then left out too. Dashes 3 and 2 with phase 1
    // add " dash 3 2 phase 1".
    if (!pen.Dashes.empty()) {
      s += " dash";
      for (double d : pen.Dashes) s += " " + N(d);
      s += " phase " + N(pen.DashPhase);
    }
    Calls.push_back(s);
  }
  void SetFillRule(TPDFFillRule rule) override {
    Calls.push_back(rule == TPDFFillRule::EvenOdd ? "rule evenodd" : "rule nonzero");
  }
  void Fill() override { Calls.push_back("fill"); }
  void Stroke() override { Calls.push_back("stroke"); }
  void FillStroke() override { Calls.push_back("fillstroke"); }
  void EndPath() override { Calls.push_back("endpath"); }
  void SetClipPending(TPDFFillRule rule) override {
    Calls.push_back(rule == TPDFFillRule::EvenOdd ? "clip evenodd" : "clip nonzero");
  }
  int SaveClip() override {
    // The depth is raised before it is written, so the line and the returned token agree, and the
    // outermost save is 1.
    Calls.push_back("save " + std::to_string(++depth_));
    return depth_;
  }
  void RestoreClip(int token) override {
    Calls.push_back("restore " + std::to_string(token));
    // Restoring a token also drops the saves nested in it: after save 1 and save 2, restore 1 sets
    // the depth to 0 and the next save is 1 again. Tokens are therefore nesting levels, not unique
    // numbers.
    depth_ = token - 1;
  }
  void DrawImage(const engine::render::TPDFRaster& r, engine::render::TPDFPoint p0,
                 engine::render::TPDFPoint p1, engine::render::TPDFPoint p2) override {
    Calls.push_back("image " + std::to_string(r.Width) + "x" + std::to_string(r.Height) + " " + N(p0.X) +
                    " " + N(p0.Y) + " " + N(p1.X) + " " + N(p1.Y) + " " + N(p2.X) + " " + N(p2.Y));
  }

  // Transparency calls; masks are numbered from 1 in the order made.
  void SetBlendMode(engine::render::TPDFBlendMode mode) override {
    Calls.push_back("blend " + std::string(engine::render::BlendModeName(mode)));
  }
  void SetSoftMask(int mask) override { Calls.push_back("softmask " + std::to_string(mask)); }
  bool BeginSoftMask(const engine::render::TPDFSoftMaskSetup& s) override {
    std::string c = s.Luminosity ? "beginmask luminosity" : "beginmask alpha";
    if (s.Luminosity)
      c += " bc " + std::to_string(s.Backdrop.R) + " " + std::to_string(s.Backdrop.G) + " " +
           std::to_string(s.Backdrop.B);
    // Only the two ends of the table are compared with the identity, 0 to 0 and 255 to 255. An
    // inverting table shows as " tr 255..0"; one that differs only in between leaves no mark.
    if (s.Transfer[255] != 255 || s.Transfer[0] != 0)
      c += " tr " + std::to_string(s.Transfer[0]) + ".." + std::to_string(s.Transfer[255]);
    // A box with an infinite or NaN X edge is left out of the line.
    if (std::isfinite(s.X1) && std::isfinite(s.X2))
      c += " box " + N(s.X1) + " " + N(s.Y1) + " " + N(s.X2) + " " + N(s.Y2);
    Calls.push_back(c);
    return true;
  }
  int EndSoftMask() override {
    // The number is given at the end of a mask, so a mask made inside another gets the lower one.
    Calls.push_back("endmask " + std::to_string(++masks_));
    return masks_;
  }
  bool BeginGroup(bool isolated, bool knockout) override {
    Calls.push_back(std::string("begingroup") + (isolated ? " isolated" : "") +
                    (knockout ? " knockout" : ""));
    return true;
  }
  void EndGroup(double alpha, engine::render::TPDFBlendMode mode, int mask) override {
    // Unlike in the colour lines, alpha is written here even when it is 1.
    Calls.push_back("endgroup a" + N(alpha) + " " + std::string(engine::render::BlendModeName(mode)) +
                    " mask " + std::to_string(mask));
  }

  // Shadings and patterns: the paint's kind and its matrix's offset.
  void SetFillPaint(std::shared_ptr<const engine::render::TPDFPaint> paint) override {
    Calls.push_back("fillpaint " + Paint(paint.get()));
  }
  void SetStrokePaint(std::shared_ptr<const engine::render::TPDFPaint> paint) override {
    Calls.push_back("strokepaint " + Paint(paint.get()));
  }
  void PaintClip(const std::shared_ptr<const engine::render::TPDFPaint>& paint, double alpha) override {
    Calls.push_back("paintclip " + Paint(paint.get()) + (alpha != 1 ? " a" + N(alpha) : ""));
  }
  bool BeginTile(int w, int h) override {
    Calls.push_back("tile " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  }
  int EndTile(int w, int h) override {
    Calls.push_back("endtile " + std::to_string(w) + "x" + std::to_string(h));
    // The new tile's number goes back to the caller only; the trace line holds just the size.
    return ++tiles_;
  }
  static std::string Paint(const engine::render::TPDFPaint* p) {
    if (p == nullptr) return "none";
    // The names are picked by the numeric value of Kind, so their order must follow that
    // enumeration, and a new kind needs a name here or the index runs past the array.
    static const char* const kKinds[] = {"linear", "radial", "mesh", "image", "tile"};
    return std::string(kKinds[static_cast<int>(p->Kind)]) + " at " + N(p->Matrix.E) + " " + N(p->Matrix.F);
  }

  static std::string N(double v) {
    char buf[32];
    // Rounding to hundredths hides floating-point noise: 0.1 + 0.2 becomes 0.3, so expectations
    // can be written by hand.
    v = std::round(v * 100) / 100;
    // Negative zero compares equal to 0, so the assignment replaces it: -0.001 rounds to -0.0 and
    // is then printed as "0".
    if (v == 0) v = 0;  // no "-0"
    // %g drops trailing zeros, so 12.50 prints as "12.5", but it keeps six significant digits:
    // 12345.67 prints as "12345.7".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

 private:
  int depth_ = 0;
  int masks_ = 0;
  int tiles_ = 0;
};

}  // namespace leafcutter::testing
