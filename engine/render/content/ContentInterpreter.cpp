// Content interpreter: operator table, graphics state, paths, text, forms,
// images and marked content.
#include "engine/render/content/ContentInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "engine/document/NumberArrays.h"
#include "engine/document/PageQueries.h"
#include "engine/render/base/RenderLimits.h"
#include "engine/render/content/ContentLexer.h"
#include "engine/render/images/ImageDecoder.h"
#include "engine/render/patterns/Pattern.h"

namespace leafcutter::engine::render {
namespace {

// The operator table: identifier, operator text, operand signature. In a
// signature n is a number, N a name, s a string, a an array, x anything;
// "*" takes whatever the stack holds. An operator whose operands do not
// match is skipped with them.
#define LEAFCUTTER_CONTENT_OPERATORS(X) \
  X(w, "w", "n")                        \
  X(J, "J", "n")                        \
  X(j, "j", "n")                        \
  X(M, "M", "n")                        \
  X(d, "d", "an")                       \
  X(ri, "ri", "N")                      \
  X(i, "i", "n")                        \
  X(gs, "gs", "N")                      \
  X(q, "q", "")                         \
  X(Q, "Q", "")                         \
  X(cm, "cm", "nnnnnn")                 \
  X(m, "m", "nn")                       \
  X(l, "l", "nn")                       \
  X(c, "c", "nnnnnn")                   \
  X(v, "v", "nnnn")                     \
  X(y, "y", "nnnn")                     \
  X(h, "h", "")                         \
  X(re, "re", "nnnn")                   \
  X(S, "S", "")                         \
  X(s, "s", "")                         \
  X(f, "f", "")                         \
  X(F, "F", "")                         \
  X(fStar, "f*", "")                    \
  X(B, "B", "")                         \
  X(BStar, "B*", "")                    \
  X(b, "b", "")                         \
  X(bStar, "b*", "")                    \
  X(n, "n", "")                         \
  X(W, "W", "")                         \
  X(WStar, "W*", "")                    \
  X(BT, "BT", "")                       \
  X(ET, "ET", "")                       \
  X(Tc, "Tc", "n")                      \
  X(Tw, "Tw", "n")                      \
  X(Tz, "Tz", "n")                      \
  X(TL, "TL", "n")                      \
  X(Tf, "Tf", "Nn")                     \
  X(Tr, "Tr", "n")                      \
  X(Ts, "Ts", "n")                      \
  X(Td, "Td", "nn")                     \
  X(TD, "TD", "nn")                     \
  X(Tm, "Tm", "nnnnnn")                 \
  X(TStar, "T*", "")                    \
  X(Tj, "Tj", "s")                      \
  X(TJ, "TJ", "a")                      \
  X(Quote, "'", "s")                    \
  X(DoubleQuote, "\"", "nns")           \
  X(d0, "d0", "nn")                     \
  X(d1, "d1", "nnnnnn")                 \
  X(CS, "CS", "N")                      \
  X(cs, "cs", "N")                      \
  X(SC, "SC", "*")                      \
  X(SCN, "SCN", "*")                    \
  X(sc, "sc", "*")                      \
  X(scn, "scn", "*")                    \
  X(G, "G", "n")                        \
  X(g, "g", "n")                        \
  X(RG, "RG", "nnn")                    \
  X(rg, "rg", "nnn")                    \
  X(K, "K", "nnnn")                     \
  X(k, "k", "nnnn")                     \
  X(sh, "sh", "N")                      \
  X(BI, "BI", "")                       \
  X(Do, "Do", "N")                      \
  X(MP, "MP", "N")                      \
  X(DP, "DP", "Nx")                     \
  X(BMC, "BMC", "N")                    \
  X(BDC, "BDC", "Nx")                   \
  X(EMC, "EMC", "")                     \
  X(BX, "BX", "")                       \
  X(EX, "EX", "")

// The enumerators and kSignatures are expanded from the same list, so an Op value is also the
// index of its signature: kOp_w is 0 and kSignatures[0] is "n". A new operator needs a row in the
// list and a case in Execute.
enum Op : int {
#define LEAFCUTTER_OP_ENUM(id, text, sig) kOp_##id,
  LEAFCUTTER_CONTENT_OPERATORS(LEAFCUTTER_OP_ENUM)
#undef LEAFCUTTER_OP_ENUM
      kOpCount,
  // Lies outside the table's indices, so it must be ruled out before kSignatures is indexed.
  kOpUnknown = -1,
};

// One character stands for one operand, in the order written, so a signature's length is the
// operand count: "an" asks for an array below a number, and "" asks for nothing.
constexpr const char* kSignatures[] = {
#define LEAFCUTTER_OP_SIG(id, text, sig) sig,
    LEAFCUTTER_CONTENT_OPERATORS(LEAFCUTTER_OP_SIG)
#undef LEAFCUTTER_OP_SIG
};

// Packs the text into an integer, first character in the lowest byte: "BT" gives 0x42 | 0x54 << 8
// = 0x5442. Being constexpr, it can form the case labels of LookupOperator, and two rows with the
// same operator text then fail to compile as duplicate labels.
constexpr std::uint32_t OpKey(const char* s) {
  std::uint32_t key = 0;
  for (int i = 0; i < 4 && s[i] != 0; ++i)
    key |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return key;
}

// Packs the word exactly as OpKey does, so one integer switch replaces a chain of string
// comparisons. The match is case-sensitive: "Tj" and "TJ" give different keys. The two packings
// have to stay alike.
int LookupOperator(std::string_view word) {
  // Three characters is the longest operator text in the table. A longer entry would need this
  // bound raised, and beyond four characters the 32-bit key would no longer hold the text.
  if (word.empty() || word.size() > 3) return kOpUnknown;
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < word.size(); ++i)
    key |= static_cast<std::uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  switch (key) {
#define LEAFCUTTER_OP_CASE(id, text, sig) \
  case OpKey(text):                       \
    return kOp_##id;
    LEAFCUTTER_CONTENT_OPERATORS(LEAFCUTTER_OP_CASE)
#undef LEAFCUTTER_OP_CASE
    default:
      return kOpUnknown;
  }
}

// Narrowest stroke drawn, in device pixels (see ApplyStrokePaint).
constexpr double kMinStrokePixels = 0.2;

// Used on the left of Then, so the shift is measured in the space of the matrix that follows and
// is scaled and turned by it.
TPDFMatrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }

