// The engine's one error type and the list of what a document needed to be
// read: repairs made, objects skipped, streams cut short, parts of a page not
// drawn. Errors end an operation; diagnostics are kept and the operation goes
// on. Only the facade turns errors into its numeric codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

enum class TPDFErrorKind {
  NotPdf,            // no header
  NoCrossReference,  // no usable cross-reference data or trailer, not even by a scan
  NoCatalog,         // /Root does not lead to a dictionary
  NoPageTree,        // no root /Pages node
  Password,          // encrypted, and the password is not accepted
  Limit,             // one of the engine's bounds was reached
  Internal,          // anything else (a failure of a library, exhaustion)
};

// A failure of an engine operation: what failed, where (object number and
// byte offset of the file, -1 when not known) and a short text.
class TPDFError : public std::runtime_error {
 public:
  TPDFError(TPDFErrorKind kind, const std::string& message, std::int64_t objectNumber = -1,
            std::int64_t offset = -1)
      : std::runtime_error(message), kind_(kind), objectNumber_(objectNumber), offset_(offset) {}

  TPDFErrorKind Kind() const { return kind_; }
  std::int64_t ObjectNumber() const { return objectNumber_; }
  std::int64_t Offset() const { return offset_; }

 private:
  TPDFErrorKind kind_;
  std::int64_t objectNumber_;
  std::int64_t offset_;
};

enum class TPDFDiagnosticKind {
  Repaired,        // something was rebuilt or corrected to read the file
  ObjectSkipped,   // an object could not be read and counts as absent
  StreamCutShort,  // a stream's data ends early; what came before it is used
  NotDrawn,        // a font, image or other part of a page was not drawn
};

// "repaired", "skipped", "cut short", "not drawn".
std::string_view DiagnosticKindName(TPDFDiagnosticKind kind);

struct TPDFDiagnostic {
  TPDFDiagnosticKind Kind = TPDFDiagnosticKind::Repaired;
  std::int64_t ObjectNumber = -1;  // -1 when not about one object
  std::int64_t Offset = -1;        // byte offset in the file, -1 when not known
  std::string Message;
};

// The diagnostics of one document, in the order met. Repeats of an entry are
// kept once; beyond kMaxDiagnostics entries are only counted.
class TPDFDiagnostics {
 public:
  void Add(TPDFDiagnostic diagnostic);
  void Add(TPDFDiagnosticKind kind, std::string message, std::int64_t objectNumber = -1,
           std::int64_t offset = -1) {
    Add(TPDFDiagnostic{kind, objectNumber, offset, std::move(message)});
  }
  const std::vector<TPDFDiagnostic>& Entries() const { return entries_; }
  // Every entry added, the ones not kept included.
  std::size_t Total() const { return total_; }
  bool Empty() const { return total_ == 0; }
  void Clear() {
    entries_.clear();
    total_ = 0;
  }

 private:
  std::vector<TPDFDiagnostic> entries_;
  std::size_t total_ = 0;
};

}  // namespace leafcutter::engine
