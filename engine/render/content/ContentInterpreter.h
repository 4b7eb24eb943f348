// The content interpreter: reads page content, forms and Type3 glyph
// procedures, keeps the graphics and text state, and drives a canvas with
// device-space paths, paints, clips and images. Knows nothing of Cairo.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/document/Document.h"
#include "engine/document/ObjectReadCheck.h"
#include "engine/render/base/RenderCanvas.h"
#include "engine/render/base/RenderPaint.h"
#include "engine/render/base/RenderReport.h"
#include "engine/render/base/RenderTransparency.h"
#include "engine/render/base/RenderTypes.h"
#include "engine/render/color/ColorSpace.h"
#include "engine/render/content/OptionalContent.h"
#include "engine/render/fonts/FontCollection.h"

namespace leafcutter::engine::render {

class TContentLexer;
class TPDFPattern;

// The graphics state that q saves and Q restores.
struct TPDFGraphicsState {
  TPDFMatrix CTM;
  TPDFColorSpacePtr FillSpace;  // nullptr: chosen by the operand count
  TPDFColorSpacePtr StrokeSpace;
  bool FillPattern = false;  // fill colour space is a pattern space
  bool StrokePattern = false;
  TPDFColor FillColor;
  TPDFColor StrokeColor;
  double FillAlpha = 1;
  double StrokeAlpha = 1;
  double LineWidth = 1;
  int LineCap = 0;
  int LineJoin = 0;
  double MiterLimit = 10;
  std::vector<double> Dashes;
  double DashPhase = 0;
  // text state
  TPDFRenderFont* Font = nullptr;
  std::string FontName;      // resource name of the selected font
  bool FontMissing = false;  // Tf named a font that could not be made
  double FontSize = 0;
  double CharSpacing = 0;
  double WordSpacing = 0;
  double HorizontalScaling = 100;
  double Leading = 0;
  double Rise = 0;
  int RenderMode = 0;
  int ClipToken = 0;  // the canvas clip this state was saved with
  // transparency: /BM, and the canvas's number of the /SMask in force (0 none)
  TPDFBlendMode BlendMode = TPDFBlendMode::Normal;
  int SoftMask = 0;
  // Pattern paints: the pattern scn/SCN chose (nullptr: none found) and the
  // Pattern space it was chosen in (its base colours uncoloured patterns).
  TPDFObject* FillPatternObject = nullptr;
  TPDFObject* StrokePatternObject = nullptr;
  TPDFColorSpacePtr FillPatternSpace;
  TPDFColorSpacePtr StrokePatternSpace;
};

// Which annotations a page render paints.
struct TPDFAnnotationSwitches {
  bool DrawFormFields = true;   // widgets of forms
  bool DrawAnnotations = true;  // every other annotation
  bool FormFieldsOnly = false;  // widgets only: no page content, no other annotation
};

class TContentInterpreter {
 public:
  // Fonts may be nullptr (text is then reported as not drawn).
  TContentInterpreter(TPDFDocument& document, TPDFGenericCanvas& canvas, TPDFFontCollection* fonts,
                      TPDFRenderReport& report);
  ~TContentInterpreter();
  TContentInterpreter(const TContentInterpreter&) = delete;
  TContentInterpreter& operator=(const TContentInterpreter&) = delete;

  // Pixels per inch of the target (line width 0 and thin lines become one
  // device pixel; only needed for that).
  void SetResolution(double dpi) { resolution_ = dpi > 0 ? dpi : 72; }

  // Replaces the font collection as the source of fonts (tests give fonts
  // of their own this way).
  using TFontResolver = std::function<TPDFRenderFont*(TPDFDictionary* fontDict, TPDFRenderReport& report)>;
  void SetFontResolver(TFontResolver resolver) { fontResolver_ = std::move(resolver); }

  // -- optional content and annotations
  // The group states hidden content is judged by (kept by the caller for
  // the renderer's life). Without them RunPage computes them itself.
  void SetOptionalContent(const TOptionalContentStates* states) { ocgStates_ = states; }
  void SetAnnotationSwitches(const TPDFAnnotationSwitches& switches) { annotationSwitches_ = switches; }

  // Runs the content of a page dictionary (its /Contents, with its inherited
  // /Resources) under the initial matrix, with its annotations: highlights
  // beneath the content, the others above it.
  void RunPage(TPDFDictionary* page, const TPDFMatrix& initialMatrix);
  // Runs content bytes with the given resources under the initial matrix.
  void RunContent(std::string_view content, TPDFDictionary* resources, const TPDFMatrix& initialMatrix);