// Coordinates come from file numbers multiplied by matrices and can overflow; points failing this
// test are kept away from the canvas.
bool Finite(TPDFPoint p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// One scale factor for lengths that have no direction, such as line widths and dashes: the square
// root of the area scale. A matrix scaling by 2 across and 8 up has determinant 16 and gives 4. A
// singular matrix gives 0, and so does an overflowing one.
double MatrixScale(const TPDFMatrix& m) {
  const double s = std::sqrt(std::fabs(m.Determinant()));
  return std::isfinite(s) ? s : 0;
}

// A matrix from six numbers of an array (identity when it is not one).
TPDFMatrix MatrixFrom(TPDFDocument& doc, TPDFObject* value) {
  double v[6];
  if (!ReadNumbers(doc, value, v)) return {};
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The fallback stands in for a missing, non-numeric or non-finite value. Callers pass the current
// setting to keep it, or a fixed default to reset it.
double NumberOf(TPDFDocument& doc, TPDFObject* value, double fallback) {
  auto* n = doc.ResolveAs<TPDFNumeric>(value);
  return n != nullptr && std::isfinite(n->Value()) ? n->Value() : fallback;
}

// A page's or form's decoded content, cut at the content bound.
std::string DecodedContent(TPDFStream& stream, bool& cut) {
  std::string data = stream.Decode();
  if (data.size() > kMaxContentBytes) {
    data.resize(kMaxContentBytes);
    // The flag is set here but not cleared otherwise, so RunPage can gather the outcome of several
    // streams in one variable.
    cut = true;
  }
  return data;
}

}  // namespace

// One operand, or one element of an array operand. Kind decides which other fields count: slots
// are reused, so Text or Number may still hold a value from an earlier operand. An array has Kind
// ArrayBegin and refers to its elements by index rather than by pointer, because ArrayItems can
// reallocate while it grows.
struct TContentInterpreter::TOperand {
  TContentToken Kind = TContentToken::Number;
  double Number = 0;
  std::string Text;
  std::uint32_t ArrayStart = 0;  // elements in TRun::ArrayItems
  std::uint32_t ArrayCount = 0;
};

// The state belonging to one content stream while it runs. A form or Type3 glyph gets its own, so
// its operands, saved states, marked content and text matrices cannot mix with those of the
// content that uses it. The graphics state gs_, the open path and the page-wide counters live in
// the interpreter and are shared by nested runs.
struct TContentInterpreter::TRun {
  TContentLexer Lexer;
  TPDFDictionary* Resources = nullptr;
  int Depth = 0;
  bool Type3Glyph = false;
  bool Uncoloured = false;  // after d1: colour operators are ignored
  std::vector<TOperand> Operands;
  // The number of live operands. Operands may be longer, since its slots are kept for reuse after
  // an operator has run.
  std::size_t Count = 0;
  std::vector<TOperand> ArrayItems;
  // States pushed by q in this content. It starts empty for nested content, so a surplus Q inside
  // a form cannot pop a state of its caller.
  std::vector<TPDFGraphicsState> Stack;
  std::vector<bool> Marked;  // visibility of each open marked-content sequence
  // Sequences opened beyond the depth bound; the EMCs that close them count this down instead of
  // popping Marked.
  std::size_t MarkedOverflow = 0;
  std::size_t SaveOverflow = 0;  // q beyond the depth bound, matched by Q doing nothing
  TPDFMatrix Tm;
  // The start of the current text line. Td, TD and T* move from here and copy the result to Tm, so
  // the distance that shown glyphs have added to Tm does not leak into the next line.
  TPDFMatrix Tlm;
  TPDFPathData TextClip;  // device-space glyph outlines of clipping text modes

  // The k-th operand of an operator taking n operands.
  const TOperand& Arg(std::size_t n, std::size_t k) const { return Operands[Count - n + k]; }
  // Here n is the operator's full operand count, not the index of the last operand. With 9 1 0 0
  // on the stack, Num(3, 0) reads slot 4 - 3 + 0 = 1 and yields 1. The signature check in
  // Interpret has to have passed, or the index may fall below zero.
  double Num(std::size_t n, std::size_t k) const { return Arg(n, k).Number; }
  // Returns the slot for the caller to fill; Kind must be set, as only ArrayCount is reset here.
  // The reference holds until the next Push, which may move the elements or reallocate them.
  TOperand& Push() {
    if (Count == kMaxOperands) {
      // Operators read the top of the stack, so dropping the oldest half
      // never changes what a well-formed operator receives.
      std::move(Operands.begin() + kMaxOperands / 2, Operands.begin() + kMaxOperands, Operands.begin());
      // Written as a difference so that an odd bound comes out right: with a bound of 5, the three
      // slots from index 2 move down and Count becomes 3.
      Count = kMaxOperands - kMaxOperands / 2;
    }
    // A slot left from an earlier operator is used again, so the vector grows only when more
    // operands are live at once than before.
    if (Count == Operands.size()) Operands.emplace_back();
    TOperand& o = Operands[Count++];
    o.ArrayCount = 0;
    return o;
  }
};

// The font collection may be null. FontFor then yields no font unless a resolver is set, and
// visible text is reported as not drawn.
TContentInterpreter::TContentInterpreter(TPDFDocument& document, TPDFGenericCanvas& canvas,
                                         TPDFFontCollection* fonts, TPDFRenderReport& report)
    : doc_(document), canvas_(canvas), fonts_(fonts), report_(report), readCheck_(document) {}

TContentInterpreter::~TContentInterpreter() = default;

// Reports what is wrong with a value read from the file and returns true if something was. Some
// callers then leave the value out; others ignore the result, so the report is made but drawing is
// still tried. Passing false for streamData leaves the check of a stream's data to the place that
// uses it.
bool TContentInterpreter::ReportUnread(TPDFObject* value, TPDFNotDrawnKind kind, const std::string& what,
                                       bool streamData) {
  const std::string& problem = readCheck_.Problem(value, streamData);
  if (problem.empty()) return false;
  report_.Add(kind, what + ": " + problem);
  return true;
}

// Joins the page's content streams into one string, settles layer visibility, then draws. The
// streams have to be joined before interpretation because one operator's operands may be spread
// over two streams, and the graphics state runs on from one to the next.
void TContentInterpreter::RunPage(TPDFDictionary* page, const TPDFMatrix& initialMatrix) {
  if (page == nullptr) return;
  if (readCheck_.MadeAfterLoading(page))
    report_.Add(TPDFNotDrawnKind::Content,
                "the page could not be read from the file; an empty page stands in for it");
  else if (page->Indirect())
    if (const std::string& problem = readCheck_.ObjectProblem(page->ObjectNumber(), false); !problem.empty())
      report_.Add(TPDFNotDrawnKind::Content, "the page itself: " + problem);
  TPDFDictionary* resources = LookupPageResources(doc_, page);
  std::string content;
  bool cut = false;
  // Every part of /Contents must be a stream read whole; a part that is not
  // (lost with a damaged part of the file, or cut short) leaves the page
  // drawn in part.
  std::vector<TPDFObject*> parts;
  // The entry may be a single stream or an array of them. Both end up in parts unresolved, since
  // ReportUnread is asked about the entry as it stands in the file, before it is resolved.
  TPDFObject* contents = page->Lookup("Contents");
  if (auto* array = doc_.ResolveAs<TPDFArray>(contents)) {
    ReportUnread(contents, TPDFNotDrawnKind::Content, "page content");
    for (std::size_t i = 0; i < array->Count(); ++i)
      parts.push_back(array->Item(static_cast<std::ptrdiff_t>(i)));
  } else if (contents != nullptr) {
    parts.push_back(contents);
  }
  for (TPDFObject* part : parts) {
    // A part with a problem is reported and left out whole; the remaining parts are still drawn.
    if (ReportUnread(part, TPDFNotDrawnKind::Content, "page content")) continue;
    TPDFObject* value = doc_.Resolve(part);
    auto* stream = As<TPDFStream>(value);
    if (stream == nullptr) {
      // A null part is passed over without a report, while a value of another kind is reported as
      // left out.
      if (As<TPDFNull>(value) == nullptr)
        report_.Add(TPDFNotDrawnKind::Content, "page content: a part that is no stream was left out");
      continue;
    }
    // Tested before decoding, so that no further stream is decoded once the joined content has
    // reached the bound.
    if (content.size() >= kMaxContentBytes) {
      cut = true;
      break;
    }
    content += DecodedContent(*stream, cut);
    // Keeps the last token of one part apart from the first of the next: "0 0 m" followed by "5 5
    // l" would otherwise read as "0 0 m5 5 l".
    content += ' ';
  }
  // Each part is cut at the bound on its own, so the sum can still pass it: a part added to nearly
  // full content may almost double the length.
  if (content.size() > kMaxContentBytes) {
    content.resize(kMaxContentBytes);
    cut = true;
  }
  // In a file whose table had to be rebuilt, whatever the page reaches and
  // the rebuilt table does not hold was lost with the damaged part.
  if (doc_.Repaired) {
    for (const std::string& problem : readCheck_.PageProblems(page)) {
      bool said = false;  // already reported as a part of the content
      // The problem texts are compared, so a loss already reported for a content part is not
      // reported a second time in other words.
      for (TPDFObject* part : parts) said |= readCheck_.Problem(part) == problem;
      if (!said)
        report_.Add(TPDFNotDrawnKind::Content, "the page needs what the damaged file lost: " + problem);
    }
  }
  if (cut) report_.Add(TPDFNotDrawnKind::Content, "page content beyond the size bound was cut");
  // States supplied from elsewhere take precedence. Otherwise they are computed once, and the
  // pointer then keeps later pages on the same result.
  if (ocgStates_ == nullptr) {
    ownOcgStates_ = ComputeOcgStates(doc_);
    ocgStates_ = &ownOcgStates_;
  }
  // Painting follows call order: what this pass draws lies beneath the page content, and what the
  // pass after RunContent draws lies on top of it.
  PaintAnnotations(page, 1, initialMatrix);
  // With this switch on, the page content is left out while both annotation passes still run.
  if (!annotationSwitches_.FormFieldsOnly) RunContent(content, resources, initialMatrix);
  PaintAnnotations(page, 0, initialMatrix);
}

// Starts from a fresh graphics state, so nothing set by an annotation pass or an earlier page
// carries over into the content.
void TContentInterpreter::RunContent(std::string_view content, TPDFDictionary* resources,
                                     const TPDFMatrix& initialMatrix) {
  gs_ = TPDFGraphicsState{};
  gs_.CTM = initialMatrix;
  // SetColor takes the expected number of components from the current space, so both spaces are
  // set to gray before the first operator.
  gs_.FillSpace = DeviceGraySpace();
  gs_.StrokeSpace = DeviceGraySpace();
  // Interpret returns to this clip at depth 0, which is why it has to be saved before the call.
  gs_.ClipToken = canvas_.SaveClip();
  Interpret(content, resources, 0, false);
}

// The main loop. Operands are gathered until an operator word arrives, their kinds are checked
// against its signature, Execute runs it, and the operands are dropped whether or not it ran. The
// caller sets up gs_, with its CTM and ClipToken, beforehand, and a nested caller puts its own gs_
// back afterwards. A standard exception ends this content but does not leave the method.
void TContentInterpreter::Interpret(std::string_view content, TPDFDictionary* resources, int depth,
                                    bool type3Glyph) {
  TRun run;
  run.Lexer.Reset(content);
  run.Resources = resources;
  run.Depth = depth;
  run.Type3Glyph = type3Glyph;
  // The cell of an uncoloured tiling pattern ignores colour operators.
  run.Uncoloured = nextRunUncoloured_;
  // The request holds for one run. It is cleared before the first token so that a form or glyph
  // used inside the pattern cell does not consume it again.
  nextRunUncoloured_ = false;
  // Patterns map to the default space of the content they are used in.
  const TPDFMatrix outerBase = baseMatrix_;
  const int outerDepth = runDepth_;
  baseMatrix_ = gs_.CTM;
  runDepth_ = depth;
  // The clip in force on entry, needed at depth 0 only; callers of nested content restore a token
  // of their own.
  const int startToken = gs_.ClipToken;
  // Every content starts visible; its caller does not run it while hidden.
  const bool callerVisible = visible_;
  visible_ = true;
  try {
    bool inArray = false;
    std::size_t arrayStart = 0;
    for (;;) {
      // Nested content sets the same flag, so reaching a page bound deep inside a form ends the
      // outer contents as well, each at its next token.
      if (stopped_) break;
      const TContentToken token = run.Lexer.Next();
      if (token == TContentToken::End) break;
      switch (token) {
        case TContentToken::Number:
        case TContentToken::Name:
        case TContentToken::String:
        case TContentToken::Dict: {
          if (inArray) {
            // Elements past the bound are dropped but the array stays open, so its operator still
            // receives the leading elements.
            if (run.ArrayItems.size() - arrayStart >= kMaxArrayOperand) {
              report_.Add(TPDFNotDrawnKind::Content, "array operand beyond the size bound was cut");
              continue;
            }
            TOperand& item = run.ArrayItems.emplace_back();
            item.Kind = token;
            item.Number = run.Lexer.Number();
            if (token != TContentToken::Number) item.Text = run.Lexer.Text();
            continue;
          }
          TOperand& o = run.Push();
          o.Kind = token;
          // Number is overwritten for other kinds too, because the slot may hold an old value.
          // Text is left alone for numbers, so readers have to go by Kind.
          o.Number = token == TContentToken::Number ? run.Lexer.Number() : 0;
          if (token != TContentToken::Number) o.Text = run.Lexer.Text();
          continue;
        }
        case TContentToken::ArrayBegin:
          // Nested arrays are flattened into the outer one.
          if (!inArray) {
            if (run.ArrayItems.size() > 2 * kMaxArrayOperand) {
              // Arrays piling up without an operator: drop them.
              run.Count = 0;
              // Operands and elements are dropped together; an array operand left behind would
              // point into the emptied list.
              run.ArrayItems.clear();
            }
            inArray = true;
            arrayStart = run.ArrayItems.size();
          }
          continue;
        case TContentToken::ArrayEnd: {
          // A closing bracket with no array open is passed over.
          if (!inArray) continue;
          inArray = false;
          TOperand& o = run.Push();
          o.Kind = TContentToken::ArrayBegin;
          o.ArrayStart = static_cast<std::uint32_t>(arrayStart);
          o.ArrayCount = static_cast<std::uint32_t>(run.ArrayItems.size() - arrayStart);
          continue;
        }
        case TContentToken::Word:
        case TContentToken::End:
          break;
      }
      // An operator word (or a keyword) ends an unclosed array.
      if (inArray) {
        // The array is pushed just as if its bracket had been there, so "[(a) -50 (b) TJ" still
        // shows both strings.
        inArray = false;
        TOperand& o = run.Push();
        o.Kind = TContentToken::ArrayBegin;
        o.ArrayStart = static_cast<std::uint32_t>(arrayStart);
        o.ArrayCount = static_cast<std::uint32_t>(run.ArrayItems.size() - arrayStart);
      }
      const std::string_view word = run.Lexer.WordText();
      // These words are operands, not operators. Stored with Kind Word, they satisfy an x in a
      // signature but not n, N, s or a, and they do not count towards the operator bound.
      if (word == "true" || word == "false" || word == "null") {
        TOperand& o = run.Push();
        o.Kind = TContentToken::Word;
        o.Text.assign(word);
        continue;
      }
      // Counts unknown words as well as operators, and nested content along with the page's own,
      // so a long run of junk or deeply reused forms also comes to an end.
      if (++operators_ > kMaxOperatorsPerPage) {
        report_.Add(TPDFNotDrawnKind::Content, "content beyond the operator bound was not drawn");
        stopped_ = true;
        break;
      }
      const int op = LookupOperator(word);
      bool matches = op != kOpUnknown;
      if (matches) {
        const char* sig = kSignatures[op];
        // A signature of "*" skips the check; the colour operators it belongs to inspect the
        // operand kinds themselves in SetColor.
        if (sig[0] != '*') {
          const std::size_t n = std::char_traits<char>::length(sig);
          // Only the top n operands are compared, and surplus older ones are ignored: "7 1 0 0 rg"
          // is taken as 1 0 0.
          matches = run.Count >= n;
          for (std::size_t k = 0; matches && k < n; ++k) {
            const TContentToken kind = run.Operands[run.Count - n + k].Kind;
            switch (sig[k]) {
              case 'n':
                matches = kind == TContentToken::Number;
                break;
              case 'N':
                matches = kind == TContentToken::Name;
                break;
              case 's':
                matches = kind == TContentToken::String;
                break;
              case 'a':
                matches = kind == TContentToken::ArrayBegin;
                break;
              // An x takes an operand of whatever kind, as BDC needs for properties given either
              // by name or as a dictionary.
              default:
                break;
            }
          }
        }
      }
      if (matches) Execute(run, op);
      run.Count = 0;
      // Cleared with the operands that refer to it, also after an operator that was skipped, so
      // stale operands cannot reach the next one.
      run.ArrayItems.clear();
    }
  } catch (const std::exception& e) {
    // A nested run catches its own exceptions here, so content that draws a broken form carries on
    // after the Do operator. The position refers to this content's own text, not to that of an
    // outer one.
    message_ = "Rendering exception: ";
    message_ += e.what();
    message_ += "\r\nToken position ";
    message_ += std::to_string(run.Lexer.Position());
    report_.Add(TPDFNotDrawnKind::Content, message_);
  }
  // Both an unfinished path and text clipping without its ET are closed off before the clip is
  // restored below. Done later, their clips would land on the clip of the caller.
  if (pathOpen_) EndPathNoPaint();
  FinishTextObject(run);
  baseMatrix_ = outerBase;
  runDepth_ = outerDepth;
  // States saved by q without Q end with their content.
  if (!run.Stack.empty()) {
    // The bottom entry is the state at the first unmatched q, so taking it undoes all the open
    // levels at once; its token brings back the matching clip.
    gs_ = run.Stack.front();
    canvas_.RestoreClip(gs_.ClipToken);
  } else if (depth == 0) {
    // At depth 0 no caller wraps the run with its own clip token, so the entry clip is put back
    // here.
    canvas_.RestoreClip(startToken);
  }
  visible_ = callerVisible;
}

// ---------------------------------------------------------------- paths

void TContentInterpreter::EnsurePath() {
  // Painting or ending a path clears pathOpen_, so the next construction operator begins a new one
  // here with a fresh segment count.
  if (pathOpen_) return;
  canvas_.BeginPath();
  pathOpen_ = true;
  hasCurrentPoint_ = false;
  segments_ = 0;
}

// Returns false from the first segment beyond the bound on. The path stays open and is painted
// with the segments it already has.
bool TContentInterpreter::CountSegment() {
  if (++segments_ <= kMaxPathSegments) return true;
  // True for exactly one call per path, so however long the excess is, it is reported once.
  if (segments_ == kMaxPathSegments + 1)
    report_.Add(TPDFNotDrawnKind::Content, "path beyond the segment bound was cut");
  return false;
}

// Points are transformed by the CTM as they are added, so the canvas path, current_ and
// subpathStart_ are all in device space.
void TContentInterpreter::MoveTo(double x, double y) {
  const TPDFPoint p = gs_.CTM.Apply(x, y);
  // Comes before the checks, so that a path counts as open even if its first point is rejected; a
  // W or painting operator that follows still finds it.
  EnsurePath();
  if (!Finite(p) || !CountSegment()) return;
  canvas_.MoveTo(p.X, p.Y);
  // Both are set, since ClosePath takes the current point back to where the subpath began.
  current_ = subpathStart_ = p;
  hasCurrentPoint_ = true;
}

void TContentInterpreter::LineTo(double x, double y) {
  TPDFPoint p = gs_.CTM.Apply(x, y);
  if (!Finite(p)) return;
  // A line with no current point starts a subpath at its end point instead of being lost.
  if (!pathOpen_ || !hasCurrentPoint_) return MoveTo(x, y);
  if (!CountSegment()) return;
  if (p.X == current_.X && p.Y == current_.Y) {
    // A zero-length segment still gets its caps (a dot with round caps).
    const double w = std::max(gs_.LineWidth * MatrixScale(gs_.CTM), 1.0) * 0.01;
    // Goes out by a hundredth of the device line width and back again, so the segment has a length
    // but ends exactly on p. A width of 3 at scale 2 gives 0.06 pixels; a line thinner than a
    // pixel gives 0.01.
    canvas_.LineTo(p.X - w, p.Y - w);
    canvas_.LineTo(p.X, p.Y);
  } else {
    canvas_.LineTo(p.X, p.Y);
  }
  current_ = p;
}

void TContentInterpreter::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  const TPDFPoint a = gs_.CTM.Apply(x1, y1);
  const TPDFPoint b = gs_.CTM.Apply(x2, y2);
  const TPDFPoint c = gs_.CTM.Apply(x3, y3);
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  // With no current point the curve begins at its first control point. MoveTo counts its own
  // segment, so this case uses two.
  if (!pathOpen_ || !hasCurrentPoint_) MoveTo(x1, y1);
  if (!CountSegment()) return;
  canvas_.CurveTo(a.X, a.Y, b.X, b.Y, c.X, c.Y);
  current_ = c;
}

