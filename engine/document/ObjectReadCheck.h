// Whether the objects a page needs were read whole. An object is not when
// the table holds no such object (it lay in a lost part of the file), when
// it was skipped on reading, or when its stream data is cut short: a body
// with no "endstream" (a file that ends inside it) or Flate data that ends
// before its end marker. The renderer asks this about what it resolves, so
// a page drawn without such an object is never taken for a whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/document/Document.h"

namespace leafcutter::engine {

// Indirect objects one page walk (PageProblems) checks at most; a page that
// reaches more is reported as not checked whole.
inline constexpr std::size_t kMaxReadCheckObjects = 20'000;

// Whether Flate data runs to its end marker (decoded into a scratch buffer,
// nothing kept). Empty data is an empty stream; data at the engine's decode
// bound counts as whole.
bool FlateDataEndsCleanly(std::string_view data);

class TPDFReadCheck {
 public:
  explicit TPDFReadCheck(TPDFDocument& document) : doc_(document) {}

  // Why Value (references followed) cannot be read whole, as "object 12 is
  // missing from the file", "object 12 was skipped: ..." or "object 12 is cut
  // short: ..."; empty when it reads whole or Value is nullptr (nothing
  // named). With streamData, Flate stream data is decoded once to see that it
  // reaches its end (the caller decodes it anyway); without, only what the
  // object's place in the file shows is checked. Each object is checked once.
  const std::string& Problem(TPDFObject* value, bool streamData = true);
  // The same for one object number.
  const std::string& ObjectProblem(std::int32_t number, bool streamData = true);

  // True when Value is an object the document made itself after loading a
  // file, such as the empty page that stands in for a page-tree element that
  // could not be read: nothing of it comes from the file.
  bool MadeAfterLoading(TPDFObject* value);

  // The problems of every object the page reaches through /Contents,
  // /Resources (inherited) and its annotations' appearances, each once, in
  // the order met (stream data not decoded). For a file whose table had to
  // be rebuilt, where any missing object a page reaches is lost data.
  std::vector<std::string> PageProblems(TPDFDictionary* page);

 private:
  void Walk(TPDFObject* value, std::vector<std::string>& out, int depth);

  TPDFDocument& doc_;
  struct TChecked {
    std::string Problem;
    bool DataChecked = false;  // its stream data was decoded (when it is a stream)
  };
  std::string StructureProblem(std::int32_t number);
  std::unordered_map<std::int32_t, TChecked> checked_;
  std::unordered_map<std::int32_t, bool> walked_;
  bool walkBounded_ = false;
};

// The highest object number a reference ("12 0 R") names in the file's
// bytes outside stream data; 0 when there is none. A file whose table was
// rebuilt numbers new objects above it, so that no new object takes the
// number of one lost with the damaged part (references to it stay missing).
std::int64_t HighestReferencedNumber(std::string_view bytes);

// True when a stream's data is Flate data (its first filter) that ends
// before its end marker. A stream at the engine's decode bound counts as
// whole.
bool FlateDataEndsEarly(TPDFDocument& document, TPDFStream& stream);

}  // namespace leafcutter::engine