  // "Rendering exception: <text>\r\nToken position <n>" after an error that
  // cut the content short; empty otherwise. The report holds it as well.
  const std::string& Message() const { return message_; }

 private:
  struct TRun;
  struct TOperand;

  void Interpret(std::string_view content, TPDFDictionary* resources, int depth, bool type3Glyph);
  void Execute(TRun& run, int op);

  // paths
  void EnsurePath();
  bool CountSegment();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void ClosePath();
  void Rectangle(double x, double y, double w, double h);
  void PaintPath(bool fill, bool stroke, TPDFFillRule rule, bool close);
  void EndPathNoPaint();
  void ApplyFillPaint();
  void ApplyStrokePaint();
  bool CanFill();
  bool CanStroke();

  // state
  void Save(TRun& run);
  void Restore(TRun& run);
  void ApplyExtGState(TRun& run, const std::string& name);
  void SelectFont(TRun& run, const std::string& name, double size);
  TPDFRenderFont* FontFor(TPDFDictionary* dict);
  void SetColorSpace(TRun& run, const std::string& name, bool stroke);
  void SetColor(TRun& run, bool stroke, bool allowPattern);
  void SetDeviceColor(TRun& run, bool stroke, const TPDFColorSpacePtr& space);

  // text
  void ShowText(TRun& run, const std::string& bytes);
  void ShowTextArray(TRun& run);
  void FinishTextObject(TRun& run);
  void NextLine(TRun& run);
  void RunType3Glyph(TRun& run, TPDFRenderFont& font, const TPDFCharCode& code,
                     const TPDFMatrix& glyphMatrix);

  // shadings and patterns (RendererPatterns.cpp)
  void SetPatternColor(bool stroke, const std::string& name, const double* values, std::size_t count,
                       TPDFDictionary* resources);
  TPDFPattern* PatternFor(TPDFObject* object, TPDFDictionary* resources);
  // Makes the paint of the current fill (stroke) pattern; false (and
  // reported) when there is nothing to paint with.
  bool PreparePatternPaint(bool stroke);
  std::shared_ptr<const TPDFPaint> TilePaint(TPDFPattern& pattern, const TPDFMatrix& toDevice,
                                             TPDFColor colour);
  void PaintShading(const std::string& name, TPDFDictionary* resources);
  // Counts a mesh paint's patches against the page's bound; false (and
  // reported) beyond it.
  bool CountMesh(const TPDFPaint& paint);

  // XObjects and images
  void DoXObject(TRun& run, const std::string& name);
  void DrawForm(TRun& run, TPDFStream& form, const std::string& name);
  void DrawImage(TRun& run, TPDFStream* image, std::size_t* inlinePosition, TRun* inlineRun);

  // optional content and annotations (Annotations.cpp;
  // RunAppearance sits beside DrawForm)
  bool ContentVisible(TPDFObject* oc) const;
  bool MarkedContentVisible(TPDFDictionary* resources, const std::string& properties) const;
  void PaintAnnotations(TPDFDictionary* page, int pass, const TPDFMatrix& initialMatrix);
  void PaintAppearance(TPDFDictionary* annotation, TPDFDictionary* pageResources,
                       const TPDFMatrix& initialMatrix);
  void DrawLinkBorder(TPDFDictionary* annotation, const double rect[4], const TPDFMatrix& initialMatrix);
  // A line annotation without an appearance, drawn from /L, /C and /BS.
  void DrawLineAnnotation(TPDFDictionary* annotation, const TPDFMatrix& initialMatrix);
  void RunAppearance(TPDFStream& form, const TPDFMatrix& ctm, TPDFDictionary* resources);
  const TOptionalContentStates* ocgStates_ = nullptr;
  TOptionalContentStates ownOcgStates_;
  bool visible_ = true;  // the running content's optional-content flag
  TPDFAnnotationSwitches annotationSwitches_;