void TContentInterpreter::ClosePath() {
  // Closing without a current point does nothing, which covers a path whose points were all
  // rejected.
  if (!pathOpen_ || !hasCurrentPoint_) return;
  canvas_.ClosePath();
  // The current point stays valid after closing, so a line that follows starts at the subpath's
  // first point without a new m.
  current_ = subpathStart_;
}

// The corners go through the CTM one by one, so a rotated or skewed matrix yields a parallelogram.
// Negative widths and heights are accepted and only reverse the direction of the outline. DrawForm
// uses this for its bounding box too.
void TContentInterpreter::Rectangle(double x, double y, double w, double h) {
  MoveTo(x, y);
  LineTo(x + w, y);
  LineTo(x + w, y + h);
  LineTo(x, y + h);
  ClosePath();
}

// A plain colour can be used at once, while a pattern has to be prepared for the current state
// first. Call this before ApplyFillPaint, which picks up the paint in fillPaint_.
bool TContentInterpreter::CanFill() { return !gs_.FillPattern || PreparePatternPaint(false); }

// The same test for stroking; it goes before ApplyStrokePaint, which reads strokePaint_.
bool TContentInterpreter::CanStroke() { return !gs_.StrokePattern || PreparePatternPaint(true); }

void TContentInterpreter::ApplyFillPaint() {
  SyncTransparency();
  canvas_.SetFillColor(gs_.FillColor, gs_.FillAlpha);
  if (gs_.FillPattern && fillPaint_ != nullptr) canvas_.SetFillPaint(fillPaint_);
}

