/*
 * Turns diagnostic kinds into short display words and collects one document's diagnostics,
 * counting every one added while keeping a bounded list of distinct entries.
 */
#include "engine/objects/EngineDiagnostics.h"

namespace leafcutter::engine {

std::string_view DiagnosticKindName(TPDFDiagnosticKind kind) {
  switch (kind) {
    case TPDFDiagnosticKind::Repaired:
      return "repaired";
    case TPDFDiagnosticKind::ObjectSkipped:
      return "skipped";
    case TPDFDiagnosticKind::StreamCutShort:
      return "cut short";
    case TPDFDiagnosticKind::NotDrawn:
      return "not drawn";
  }
  return "other";
}

void TPDFDiagnostics::Add(TPDFDiagnostic diagnostic) {
  ++total_;
  // The linear scan stays cheap because this list never grows past kMaxDiagnostics (256) entries.
  for (const TPDFDiagnostic& e : entries_)
    if (e.Kind == diagnostic.Kind && e.ObjectNumber == diagnostic.ObjectNumber &&
        e.Offset == diagnostic.Offset && e.Message == diagnostic.Message)
      return;
  if (entries_.size() < kMaxDiagnostics) entries_.push_back(std::move(diagnostic));
}

}  // namespace leafcutter::engine
