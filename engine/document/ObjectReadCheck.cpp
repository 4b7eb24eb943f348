#include "engine/document/ObjectReadCheck.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <string_view>

#include "engine/document/DocumentLimits.h"
#include "engine/document/PageQueries.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {
namespace {

const std::string kWhole;

// The object's bytes in the file (not a text the document holds for it
// after an unload): from its offset to the next known one.
std::string_view FileText(const TPDFIndObj& obj, std::string_view file) {
  if (obj.InObjectStream || obj.Start == 0 || obj.Start >= file.size()) return {};
  return file.substr(obj.Start, obj.Length != 0 ? obj.Length : std::string_view::npos);
}

// Whether the object's own bytes open a stream body that never ends: the
// file stops inside the data.
bool StreamBodyUnended(const TPDFIndObj& obj, std::string_view file) {
  const std::string_view text = FileText(obj, file);
  const std::size_t open = text.find("stream");
  return open != std::string_view::npos && text.find("endstream", open) == std::string_view::npos;
}

// Whether the object runs to the end of the file without its "endobj": the
// file stops inside it, and its value holds only what came before.
bool EndsUnfinished(const TPDFIndObj& obj, std::string_view file) {
  const std::string_view text = FileText(obj, file);
  return !text.empty() && obj.Start + text.size() >= file.size() &&
         text.find("endobj") == std::string_view::npos;
}

// Keys of an annotation or a resource that lead away from the page (to
// other pages, the document's structure or its fields).
bool LeadsAway(std::string_view key) {
  return key == "Parent" || key == "P" || key == "Dest" || key == "A" || key == "AA" || key == "Next" ||
         key == "Prev" || key == "First" || key == "Last" || key == "StructParent" ||
         key == "StructParents" || key == "Popup" || key == "IRT" || key == "Metadata" || key == "PieceInfo";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  return IsSpace(c) || c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '/' ||
         c == '{' || c == '}' || c == '%';
}

}  // namespace

std::int64_t HighestReferencedNumber(std::string_view bytes) {
  std::int64_t highest = 0;
  const std::size_t n = bytes.size();
  for (std::size_t p = 0; p < n; ++p) {
    const char c = bytes[p];
    if (c == 's' && bytes.compare(p, 6, "stream") == 0 && (p == 0 || IsDelimiter(bytes[p - 1]))) {
      // Stream data is no PDF text: it runs to "endstream" (or the end of a file cut inside it).
      const std::size_t end = bytes.find("endstream", p + 6);
      if (end == std::string_view::npos) break;
      p = end + 8;
      continue;
    }
    if (c != 'R' || p < 4 || (p + 1 < n && !IsDelimiter(bytes[p + 1])) || !IsSpace(bytes[p - 1])) continue;
    // Backwards: spaces, generation digits, spaces, number digits, a delimiter.
    std::size_t q = p - 1;
    while (q > 0 && IsSpace(bytes[q])) --q;
    if (!IsDigit(bytes[q])) continue;
    while (q > 0 && IsDigit(bytes[q])) --q;
    if (!IsSpace(bytes[q])) continue;
    while (q > 0 && IsSpace(bytes[q])) --q;
    if (!IsDigit(bytes[q])) continue;
    const std::size_t last = q;
    while (q > 0 && IsDigit(bytes[q - 1]) && last - q < 9) --q;
    if (q > 0 && !IsDelimiter(bytes[q - 1])) continue;
    const std::int64_t number = std::stoll(std::string(bytes.substr(q, last - q + 1)));
    // A number near the engine's bound would leave no room for new objects.
    if (number < kMaxObjectNumber / 2) highest = std::max(highest, number);
  }
  return highest;
}