void TContentInterpreter::ApplyStrokePaint() {
  SyncTransparency();
  canvas_.SetStrokeColor(gs_.StrokeColor, gs_.StrokeAlpha);
  if (gs_.StrokePattern && strokePaint_ != nullptr) canvas_.SetStrokePaint(strokePaint_);
  TPDFPen pen;
  // The path is already in device space, so the pen and its dashes must be scaled into pixels as
  // well. A width of 0.05 at scale 2 comes to 0.1 and is raised to 0.2; a width of 0 becomes 1. A
  // single factor is used, so the pen stays round under uneven scaling.
  const double scale = MatrixScale(gs_.CTM);
  // The thinnest line (width 0) is one device pixel wide; other lines keep
  // at least a fifth of a pixel, so that anti-aliasing never fades a
  // hairline away to nothing.
  pen.Width = gs_.LineWidth > 0 ? std::max(gs_.LineWidth * scale, kMinStrokePixels) : 1.0;
  if (!std::isfinite(pen.Width)) pen.Width = 1.0;
  pen.Cap = gs_.LineCap;
  pen.Join = gs_.LineJoin;
  pen.MiterLimit = gs_.MiterLimit;
  // The code that fills Dashes stops one element past kMaxDashElements. A longer array is
  // therefore recognised by its size here, and the line is drawn solid instead of with a shortened
  // pattern.
  if (!gs_.Dashes.empty() && gs_.Dashes.size() <= kMaxDashElements) {
    double total = 0;
    bool valid = true;
    for (double d : gs_.Dashes) {
      // Written as a negation so that NaN fails as well as a negative length.
      if (!(d >= 0) || !std::isfinite(d)) valid = false;
      total += d;
    }
    // A pattern shorter than a hundredth of a pixel is drawn solid; one made of zeros alone would
    // have no length to advance by.
    if (valid && total * scale > 0.01) {
      pen.Dashes.reserve(gs_.Dashes.size() * 2);
      for (double d : gs_.Dashes) pen.Dashes.push_back(d * scale);
      // An odd array is repeated so that dashes and gaps alternate properly over a full cycle: [3]
      // becomes 3 3, and [2 1 3] becomes 2 1 3 2 1 3.
      if (pen.Dashes.size() % 2 == 1)
        for (double d : gs_.Dashes) pen.Dashes.push_back(d * scale);
      pen.DashPhase = std::isfinite(gs_.DashPhase) ? gs_.DashPhase * scale : 0;
    }
  }
  canvas_.SetPen(pen);
}

// The common end of the painting operators and of n. Whichever branch is taken, the canvas path is
// consumed and the pending clip used up, so the next path starts clean of both.
void TContentInterpreter::PaintPath(bool fill, bool stroke, TPDFFillRule rule, bool close) {
  if (!pathOpen_) {
    clipPending_ = false;
    return;
  }
  if (close) ClosePath();
  // Hidden content is discarded; a clip it sets still applies.
  if (!visible_) fill = stroke = false;
  // Tested after visibility, so hidden content prepares no pattern. A pattern that cannot be
  // prepared drops its own half of the work: B with an unusable fill still strokes.
  if (fill && !CanFill()) fill = false;
  if (stroke && !CanStroke()) stroke = false;
  // Has to be set before the painting call, because the canvas takes up the pending clip when that
  // call or EndPath finishes the path.
  if (clipPending_) canvas_.SetClipPending(clipRule_);
  if (fill) {
    canvas_.SetFillRule(rule);
    ApplyFillPaint();
  }
  if (stroke) ApplyStrokePaint();
  if (fill && stroke)
    canvas_.FillStroke();
  else if (fill)
    canvas_.Fill();
  else if (stroke)
    canvas_.Stroke();
  else
    canvas_.EndPath();
  pathOpen_ = false;
  hasCurrentPoint_ = false;
  clipPending_ = false;
}

// Serves the n operator and also cleans up a path left open when something else needs the canvas,
// such as text, an image or a matrix change. A clip requested by W still takes effect.
void TContentInterpreter::EndPathNoPaint() { PaintPath(false, false, TPDFFillRule::NonZero, false); }

// ---------------------------------------------------------------- state

void TContentInterpreter::Save(TRun& run) {
  if (run.Stack.size() >= kMaxGraphicsStateDepth) {
    report_.Add(TPDFNotDrawnKind::Content, "graphics states nested beyond the bound");
    // The skipped q is counted so that its own Q is skipped too. With two q beyond the bound, the
    // next two Q only count down, and the third restores a real state.
    ++run.SaveOverflow;
    return;
  }
  // Stored in gs_ before the copy is pushed, so that the saved state carries the token of the clip
  // it has to bring back.
  gs_.ClipToken = canvas_.SaveClip();
  run.Stack.push_back(gs_);
}

void TContentInterpreter::Restore(TRun& run) {
  if (run.SaveOverflow > 0) {
    --run.SaveOverflow;
    return;
  }
  // A Q without a q in this content is ignored.
  if (run.Stack.empty()) return;
  // Done while the inner clip is still active, so a clip pending on the open path goes away with
  // the state being left.
  if (pathOpen_) EndPathNoPaint();
  gs_ = std::move(run.Stack.back());
  run.Stack.pop_back();
  canvas_.RestoreClip(gs_.ClipToken);
}

// Applies a named parameter dictionary to gs_. Entries that are absent leave their settings as
// they were, and an unknown name changes nothing.
void TContentInterpreter::ApplyExtGState(TRun& run, const std::string& name) {
  if (run.Resources == nullptr) return;
  auto* states = doc_.ResolveAs<TPDFDictionary>(run.Resources->Lookup("ExtGState"));
  if (states == nullptr) return;
  auto* gs = doc_.ResolveAs<TPDFDictionary>(states->Lookup(name));
  if (gs == nullptr) return;
  const std::string type = gs->TypeName();
  // A dictionary without a type is accepted; one that declares another type is ignored.
  if (!type.empty() && type != "ExtGState") return;
  if (TPDFObject* v = gs->Lookup("LW")) gs_.LineWidth = std::fabs(NumberOf(doc_, v, gs_.LineWidth));
  if (TPDFObject* v = gs->Lookup("LC"))
    gs_.LineCap = std::clamp(static_cast<int>(NumberOf(doc_, v, 0)), 0, 2);
  if (TPDFObject* v = gs->Lookup("LJ"))
    gs_.LineJoin = std::clamp(static_cast<int>(NumberOf(doc_, v, 0)), 0, 2);
  if (TPDFObject* v = gs->Lookup("ML")) gs_.MiterLimit = NumberOf(doc_, v, gs_.MiterLimit);
  if (TPDFObject* v = gs->Lookup("CA")) gs_.StrokeAlpha = std::clamp(NumberOf(doc_, v, 1), 0.0, 1.0);
  if (TPDFObject* v = gs->Lookup("ca")) gs_.FillAlpha = std::clamp(NumberOf(doc_, v, 1), 0.0, 1.0);
  if (auto* dash = doc_.ResolveAs<TPDFArray>(gs->Lookup("D"))) {
    // The entry is a pair: the array of lengths, then the phase. If its first item is no array,
    // the current dashes stay.
    auto* list = doc_.ResolveAs<TPDFArray>(dash->Item(0));
    if (list != nullptr) {
      gs_.Dashes.clear();
      // Reads one element past the bound on purpose, so that ApplyStrokePaint can tell an
      // over-long array by its size.
      for (std::size_t i = 0; i < list->Count() && i <= kMaxDashElements; ++i)
        gs_.Dashes.push_back(NumberOf(doc_, list->Item(static_cast<std::ptrdiff_t>(i)), 0));
      gs_.DashPhase = NumberOf(doc_, dash->Item(1), 0);
    }
  }
  if (auto* font = doc_.ResolveAs<TPDFArray>(gs->Lookup("Font"))) {
    auto* dict = doc_.ResolveAs<TPDFDictionary>(font->Item(0));
    gs_.FontSize = NumberOf(doc_, font->Item(1), gs_.FontSize);
    // This font has no resource name, so a label is made up for reports, such as "(ExtGState
    // GS1)". ShowText also takes an empty name to mean that no font was chosen.
    gs_.FontName = "(ExtGState " + name + ")";
    gs_.Font = dict != nullptr ? FontFor(dict) : nullptr;
    gs_.FontMissing = gs_.Font == nullptr;
  }
  ApplyTransparencyState(run, *gs);
}

void TContentInterpreter::SelectFont(TRun& run, const std::string& name, double size) {
  gs_.FontSize = size;
  gs_.FontName = name;
  // The old font is dropped before the lookup, so each early return below leaves no font. Text is
  // then reported as not drawn rather than shown in the previous font's glyphs.
  gs_.Font = nullptr;
  gs_.FontMissing = true;
  TPDFDictionary* dict = nullptr;
  if (run.Resources != nullptr)
    if (auto* fonts = doc_.ResolveAs<TPDFDictionary>(run.Resources->Lookup("Font"))) {
      // A font object that could not be read ends the selection; problems found further down are
      // reported, yet loading is still tried.
      if (ReportUnread(fonts->Lookup(name), TPDFNotDrawnKind::Font, "font /" + name)) return;
      dict = doc_.ResolveAs<TPDFDictionary>(fonts->Lookup(name));
    }
  if (dict == nullptr) return;
  // The font's program (of its descendant, for a composite font) must have
  // been read whole for its glyphs to be the file's.
  TPDFDictionary* programHolder = dict;
  // A composite font keeps its descriptor in its descendant, so that dictionary is the one
  // searched for the font program.
  if (auto* descendants = doc_.ResolveAs<TPDFArray>(dict->Lookup("DescendantFonts"))) {
    ReportUnread(descendants->Item(0), TPDFNotDrawnKind::Font, "font /" + name);
    if (auto* descendant = doc_.ResolveAs<TPDFDictionary>(descendants->Item(0))) programHolder = descendant;
  }
  ReportUnread(programHolder->Lookup("FontDescriptor"), TPDFNotDrawnKind::Font, "font /" + name);
  // (A program whose data ends early shows as one that cannot be loaded or
  // as glyphs that cannot be read; it is not decoded once more here.)
  if (auto* descriptor = doc_.ResolveAs<TPDFDictionary>(programHolder->Lookup("FontDescriptor")))
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
      ReportUnread(descriptor->Lookup(key), TPDFNotDrawnKind::Font, "font /" + name + " program", false);
  gs_.Font = FontFor(dict);
  gs_.FontMissing = gs_.Font == nullptr;
}

// A resolver, when set, has the final say: a null from it is not followed by a try with the
// collection.
TPDFRenderFont* TContentInterpreter::FontFor(TPDFDictionary* dict) {
  if (fontResolver_) return fontResolver_(dict, report_);
  return fonts_ != nullptr ? fonts_->FontFor(dict, report_) : nullptr;
}