  TPDFDocument& doc_;
  TPDFGenericCanvas& canvas_;
  TPDFFontCollection* fonts_;
  TFontResolver fontResolver_;
  TPDFRenderReport& report_;
  // Whether what the page needs was read whole (missing, skipped or cut short objects).
  TPDFReadCheck readCheck_;
  // Reports Value (a resource the page uses) when it could not be read whole;
  // true when it was reported. StreamData: see TPDFReadCheck::Problem.
  bool ReportUnread(TPDFObject* value, TPDFNotDrawnKind kind, const std::string& what,
                    bool streamData = true);
  double resolution_ = 72;

  TPDFGraphicsState gs_;
  bool pathOpen_ = false;
  bool hasCurrentPoint_ = false;
  TPDFPoint current_;
  TPDFPoint subpathStart_;
  std::size_t segments_ = 0;
  bool clipPending_ = false;
  TPDFFillRule clipRule_ = TPDFFillRule::NonZero;

  std::size_t operators_ = 0;
  std::size_t glyphs_ = 0;
  std::size_t nestedRuns_ = 0;
  // Decoded form and glyph-procedure contents, kept for the page.
  std::unordered_map<const TPDFStream*, std::string> contentCache_;
  std::size_t contentCacheBytes_ = 0;
  // The decoded content of a form or glyph procedure: from the cache, else
  // decoded (into holder when the cache is full).
  std::string_view CachedContent(TPDFStream& stream, std::string& holder);
  bool CountNestedRun();
  bool stopped_ = false;  // a page-wide bound was reached
  std::unordered_set<const TPDFObject*> activeForms_;
  std::string message_;

  // -- transparency (TransparencyGroups.cpp)
  // /BM and /SMask of an ExtGState.
  void ApplyTransparencyState(TRun& run, TPDFDictionary& extGState);
  // The canvas's number for a soft-mask dictionary under the current
  // matrix, made on first use; 0 when there is none or it cannot be made.
  int SoftMaskFor(TRun& run, TPDFDictionary& mask);
  // Hands blend mode and soft mask to the canvas before a painting call
  // (only when they changed since the last one).
  void SyncTransparency();
  // A transparency group form: begins its canvas group (when its result
  // differs from drawing its content directly) and resets the state its
  // content starts from. EndFormGroup composes the group with the state
  // outside it.
  struct TGroupScope {
    bool Transparency = false;  // the form is a transparency group
    bool Pushed = false;        // a canvas group was begun
    TPDFBlendMode SentBlend = TPDFBlendMode::Normal;
    int SentMask = 0;
  };
  TGroupScope BeginFormGroup(TPDFDictionary& form, const std::string& name);
  void EndFormGroup(const TGroupScope& scope, const TPDFGraphicsState& outer);
  struct TSoftMaskKey {
    const TPDFDictionary* Mask;
    double M[6];
    bool operator<(const TSoftMaskKey& o) const;
  };
  std::map<TSoftMaskKey, int> softMasks_;
  TPDFBlendMode sentBlend_ = TPDFBlendMode::Normal;  // what the canvas was last told
  int sentMask_ = 0;

  // shadings and patterns
  struct TTileKey {
    const TPDFPattern* Pattern;
    int StepWidth, StepHeight, CellWidth, CellHeight;
    int PhaseX, PhaseY;    // of a tile drawn at device phase, 1/256 pixel; -1 otherwise
    std::uint32_t Colour;  // uncoloured patterns: the colour drawn with
    bool operator==(const TTileKey&) const = default;
  };
  struct TTileKeyHash {
    std::size_t operator()(const TTileKey& k) const;
  };
  struct TTile {
    int Id = 0;
    std::shared_ptr<TPDFPaint> Paint;  // the last paint made from it
    double Pixels = 0;                 // counted against the page's tile bound
  };
  std::unordered_map<const TPDFObject*, std::unique_ptr<TPDFPattern>> patterns_;
  std::unordered_map<TTileKey, TTile, TTileKeyHash> tiles_;
  double tilePixels_ = 0;
  // The tile of the paint made for the other side of the path being painted
  // (fill or stroke): dropping the kept tiles for the bound spares it.
  int keepTile_ = 0;
  std::size_t meshPatches_ = 0;  // painted on this page
  int patternNesting_ = 0;
  TPDFMatrix baseMatrix_;  // the default space of the content running now
  int runDepth_ = 0;
  bool nextRunUncoloured_ = false;  // the next content runs as an uncoloured cell
  std::shared_ptr<const TPDFPaint> fillPaint_;
  std::shared_ptr<const TPDFPaint> strokePaint_;
};

}  // namespace leafcutter::engine::render