bool FlateDataEndsCleanly(std::string_view data) {
  // No data at all is an empty stream, as other writers make it, not a cut.
  if (data.empty() || data.size() > UINT_MAX) return true;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return true;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  unsigned char out[16384];
  std::size_t total = 0;
  int rc = Z_OK;
  do {
    z.next_out = out;
    z.avail_out = sizeof out;
    rc = inflate(&z, Z_NO_FLUSH);
    total += sizeof out - z.avail_out;
  } while (rc == Z_OK && total < kMaxDecodedStreamBytes && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return rc == Z_STREAM_END || total >= kMaxDecodedStreamBytes;
}

bool FlateDataEndsEarly(TPDFDocument& document, TPDFStream& stream) {
  TPDFObject* filter = document.Resolve(stream.Dictionary()->Lookup("Filter"));
  if (auto* list = As<TPDFArray>(filter))
    filter = list->Count() > 0 ? document.Resolve(list->Item(0)) : nullptr;
  auto* name = As<TPDFName>(filter);
  if (name == nullptr || (name->Value() != "FlateDecode" && name->Value() != "Fl")) return false;
  return !FlateDataEndsCleanly(stream.RawData());
}

const std::string& TPDFReadCheck::ObjectProblem(std::int32_t number, bool streamData) {
  auto it = checked_.find(number);
  if (it == checked_.end()) it = checked_.emplace(number, TChecked{StructureProblem(number), false}).first;
  TChecked& checked = it->second;
  if (streamData && !checked.DataChecked && checked.Problem.empty()) {
    checked.DataChecked = true;
    TPDFIndObj* obj = doc_.FindObject(number);
    if (auto* stream = obj != nullptr ? As<TPDFStream>(obj->GetValue()) : nullptr;
        stream != nullptr && FlateDataEndsEarly(doc_, *stream))
      checked.Problem = "object " + std::to_string(number) + " is cut short: its Flate data ends early";
  }
  return checked.Problem;
}

std::string TPDFReadCheck::StructureProblem(std::int32_t number) {
  const std::string name = "object " + std::to_string(number);
  std::string problem;
  // What the reading of the table or a sweep already noted about it.
  for (const TPDFDiagnostic& d : doc_.Diagnostics().Entries()) {
    if (d.ObjectNumber != number) continue;
    if (d.Kind == TPDFDiagnosticKind::ObjectSkipped) problem = name + " was skipped: " + d.Message;
    if (d.Kind == TPDFDiagnosticKind::StreamCutShort) problem = name + " is cut short: " + d.Message;
    if (!problem.empty()) break;
  }
  TPDFIndObj* obj = problem.empty() ? doc_.FindObject(number) : nullptr;
  if (problem.empty() && obj == nullptr) problem = name + " is missing from the file";
  if (obj != nullptr) {
    TPDFObject* value = nullptr;
    try {
      value = obj->GetValue();
    } catch (const std::exception& e) {
      problem = name + " cannot be read: " + e.what();
    }
    if (!problem.empty()) {
    } else if (value == nullptr || obj->Missing()) {
      problem = name + " was skipped: no object header where the table puts it";
    } else if (obj->InObjectStream && As<TPDFNull>(value) != nullptr) {
      problem = name + " was skipped: not found in object stream " + std::to_string(obj->StreamObjNum);
    } else if (As<TPDFStream>(value) != nullptr) {
      // Whole as far as its structure goes; its data is checked on use.
    } else if (auto* dict = As<TPDFDictionary>(value); dict != nullptr && dict->Lookup("Length") != nullptr &&
                                                       StreamBodyUnended(*obj, doc_.Bytes())) {
      problem = name + " is cut short: its stream data does not end";
    } else if (EndsUnfinished(*obj, doc_.Bytes())) {
      problem = name + " is cut short: the file ends inside it";
    }
  }
  return problem;
}

const std::string& TPDFReadCheck::Problem(TPDFObject* value, bool streamData) {
  for (int hops = 0; hops < kMaxReferenceHops; ++hops) {
    auto* ref = As<TPDFIndRef>(value);
    if (ref == nullptr) return kWhole;
    const std::string& problem = ObjectProblem(ref->RefObjectNumber(), streamData);
    if (!problem.empty()) return problem;
    TPDFIndObj* obj = doc_.FindObject(ref->RefObjectNumber());
    value = obj != nullptr ? obj->GetValue() : nullptr;
  }
  return kWhole;
}

bool TPDFReadCheck::MadeAfterLoading(TPDFObject* value) {
  if (value == nullptr || !value->Indirect() || doc_.Bytes().empty()) return false;
  TPDFIndObj* obj = doc_.FindObject(value->ObjectNumber());
  // Objects of the file lie after its header or in an object stream.
  return obj != nullptr && obj->GetValue() == value && !obj->InObjectStream && obj->Start == 0 &&
         obj->Length == 0;
}

std::vector<std::string> TPDFReadCheck::PageProblems(TPDFDictionary* page) {
  std::vector<std::string> out;
  if (page == nullptr) return out;
  Walk(page->Lookup("Contents"), out, 0);
  Walk(LookupPageResources(doc_, page), out, 0);
  // Annotations: each one itself, then only its appearances.
  TPDFObject* annotsValue = page->Lookup("Annots");
  if (const std::string& problem = Problem(annotsValue); !problem.empty()) out.push_back(problem);
  if (auto* annots = doc_.ResolveAs<TPDFArray>(annotsValue)) {
    for (std::size_t i = 0; i < annots->Count(); ++i) {
      TPDFObject* item = annots->Item(static_cast<std::ptrdiff_t>(i));
      if (const std::string& problem = Problem(item); !problem.empty()) {
        out.push_back(problem);
      } else if (auto* annotation = doc_.ResolveAs<TPDFDictionary>(item)) {
        Walk(annotation->Lookup("AP"), out, 0);
      }
    }
  }
  if (walkBounded_) out.push_back("more objects than can be checked");
  return out;
}

void TPDFReadCheck::Walk(TPDFObject* value, std::vector<std::string>& out, int depth) {
  if (value == nullptr || depth >= kMaxNestingDepth || walkBounded_) return;
  if (auto* ref = As<TPDFIndRef>(value)) {
    const std::int32_t number = ref->RefObjectNumber();
    if (!walked_.emplace(number, true).second) return;
    if (walked_.size() > kMaxReadCheckObjects) {
      walkBounded_ = true;
      return;
    }
    const std::string& problem = ObjectProblem(number, false);
    if (!problem.empty()) {
      out.push_back(problem);
      return;
    }
    TPDFIndObj* obj = doc_.FindObject(number);
    if (obj != nullptr && depth + 1 < kMaxNestingDepth) Walk(obj->GetValue(), out, depth + 1);
    return;
  }
  if (auto* stream = As<TPDFStream>(value)) value = stream->Dictionary();
  if (auto* dict = As<TPDFDictionary>(value)) {
    for (std::size_t i = 0; i < dict->Count(); ++i) {
      const TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
      if (pair.Key == nullptr || LeadsAway(pair.Key->Value())) continue;
      Walk(pair.Value, out, depth + 1);
    }
  } else if (auto* array = As<TPDFArray>(value)) {
    for (std::size_t i = 0; i < array->Count(); ++i)
      Walk(array->Item(static_cast<std::ptrdiff_t>(i)), out, depth + 1);
  }
}

}  // namespace leafcutter::engine