// Finds the space by its device name or in the resources and stores it with its initial colour, as
// choosing a space also resets the colour. For a pattern space the ordinary space is cleared, the
// base space goes to the separate pattern field, and an earlier pattern object is dropped until
// SetColor names a new one.
void TContentInterpreter::SetColorSpace(TRun& run, const std::string& name, bool stroke) {
  TPDFColorSpacePtr space;
  bool pattern = false;
  if (name == "DeviceGray" || name == "G") {
    space = DeviceGraySpace();
  } else if (name == "DeviceRGB" || name == "RGB") {
    space = DeviceRGBSpace();
  } else if (name == "DeviceCMYK" || name == "CMYK") {
    space = DeviceCMYKSpace();
  } else if (name == "Pattern") {
    pattern = true;
  } else if (run.Resources != nullptr) {
    if (auto* spaces = doc_.ResolveAs<TPDFDictionary>(run.Resources->Lookup("ColorSpace"))) {
      TPDFObject* value = spaces->Lookup(name);
      TPDFObject* resolved = doc_.Resolve(value);
      // A pattern space may be the bare name or an array starting with it, such as [/Pattern
      // /DeviceRGB], whose second item is the base space for uncoloured patterns.
      if (auto* n = As<TPDFName>(resolved); n != nullptr && n->Value() == "Pattern") {
        pattern = true;
      } else if (auto* a = As<TPDFArray>(resolved)) {
        auto* first = doc_.ResolveAs<TPDFName>(a->Item(0));
        if (first != nullptr && first->Value() == "Pattern") pattern = true;
      }
      if (!pattern && resolved != nullptr) {
        space = MakeColorSpace(doc_, value, run.Resources, &report_);
        if (space != nullptr && space->IsPattern()) pattern = true;
      }
    }
  }
  TPDFColor color;
  if (space != nullptr && !pattern) {
    double values[32] = {};
    if (space->Components() > 0 && space->Components() <= 32) space->InitialColor(values);
    color = space->ToRGB(values);
  }
  // A pattern space defined in the resources is built as well, to keep the base space that an
  // uncoloured pattern's components are read in. The plain name Pattern brings none.
  if (pattern && space == nullptr && name != "Pattern" && run.Resources != nullptr)
    if (auto* spaces = doc_.ResolveAs<TPDFDictionary>(run.Resources->Lookup("ColorSpace")))
      space = MakeColorSpace(doc_, spaces->Lookup(name), run.Resources, &report_);
  if (stroke) {
    gs_.StrokeSpace = pattern ? nullptr : space;
    gs_.StrokePattern = pattern;
    gs_.StrokeColor = color;
    gs_.StrokePatternSpace = pattern ? space : nullptr;
    gs_.StrokePatternObject = nullptr;
  } else {
    gs_.FillSpace = pattern ? nullptr : space;
    gs_.FillPattern = pattern;
    gs_.FillColor = color;
    gs_.FillPatternSpace = pattern ? space : nullptr;
    gs_.FillPatternObject = nullptr;
  }
}

void TContentInterpreter::SetDeviceColor(TRun& run, bool stroke, const TPDFColorSpacePtr& space) {
  // Tested before the space is changed; leaving it to SetColor would keep the colour but already
  // have replaced the space and the pattern flag.
  if (run.Uncoloured) return;
  (stroke ? gs_.StrokeSpace : gs_.FillSpace) = space;
  (stroke ? gs_.StrokePattern : gs_.FillPattern) = false;
  // The pattern flag is off by now. Left on, it would make SetColor return early, since these
  // operators carry no pattern name.
  SetColor(run, stroke, false);
}

// Shared by the general colour operators and the device ones. It takes the numbers at the top of
// the stack and converts them through the current space, or passes them on with the pattern name.
// If the operands fit neither use, the colour stays as it was.
void TContentInterpreter::SetColor(TRun& run, bool stroke, bool allowPattern) {
  if (run.Uncoloured) return;
  const bool pattern = stroke ? gs_.StrokePattern : gs_.FillPattern;
  // A pattern name comes last, after an uncoloured pattern's components.
  const bool named =
      pattern && allowPattern && run.Count > 0 && run.Operands[run.Count - 1].Kind == TContentToken::Name;
  // In a pattern space numbers alone select nothing, so the current paint stays.
  if (pattern && !named) return;
  // Leaves out the pattern name: for "0.2 0.5 0.1 /P1 scn" top is 3, and the three numbers below
  // the name become the pattern's components.
  const std::size_t top = named ? run.Count - 1 : run.Count;
  double values[32] = {};
  std::size_t count = 0;
  while (count < top && count < 32 && run.Operands[top - 1 - count].Kind == TContentToken::Number) ++count;
  // Counting ran downwards from the top, but the copy keeps the order in which the numbers were
  // written.
  for (std::size_t i = 0; i < count; ++i) values[i] = run.Operands[top - count + i].Number;
  if (named) {
    SetPatternColor(stroke, run.Operands[run.Count - 1].Text, values, count, run.Resources);
    return;
  }
  const TPDFColorSpacePtr& space = stroke ? gs_.StrokeSpace : gs_.FillSpace;
  TPDFColor color;
  if (space != nullptr && space->Components() > 0 && static_cast<std::size_t>(space->Components()) <= count) {
    // Surplus leading numbers are skipped: with 9 1 0 0 in a three-component space, count is 4 and
    // the conversion starts at index 1, reading 1 0 0.
    color = space->ToRGB(values + (count - space->Components()));
  } else if (count == 1) {
    // With no usable space, or too few numbers for it, the count picks a device space: one number
    // is gray, three are RGB, four or more are CMYK by the last four.
    color = DeviceGraySpace()->ToRGB(values);
  } else if (count == 3) {
    color = DeviceRGBSpace()->ToRGB(values);
  } else if (count >= 4) {
    color = DeviceCMYKSpace()->ToRGB(values + (count - 4));
  } else {
    // Nothing, or exactly two numbers, fits no device space, so the colour is unchanged.
    return;
  }
  (stroke ? gs_.StrokeColor : gs_.FillColor) = color;
}

// ---------------------------------------------------------------- text

void TContentInterpreter::NextLine(TRun& run) {
  // The shift is applied ahead of the line matrix and so follows its scale and rotation. With a
  // leading of 12 and a line matrix of scale 2 at y = 700, the new line starts at 700 - 24 = 676.
  run.Tlm = Translate(0, -gs_.Leading).Then(run.Tlm);
  run.Tm = run.Tlm;
}

// Turns the outlines gathered by ShowText into a clip. They are applied together at the end
// because clips intersect: clipping string by string would leave nothing where two strings do not
// overlap. The points are already in device space and go to the canvas as they are.
void TContentInterpreter::FinishTextObject(TRun& run) {
  // Text that gathered no outlines leaves the clip unchanged.
  if (run.TextClip.Empty()) return;
  if (pathOpen_) EndPathNoPaint();
  canvas_.BeginPath();
  // Runs through Points alongside Ops: a move or line uses one point, a quadratic two, a cubic
  // three and a close none.
  std::size_t p = 0;
  for (auto op : run.TextClip.Ops) {
    switch (op) {
      case TPDFPathData::Op::Move:
        canvas_.MoveTo(run.TextClip.Points[p].X, run.TextClip.Points[p].Y);
        p += 1;
        break;
      case TPDFPathData::Op::Line:
        canvas_.LineTo(run.TextClip.Points[p].X, run.TextClip.Points[p].Y);
        p += 1;
        break;
      case TPDFPathData::Op::Quad:
        canvas_.QuadTo(run.TextClip.Points[p].X, run.TextClip.Points[p].Y, run.TextClip.Points[p + 1].X,
                       run.TextClip.Points[p + 1].Y);
        p += 2;
        break;
      case TPDFPathData::Op::Cubic:
        canvas_.CurveTo(run.TextClip.Points[p].X, run.TextClip.Points[p].Y, run.TextClip.Points[p + 1].X,
                        run.TextClip.Points[p + 1].Y, run.TextClip.Points[p + 2].X,
                        run.TextClip.Points[p + 2].Y);
        p += 3;
        break;
      case TPDFPathData::Op::Close:
        canvas_.ClosePath();
        break;
    }
  }
  canvas_.SetClipPending(TPDFFillRule::NonZero);
  canvas_.EndPath();
  // Emptied so that the call at the end of Interpret does not apply the same clip again after an
  // ET.
  run.TextClip.Clear();
}

