// The sweep that reads every object of a document once to note what cannot
// be read: objects skipped, stream lengths corrected and streams whose data
// ends early.
#include <zlib.h>

#include <climits>
#include <exception>

#include "engine/document/Document.h"
#include "engine/document/ObjectReadCheck.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

// True when the stream's only filter is FlateDecode.
bool OnlyFlate(TPDFDocument& doc, TPDFStream& stream) {
  TPDFObject* filter = doc.Resolve(stream.Dictionary()->Lookup("Filter"));
  if (auto* list = As<TPDFArray>(filter)) filter = list->Count() == 1 ? doc.Resolve(list->Item(0)) : nullptr;
  auto* name = As<TPDFName>(filter);
  return name != nullptr && name->Value() == "FlateDecode";
}

}  // namespace

void TPDFDocument::CheckAllObjects() {
  for (std::size_t i = 0; i < table_.size(); ++i) {
    TPDFIndObj& obj = *table_[i];
    if (FindObject(obj.ObjectNumber) != &obj) continue;  // an older copy no lookup reaches
    // A value read only for the check is let go after it (an object stream
    // stays: its members are read from its decoded text): the check reads
    // the whole file and would otherwise hold all of it.
    if (!obj.Loaded()) {
      CheckObject(obj);
      TPDFObject* value = obj.Loaded() ? obj.Value() : nullptr;
      auto* stream = As<TPDFStream>(value);
      if (value != nullptr && (stream == nullptr || stream->Cache() == nullptr))
        ForgetValue(obj.ObjectNumber);
    } else {
      CheckObject(obj);
    }
  }
}

void TPDFDocument::CheckObject(TPDFIndObj& obj) {
  const std::int64_t offset = obj.InObjectStream ? -1 : static_cast<std::int64_t>(obj.Start);
  TPDFObject* value = nullptr;
  try {
    value = obj.GetValue();
  } catch (const std::exception& e) {
    diagnostics_.Add(TPDFDiagnosticKind::ObjectSkipped, std::string("cannot be read: ") + e.what(),
                     obj.ObjectNumber, offset);
    return;
  }
  if (obj.Missing()) {
    diagnostics_.Add(TPDFDiagnosticKind::ObjectSkipped, "no object header where the table puts it",
                     obj.ObjectNumber, offset);
    return;
  }
  if (obj.InObjectStream && As<TPDFNull>(value) != nullptr) {
    diagnostics_.Add(TPDFDiagnosticKind::ObjectSkipped,
                     "not found in object stream " + std::to_string(obj.StreamObjNum), obj.ObjectNumber);
    return;
  }
  auto* stream = As<TPDFStream>(value);
  // A /Length the body did not match was passed over for "endstream".
  if (stream != nullptr && obj.LengthCorrected()) {
    const std::string size = std::to_string(stream->RawData().size());
    diagnostics_.Add(TPDFDiagnosticKind::Repaired,
                     obj.StatedLength() < 0
                         ? "no usable /Length; the data runs to endstream (" + size + " bytes)"
                         : "its /Length " + std::to_string(obj.StatedLength()) +
                               " is wrong; the data runs to endstream (" + size + " bytes)",
                     obj.ObjectNumber, offset);
  }
  if (stream != nullptr && OnlyFlate(*this, *stream) && !FlateDataEndsCleanly(stream->RawData()))
    diagnostics_.Add(TPDFDiagnosticKind::StreamCutShort,
                     "the Flate data ends early or is damaged; what decodes before that is used",
                     obj.ObjectNumber, offset);
}

}  // namespace leafcutter::engine
