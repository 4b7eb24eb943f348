#include "app/OutputCheck.h"

#include "app/PartPageRemove.h"
#include "engine/document/CorvanePDFLibraryAnalysis.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/facade/CorvanePDFLibrary1111.h"

namespace leafcutter::app {

void CheckReadsBack(const std::string& bytes, int expectedPages, const std::string& path,
                    const std::string& password) {
  const std::u16string pw = engine::Utf8ToUtf16(password);
  const std::string refused = "cannot write " + path + ": ";
  const std::string tail = "; nothing was written";
  engine::TCorvanePDFLibrary1111 pdf;
  if (pdf.LoadDocumentString(bytes, pw) != 1)
    throw JobWriteError(refused + "the file made would not load again (engine code " +
                        std::to_string(pdf.LastErrorValue()) + ")" + tail);
  const int loaded = pdf.GetPageTotal();
  engine::TSmartAnalysisRecord record;
  const int analysed = engine::AnalyseBytes(bytes, pw, record);
  const std::string counted = analysed == 0 ? record.Items[engine::kAnalysisPageCount] : std::string();
  if (loaded != expectedPages || counted != std::to_string(expectedPages))
    throw JobWriteError(refused + "the file made would read back with " + std::to_string(loaded) +
                        " page(s) (analysis: " + (counted.empty() ? "unreadable" : counted) + "), not the " +
                        std::to_string(expectedPages) + " it should have" + tail);
}

}  // namespace leafcutter::app