void TContentInterpreter::ShowText(TRun& run, const std::string& bytes) {
  if (bytes.empty()) return;
  const int mode = gs_.RenderMode;
  TPDFRenderFont* font = gs_.Font;
  if (font == nullptr) {
    // Modes 3 and 7 paint nothing, so a missing font is not reported for them; neither is it for
    // hidden text.
    if (mode != 3 && mode != 7 && visible_) {
      if (gs_.FontName.empty())
        report_.Add(TPDFNotDrawnKind::Font, "text shown without a font");
      else
        report_.Add(TPDFNotDrawnKind::Font, "text in font /" + gs_.FontName + " not drawn");
    }
    return;
  }
  if (gs_.FontSize == 0 || !std::isfinite(gs_.FontSize)) return;  // zero-size text has no extent
  if (pathOpen_) EndPathNoPaint();
  const double size = gs_.FontSize;
  const double th = gs_.HorizontalScaling / 100.0;
  double j = font->GlyphScale();
  if (!(j > 0) || !std::isfinite(j)) j = 1;
  const bool vertical = font->Vertical();
  const bool type3 = font->IsType3();
  // Modes 0 to 3 are fill, stroke, both and neither; 4 to 7 repeat them with the outlines added to
  // the clip. Mode 6, for instance, sets all three flags.
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  const bool clips = mode >= 4 && mode <= 7;
  // Maps text space to the device: size, horizontal scaling and rise first, then the text matrix,
  // then the CTM. Size 12 at 50 percent scaling gives 6 across and 12 up. It is fixed for the
  // whole string, and the pen travel is added glyph by glyph in origin.
  const TPDFMatrix trm = TPDFMatrix{size * th, 0, 0, size, 0, gs_.Rise}.Then(run.Tm).Then(gs_.CTM);

  // Local: a Type3 glyph procedure may show text itself.
  std::vector<TPDFCharCode> codes;
  codes.reserve(bytes.size());
  font->SplitCodes(bytes, codes);
  bool pathBegun = false;
  // Hidden text only moves the text position.
  const bool draw = visible_;
  // Plainly filled text goes glyph by glyph to a canvas that caches glyph
  // coverage; anything else is collected into one path for the string.
  const bool glyphByGlyph = draw && mode == 0 && !type3 && canvas_.CachesGlyphs() && CanFill();
  // One setting serves the whole string, because the glyphs sent one by one share the same fill.
  if (glyphByGlyph) ApplyFillPaint();
  double penX = 0, penY = 0;  // thousandths of text space
  for (const TPDFCharCode& code : codes) {
    if (++glyphs_ > kMaxGlyphsPerPage) {
      report_.Add(TPDFNotDrawnKind::Content, "text beyond the glyph bound was not drawn");
      // Ends the page's content, but the glyphs collected so far are still painted below and the
      // text matrix still moves.
      stopped_ = true;
      break;
    }
    TPDFPoint origin{penX, penY};
    if (vertical) {
      const TPDFPoint v = font->VerticalOrigin(code);
      origin.X += v.X;
      origin.Y += v.Y;
    }
    if (type3) {
      if (draw && mode != 3 && mode != 7) {
        // A Type3 procedure draws in its own glyph space, so the font matrix comes first, then the
        // pen position brought from thousandths to units, then the string's matrix.
        const TPDFMatrix glyph = font->Type3FontMatrix()
                                     .Then(TPDFMatrix{1, 0, 0, 1, origin.X / 1000.0, origin.Y / 1000.0})
                                     .Then(trm);
        if (font->Type3Procedure(code) == nullptr && font->GlyphMissing(code))
          report_.Add(TPDFNotDrawnKind::Font, "text in font /" + gs_.FontName + ": a character has no glyph");
        RunType3Glyph(run, *font, code, glyph);
      }
    } else if (draw && mode != 3) {
      // Mode 7 comes through here as well: it paints nothing, but its outlines are needed for the
      // clip.
      const TPDFPathData* path = font->GlyphPath(code);
      if (path == nullptr && mode != 7 && font->GlyphMissing(code))
        report_.Add(TPDFNotDrawnKind::Font, "text in font /" + gs_.FontName + ": a character has no glyph");
      if (path != nullptr && !path->Empty()) {
        // Outlines are in thousandths of the font size. With size 12 and otherwise identity
        // matrices, the point (500, 700) lands at (6, 8.4).
        const TPDFMatrix g = TPDFMatrix{0.001, 0, 0, 0.001, origin.X / 1000.0, origin.Y / 1000.0}.Then(trm);
        if (glyphByGlyph) {
          canvas_.FillGlyph(*path, g);
        } else {
          std::size_t p = 0;
          const bool paint = fills || strokes;
          // Begun at the first outline that is not empty, so a string of spaces opens no path and
          // needs no painting.
          if (paint && !pathBegun) {
            canvas_.BeginPath();
            pathBegun = true;
          }
          for (auto op : path->Ops) {
            const int n = op == TPDFPathData::Op::Close   ? 0
                          : op == TPDFPathData::Op::Quad  ? 2
                          : op == TPDFPathData::Op::Cubic ? 3
                                                          : 1;
            // An operation that needs more points than remain ends the glyph here instead of
            // reading past the list.
            if (p + n > path->Points.size()) break;
            TPDFPoint pts[3];
            for (int k = 0; k < n; ++k) pts[k] = g.Apply(path->Points[p + k]);
            p += n;
            if (paint) {
              switch (op) {
                case TPDFPathData::Op::Move:
                  canvas_.MoveTo(pts[0].X, pts[0].Y);
                  break;
                case TPDFPathData::Op::Line:
                  canvas_.LineTo(pts[0].X, pts[0].Y);
                  break;
                case TPDFPathData::Op::Quad:
                  canvas_.QuadTo(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y);
                  break;
                case TPDFPathData::Op::Cubic:
                  canvas_.CurveTo(pts[0].X, pts[0].Y, pts[1].X, pts[1].Y, pts[2].X, pts[2].Y);
                  break;
                case TPDFPathData::Op::Close:
                  canvas_.ClosePath();
                  break;
              }
            }
            // Beyond the segment bound further outlines are left out of the clip, while painting
            // of the same glyph goes on.
            if (clips && run.TextClip.Ops.size() < kMaxPathSegments) {
              run.TextClip.Ops.push_back(op);
              for (int k = 0; k < n; ++k) run.TextClip.Points.push_back(pts[k]);
            }
          }
        }
      }
    }
    const double advance = font->Advance(code);
    double spacing = gs_.CharSpacing;
    // Word spacing applies to the single-byte code 32 only; a two-byte code with the value 32 gets
    // none.
    if (code.Bytes == 1 && code.Code == 32) spacing += gs_.WordSpacing;
    // Spacing is given in plain text units, while the pen counts thousandths of the font size, so
    // the factors multiplied in at the end are divided out here. With j at 1, a spacing of 2 at
    // size 10 adds 200, and 200 / 1000 * 10 gives 2 again.
    const double extra = spacing * 1000.0 / size / j;
    if (vertical)
      penY += advance + extra;
    else
      penX += advance + extra;
  }
  // Paints the collected string in one go. If the fill pattern cannot be used, the stroke is still
  // tried, and each branch ends by consuming the canvas path, so none is left open for the next
  // operator.
  if (pathBegun) {
    if (fills && !CanFill()) {
      if (strokes && CanStroke()) {
        ApplyStrokePaint();
        canvas_.Stroke();
      } else {
        canvas_.EndPath();
      }
    } else if (fills) {
      canvas_.SetFillRule(TPDFFillRule::NonZero);
      ApplyFillPaint();
      if (strokes && CanStroke()) {
        ApplyStrokePaint();
        canvas_.FillStroke();
      } else {
        canvas_.Fill();
      }
    } else if (strokes && CanStroke()) {
      ApplyStrokePaint();
      canvas_.Stroke();
    } else {
      canvas_.EndPath();
    }
  }
  // The text matrix moves by the pen's travel, in text space.
  if (vertical)
    run.Tm = Translate(0, penY / 1000.0 * size * j).Then(run.Tm);
  else
    run.Tm = Translate(penX / 1000.0 * size * th * j, 0).Then(run.Tm);
}

void TContentInterpreter::ShowTextArray(TRun& run) {
  const TOperand& array = run.Arg(1, 0);
  TPDFRenderFont* font = gs_.Font;
  const double size = gs_.FontSize;
  double j = font != nullptr ? font->GlyphScale() : 1;
  if (!(j > 0) || !std::isfinite(j)) j = 1;
  const bool vertical = font != nullptr && font->Vertical();
  // Tested for each element, since a string may reach the glyph bound, after which the rest of the
  // array is not shown.
  for (std::uint32_t i = 0; i < array.ArrayCount && !stopped_; ++i) {
    const TOperand& item = run.ArrayItems[array.ArrayStart + i];
    if (item.Kind == TContentToken::String) {
      ShowText(run, item.Text);
    } else if (item.Kind == TContentToken::Number && font != nullptr && size != 0) {
      // A number moves the next glyph against the writing direction, in
      // thousandths of text space.
      const double move = -item.Number / 1000.0 * size;
      if (vertical)
        run.Tm = Translate(0, move).Then(run.Tm);
      else
        run.Tm = Translate(move * gs_.HorizontalScaling / 100.0, 0).Then(run.Tm);
    }
  }
}

void TContentInterpreter::RunType3Glyph(TRun& run, TPDFRenderFont& font, const TPDFCharCode& code,
                                        const TPDFMatrix& glyphMatrix) {
  // Runs the glyph's own content stream as nested content, with the glyph matrix as CTM. The rest
  // of the graphics state is inherited, so a glyph that sets no colour is painted in that of the
  // text.
  TPDFStream* proc = font.Type3Procedure(code);
  if (proc == nullptr) return;
  // The set holds the procedures and forms now running, so a glyph that shows itself, directly or
  // through other content, is stopped at once rather than at the depth bound.
  if (run.Depth + 1 > kMaxContentNesting || activeForms_.count(proc) > 0) {
    report_.Add(TPDFNotDrawnKind::Content, "Type3 glyphs nested beyond the bound");
    return;
  }
  if (!CountNestedRun()) return;
  std::string holder;
  const std::string_view content = CachedContent(*proc, holder);
  TPDFDictionary* resources = font.Type3Resources();
  // A font without resources of its own uses those of the content showing the text.
  if (resources == nullptr) resources = run.Resources;
  if (pathOpen_) EndPathNoPaint();
  // The whole state is copied and put back afterwards, because operators inside the glyph change
  // the shared gs_.
  const TPDFGraphicsState saved = gs_;
  const int token = canvas_.SaveClip();
  gs_.ClipToken = token;
  // Replaces the CTM instead of adding to it: ShowText has already multiplied the outer CTM into
  // the glyph matrix.
  gs_.CTM = glyphMatrix;
  activeForms_.insert(proc);
  Interpret(content, resources, run.Depth + 1, true);
  activeForms_.erase(proc);
  gs_ = saved;
  canvas_.RestoreClip(token);
}

// ---------------------------------------------------------------- XObjects

bool TContentInterpreter::CountNestedRun() {
  // Counts forms and Type3 glyphs together. The depth bound alone does not limit the work: ten
  // levels of forms that each draw the next one twice come to 1 + 2 + ... + 512 = 1023 runs.
  if (++nestedRuns_ <= kMaxNestedRunsPerPage) return true;
  report_.Add(TPDFNotDrawnKind::Content, "forms beyond the bound of forms per page were not drawn");
  return false;
}

