// What a render could not draw. A page with any entry here was not seen whole,
// so the blank-page job must keep it whatever its pixels say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace leafcutter::engine::render {

enum class TPDFNotDrawnKind {
  Image,    // an image that failed to decode or is beyond a bound
  Font,     // a font that could not be loaded (its text is missing)
  Shading,  // a shading, pattern, soft mask or group not drawn as specified
  Content,  // content cut short: an error, a bound, a damaged stream
  Other,
};

inline std::string_view NotDrawnKindName(TPDFNotDrawnKind kind) {
  switch (kind) {
    case TPDFNotDrawnKind::Image:
      return "image";
    case TPDFNotDrawnKind::Font:
      return "font";
    case TPDFNotDrawnKind::Shading:
      return "shading";
    case TPDFNotDrawnKind::Content:
      return "content";
    case TPDFNotDrawnKind::Other:
      break;
  }
  return "other";
}

struct TPDFNotDrawn {
  TPDFNotDrawnKind Kind = TPDFNotDrawnKind::Other;
  std::string What;  // short reason, e.g. "JBIG2 image 12 0 R: damaged data"
};

class TPDFRenderReport {
 public:
  // Entries beyond this are counted, not stored (a hostile page may fail
  // millions of times).
  static constexpr std::size_t kMaxEntries = 64;

  void Add(TPDFNotDrawnKind kind, std::string what) {
    ++total_;
    for (const auto& e : entries_)
      if (e.Kind == kind && e.What == what) return;
    if (entries_.size() < kMaxEntries) entries_.push_back({kind, std::move(what)});
  }
  // True when everything on the page was drawn.
  bool Complete() const { return total_ == 0; }
  const std::vector<TPDFNotDrawn>& Entries() const { return entries_; }
  std::size_t Total() const { return total_; }
  void Clear() {
    entries_.clear();
    total_ = 0;
  }
  // "kind: what; kind: what" (empty when complete).
  std::string Summary() const {
    std::string s;
    for (const auto& e : entries_) {
      if (!s.empty()) s += "; ";
      s += NotDrawnKindName(e.Kind);
      s += ": ";
      s += e.What;
    }
    if (total_ > entries_.size()) s += "; ...";
    return s;
  }

 private:
  std::vector<TPDFNotDrawn> entries_;
  std::size_t total_ = 0;
};

}  // namespace leafcutter::engine::render