// Returns the decoded content, from the cache if it is there. The result may be a view of holder,
// so the caller has to keep holder alive, and unchanged, for as long as the content runs.
std::string_view TContentInterpreter::CachedContent(TPDFStream& stream, std::string& holder) {
  if (auto it = contentCache_.find(&stream); it != contentCache_.end()) return it->second;
  // Only an indirect object has a number to look its problem up by.
  if (stream.Indirect()) {
    const std::string& problem = readCheck_.ObjectProblem(stream.ObjectNumber());
    if (!problem.empty()) report_.Add(TPDFNotDrawnKind::Content, "form or glyph content: " + problem);
  }
  bool cut = false;
  holder = DecodedContent(stream, cut);
  if (cut) report_.Add(TPDFNotDrawnKind::Content, "form content beyond the size bound was cut");
  // Once the cache holds the bound, further contents are decoded per use.
  if (contentCacheBytes_ + holder.size() > kMaxContentBytes) return holder;
  contentCacheBytes_ += holder.size();
  return contentCache_.emplace(&stream, std::move(holder)).first->second;
}

void TContentInterpreter::DoXObject(TRun& run, const std::string& name) {
  // Hidden content returns before the lookup, so a missing XObject that would not be seen is not
  // reported.
  if (!visible_) return;
  auto* xobjects =
      run.Resources != nullptr ? doc_.ResolveAs<TPDFDictionary>(run.Resources->Lookup("XObject")) : nullptr;
  TPDFObject* entry = xobjects != nullptr ? xobjects->Lookup(name) : nullptr;
  // Its data is checked where it is drawn (a form's content, an image's samples).
  if (ReportUnread(entry, TPDFNotDrawnKind::Other, "XObject /" + name, false)) return;
  auto* stream = doc_.ResolveAs<TPDFStream>(entry);
  if (stream == nullptr) {
    // Content that draws an XObject the page does not have: what it meant
    // to show is not on the page.
    report_.Add(TPDFNotDrawnKind::Other,
                "XObject /" + name + (entry == nullptr ? " not found" : " is no stream"));
    return;
  }
  // The XObject's own layer entry can hide it even where the surrounding content is visible.
  if (!ContentVisible(stream->Dictionary()->Lookup("OC"))) return;
  const std::string subtype = stream->Dictionary()->GetText("Subtype");
  if (subtype == "Form") {
    DrawForm(run, *stream, name);
  } else if (subtype == "Image") {
    DrawImage(run, stream, nullptr, nullptr);
  } else if (subtype == "PS") {
    // PostScript XObjects are not drawn by any PDF reader.
  } else {
    report_.Add(TPDFNotDrawnKind::Other, "XObject /" + name + " of an unknown kind not drawn");
  }
}

void TContentInterpreter::DrawForm(TRun& run, TPDFStream& form, const std::string& name) {
  if (run.Depth + 1 > kMaxContentNesting) {
    report_.Add(TPDFNotDrawnKind::Content, "forms nested beyond the bound");
    return;
  }
  // The set covers the whole chain of running forms, so a form reached again through another one
  // is caught as well as one that names itself.
  if (activeForms_.count(&form) > 0) {
    report_.Add(TPDFNotDrawnKind::Content, "form /" + name + " draws itself");
    return;
  }
  if (!CountNestedRun()) return;
  TPDFDictionary* dict = form.Dictionary();
  if (pathOpen_) EndPathNoPaint();
  // Saved before the form's matrix and clip are applied, so that the end of this method undoes
  // both along with whatever the content changes.
  const TPDFGraphicsState saved = gs_;
  const int token = canvas_.SaveClip();
  gs_.ClipToken = token;
  // The form's matrix acts first, then the CTM at the point of use. It has to be in place before
  // the box below is drawn, as the box is given in form space.
  gs_.CTM = MatrixFrom(doc_, dict->Lookup("Matrix")).Then(gs_.CTM);
  if (double v[4]; ReadNumbers(doc_, dict->Lookup("BBox"), v)) {
    // The corners may come in either order: [100 50 0 0] becomes x 0, y 0, width 100, height 50.
    Rectangle(std::min(v[0], v[2]), std::min(v[1], v[3]), std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1]));
    clipPending_ = true;
    clipRule_ = TPDFFillRule::NonZero;
    // Ends the box as a clip without painting it, and leaves no open path for the form's content
    // to add to.
    EndPathNoPaint();
  }
  TPDFDictionary* resources = doc_.ResolveAs<TPDFDictionary>(dict->Lookup("Resources"));
  // A form without resources of its own looks its names up in those of the content that draws it.
  if (resources == nullptr) resources = run.Resources;
  std::string holder;
  const std::string_view content = CachedContent(form, holder);
  // Opened after the box clip and before the content, and closed while the form's state is still
  // current; the state before the form is handed to EndFormGroup for the way back.
  const TGroupScope group = BeginFormGroup(*dict, name);
  activeForms_.insert(&form);
  Interpret(content, resources, run.Depth + 1, false);
  activeForms_.erase(&form);
  EndFormGroup(group, saved);
  gs_ = saved;
  canvas_.RestoreClip(token);
}

// Draws an appearance stream as a form outside page content. It begins from a default graphics
// state, so nothing of the page's colours or text settings shows in it. The empty TRun supplies
// depth 0 and the resources to fall back on. gs_ is not put back, so content run later needs a
// state of its own, as RunContent sets up.
void TContentInterpreter::RunAppearance(TPDFStream& form, const TPDFMatrix& ctm, TPDFDictionary* resources) {
  if (pathOpen_) EndPathNoPaint();
  gs_ = TPDFGraphicsState{};
  gs_.CTM = ctm;
  gs_.FillSpace = DeviceGraySpace();
  gs_.StrokeSpace = DeviceGraySpace();
  const int token = canvas_.SaveClip();
  gs_.ClipToken = token;
  TRun run;
  run.Resources = resources;
  DrawForm(run, form, "(appearance)");
  canvas_.RestoreClip(token);
}

// Draws an image XObject when image is given; otherwise an inline image, for which inlinePosition
// and inlineRun must both be set. The decoder then starts at that position and updates it.
void TContentInterpreter::DrawImage(TRun& run, TPDFStream* image, std::size_t* inlinePosition,
                                    TRun* inlineRun) {
  if (pathOpen_) EndPathNoPaint();
  // The unit square's top-left, top-right and bottom-left corners.
  const TPDFPoint p0 = gs_.CTM.Apply(0, 1);
  const TPDFPoint p1 = gs_.CTM.Apply(1, 1);
  const TPDFPoint p2 = gs_.CTM.Apply(0, 0);
  TPDFImageHints hints;
  // The drawn size in pixels, measured along the image's edges so that rotation does not distort
  // it. A CTM scaling by 200 and 100 gives 200 by 100. The decoder receives it as a hint.
  hints.DrawnWidth = std::hypot(p1.X - p0.X, p1.Y - p0.Y);
  hints.DrawnHeight = std::hypot(p2.X - p0.X, p2.Y - p0.Y);
  // A hidden inline image is read only to move past its data.
  if (!visible_) hints = TPDFImageHints{1, 1};
  TPDFDecodedImage decoded;
  std::string error;
  bool ok;
  std::string what;
  if (image != nullptr) {
    ok = DecodeImageXObject(doc_, *image, run.Resources, hints, decoded, error);
    what = image->Indirect() ? "image " + std::to_string(image->ObjectNumber()) + " " +
                                   std::to_string(image->Generation()) + " R"
                             : "image";
  } else {
    ok = DecodeInlineImage(doc_, inlineRun->Lexer.Data(), *inlinePosition, run.Resources, hints, decoded,
                           error);
    what = "inline image";
  }
  // Comes after decoding on purpose: the position behind a hidden inline image's data is known
  // only then, and reading on from BI would take image bytes for operators.
  if (!visible_) return;
  if (!ok) {
    report_.Add(TPDFNotDrawnKind::Image, what + ": " + (error.empty() ? "not decoded" : error));
    // The first message is kept, so a later image does not replace an earlier error.
    if (message_.empty()) message_ = "Error rendering image";
    return;
  }
  if (image != nullptr && image->Indirect()) {
    // Image data is not decoded twice: data that ends early shows as samples missing.
    const std::string& problem = readCheck_.ObjectProblem(image->ObjectNumber(), false);
    if (!problem.empty()) report_.Add(TPDFNotDrawnKind::Image, what + ": " + problem);
  }
  if (decoded.ShortData)
    report_.Add(TPDFNotDrawnKind::Image, what + ": its data ends before its last sample");
  if (decoded.Raster.Width <= 0 || decoded.Raster.Height <= 0) {
    report_.Add(TPDFNotDrawnKind::Image, what + ": no pixels decoded");
    return;
  }
  if (!Finite(p0) || !Finite(p1) || !Finite(p2)) return;
  // A stencil or an alpha-only raster has no colours of its own and takes the current fill, which
  // may be a pattern.
  if (decoded.Stencil || decoded.Raster.PixelFormat == TPDFRaster::Format::A8) {
    if (!CanFill()) return;
    ApplyFillPaint();
  }
  // Needed here for coloured images, which do not pass through ApplyFillPaint.
  SyncTransparency();
  canvas_.DrawImage(decoded.Raster, p0, p1, p2);
}

// ---------------------------------------------------------------- dispatch

void TContentInterpreter::Execute(TRun& run, int op) {
  // Operand counts and kinds have been checked by Interpret, so the cases index operands directly.
  // The first argument of Num and Arg has to equal the signature's length.
  switch (op) {
    case kOp_w:
      gs_.LineWidth = std::fabs(run.Num(1, 0));
      break;
    case kOp_J:
      // Rounded, then limited to the three cap styles 0 to 2, so an out-of-range value picks the
      // nearest one.
      gs_.LineCap = std::clamp(static_cast<int>(std::lround(run.Num(1, 0))), 0, 2);
      break;
    case kOp_j:
      gs_.LineJoin = std::clamp(static_cast<int>(std::lround(run.Num(1, 0))), 0, 2);
      break;
    case kOp_M:
      // The ratio of miter length to line width cannot be less than 1, so smaller limits are
      // raised.
      gs_.MiterLimit = std::max(1.0, run.Num(1, 0));
      break;
    case kOp_d: {
      const TOperand& array = run.Arg(2, 0);
      gs_.Dashes.clear();
      // Takes one element beyond the bound, by which ApplyStrokePaint recognises an array that is
      // too long.
      for (std::uint32_t i = 0; i < array.ArrayCount && i <= kMaxDashElements; ++i) {
        const TOperand& item = run.ArrayItems[array.ArrayStart + i];
        gs_.Dashes.push_back(item.Kind == TContentToken::Number ? item.Number : 0);
      }
      gs_.DashPhase = run.Num(2, 1);
      break;
    }
    case kOp_ri:
    case kOp_i:
      // Accepted so that their operands are recognised, but neither has an effect on drawing here.
      break;
    case kOp_gs:
      ApplyExtGState(run, run.Arg(1, 0).Text);
      break;
    case kOp_q:
      Save(run);
      break;
    case kOp_Q:
      Restore(run);
      break;
    case kOp_cm: {
      if (pathOpen_) EndPathNoPaint();
      const TPDFMatrix m{run.Num(6, 0), run.Num(6, 1), run.Num(6, 2),
                         run.Num(6, 3), run.Num(6, 4), run.Num(6, 5)};
      // The new matrix acts first, inside the old space: with a CTM of scale 2, a cm that shifts
      // by 10 moves the origin by 20 pixels.
      gs_.CTM = m.Then(gs_.CTM);
      break;
    }
    case kOp_m:
      MoveTo(run.Num(2, 0), run.Num(2, 1));
      break;
    case kOp_l:
      LineTo(run.Num(2, 0), run.Num(2, 1));
      break;
    case kOp_c:
      CurveTo(run.Num(6, 0), run.Num(6, 1), run.Num(6, 2), run.Num(6, 3), run.Num(6, 4), run.Num(6, 5));
      break;
    case kOp_v: {
      if (!pathOpen_ || !hasCurrentPoint_) break;
      TPDFMatrix inverse;
      if (!gs_.CTM.Invert(inverse)) break;
      // The first control point of v is the current point, which is kept in device space. It is
      // taken back to user space because CurveTo applies the CTM again; a matrix without an
      // inverse drops the curve.
      const TPDFPoint c0 = inverse.Apply(current_);
      CurveTo(c0.X, c0.Y, run.Num(4, 0), run.Num(4, 1), run.Num(4, 2), run.Num(4, 3));
      break;
    }
    case kOp_y:
      // The end point is passed twice, as y uses it for the second control point too.
      CurveTo(run.Num(4, 0), run.Num(4, 1), run.Num(4, 2), run.Num(4, 3), run.Num(4, 2), run.Num(4, 3));
      break;
    case kOp_h:
      ClosePath();
      break;
    case kOp_re:
      Rectangle(run.Num(4, 0), run.Num(4, 1), run.Num(4, 2), run.Num(4, 3));
      break;
    case kOp_S:
      PaintPath(false, true, TPDFFillRule::NonZero, false);
      break;
    case kOp_s:
      PaintPath(false, true, TPDFFillRule::NonZero, true);
      break;
    case kOp_f:
    case kOp_F:
      PaintPath(true, false, TPDFFillRule::NonZero, false);
      break;
    case kOp_fStar:
      PaintPath(true, false, TPDFFillRule::EvenOdd, false);
      break;
    case kOp_B:
      PaintPath(true, true, TPDFFillRule::NonZero, false);
      break;
    case kOp_BStar:
      PaintPath(true, true, TPDFFillRule::EvenOdd, false);
      break;
    case kOp_b:
      PaintPath(true, true, TPDFFillRule::NonZero, true);
      break;
    case kOp_bStar:
      PaintPath(true, true, TPDFFillRule::EvenOdd, true);
      break;
    case kOp_n:
      EndPathNoPaint();
      break;
    case kOp_W:
    case kOp_WStar:
      if (!pathOpen_) break;
      // Only notes the request. The clip takes effect when the path is painted or ended, so the
      // painting itself still uses the old clip.
      clipPending_ = true;
      clipRule_ = op == kOp_W ? TPDFFillRule::NonZero : TPDFFillRule::EvenOdd;
      break;
    case kOp_BT:
      run.Tm = run.Tlm = TPDFMatrix{};
      break;
    case kOp_ET:
      FinishTextObject(run);
      break;
    case kOp_Tc:
      gs_.CharSpacing = run.Num(1, 0);
      break;
    case kOp_Tw:
      gs_.WordSpacing = run.Num(1, 0);
      break;
    case kOp_Tz:
      gs_.HorizontalScaling = run.Num(1, 0);
      break;
    case kOp_TL:
      gs_.Leading = run.Num(1, 0);
      break;
    case kOp_Tf:
      SelectFont(run, run.Arg(2, 0).Text, run.Num(2, 1));
      break;
    case kOp_Tr:
      gs_.RenderMode = std::clamp(static_cast<int>(std::lround(run.Num(1, 0))), 0, 7);
      break;
    case kOp_Ts:
      gs_.Rise = run.Num(1, 0);
      break;
    case kOp_Td:
      // Moves from the start of the line, not from the end of the text shown so far.
      run.Tlm = Translate(run.Num(2, 0), run.Num(2, 1)).Then(run.Tlm);
      run.Tm = run.Tlm;
      break;
    case kOp_TD:
      // Sets the leading as a positive distance downwards: "0 -14 TD" gives 14, so a later T* goes
      // down by 14 again.
      gs_.Leading = -run.Num(2, 1);
      run.Tlm = Translate(run.Num(2, 0), run.Num(2, 1)).Then(run.Tlm);
      run.Tm = run.Tlm;
      break;
    case kOp_Tm:
      run.Tm = run.Tlm = TPDFMatrix{run.Num(6, 0), run.Num(6, 1), run.Num(6, 2),
                                    run.Num(6, 3), run.Num(6, 4), run.Num(6, 5)};
      break;
    case kOp_TStar:
      NextLine(run);
      break;
    case kOp_Tj:
      ShowText(run, run.Arg(1, 0).Text);
      break;
    case kOp_TJ:
      ShowTextArray(run);
      break;
    case kOp_Quote:
      NextLine(run);
      ShowText(run, run.Arg(1, 0).Text);
      break;
    case kOp_DoubleQuote:
      // Word spacing comes first, then character spacing. Both stay in force after this string, as
      // if set by Tw and Tc.
      gs_.WordSpacing = run.Num(3, 0);
      gs_.CharSpacing = run.Num(3, 1);
      NextLine(run);
      ShowText(run, run.Arg(3, 2).Text);
      break;
    case kOp_d0:
      break;
    case kOp_d1:
      // From here to the end of the glyph's content the colour operators do nothing, so the glyph
      // keeps the colour of the text. Outside a Type3 glyph the operator has no effect.
      if (run.Type3Glyph) run.Uncoloured = true;
      break;
    case kOp_CS:
      if (!run.Uncoloured) SetColorSpace(run, run.Arg(1, 0).Text, true);
      break;
    case kOp_cs:
      if (!run.Uncoloured) SetColorSpace(run, run.Arg(1, 0).Text, false);
      break;
    case kOp_SC:
    case kOp_SCN:
      // Only SCN and scn may name a pattern; with SC and sc a name is not accepted as one.
      SetColor(run, true, op == kOp_SCN);
      break;
    case kOp_sc:
    case kOp_scn:
      SetColor(run, false, op == kOp_scn);
      break;
    case kOp_G:
      SetDeviceColor(run, true, DeviceGraySpace());
      break;
    case kOp_g:
      SetDeviceColor(run, false, DeviceGraySpace());
      break;
    case kOp_RG:
      SetDeviceColor(run, true, DeviceRGBSpace());
      break;
    case kOp_rg:
      SetDeviceColor(run, false, DeviceRGBSpace());
      break;
    case kOp_K:
      SetDeviceColor(run, true, DeviceCMYKSpace());
      break;
    case kOp_k:
      SetDeviceColor(run, false, DeviceCMYKSpace());
      break;
    case kOp_sh:
      if (!visible_) break;
      PaintShading(run.Arg(1, 0).Text, run.Resources);
      break;
    case kOp_BI: {
      // The lexer stands just behind BI here, where the image's dictionary begins.
      std::size_t position = run.Lexer.Position();
      DrawImage(run, nullptr, &position, &run);
      // The decoder always moves past the image data; never backwards.
      run.Lexer.SetPosition(std::max(position, run.Lexer.Position()));
      break;
    }
    case kOp_Do:
      DoXObject(run, run.Arg(1, 0).Text);
      break;
    case kOp_MP:
    case kOp_DP:
      break;
    case kOp_BMC:
    case kOp_BDC:
      // Each sequence remembers the flag it opened with; an /OC sequence
      // can only hide more, never show what an outer one hides.
      if (run.Marked.size() >= kMaxMarkedContentDepth) {
        report_.Add(TPDFNotDrawnKind::Content, "marked content nested beyond the bound");
        // Counted so that the matching EMC leaves the visibility of the sequences that were
        // recorded alone.
        ++run.MarkedOverflow;
        break;
      }
      run.Marked.push_back(visible_);
      // Skipped while hidden, so an inner layer that is on cannot turn the content visible. The
      // properties must be given by name; a dictionary in their place hides nothing.
      if (op == kOp_BDC && visible_ && run.Arg(2, 0).Text == "OC" &&
          run.Arg(2, 1).Kind == TContentToken::Name)
        visible_ = MarkedContentVisible(run.Resources, run.Arg(2, 1).Text);
      break;
    case kOp_EMC:
      // An EMC without its BMC makes the content visible again.
      if (run.MarkedOverflow > 0) {
        --run.MarkedOverflow;
      } else if (!run.Marked.empty()) {
        // Returns to the visibility from before the sequence opened, which may itself be hidden by
        // an outer one.
        visible_ = run.Marked.back();
        run.Marked.pop_back();
      } else {
        visible_ = true;
      }
      break;
    case kOp_BX:
    case kOp_EX:
      // The pair marks a section where unknown operators are tolerated. Interpret skips unknown
      // operators everywhere, so there is nothing to switch.
      break;
    default:
      break;
  }
}

}  // namespace leafcutter::engine::render
