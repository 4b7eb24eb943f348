/*
 * Reads the finished bytes twice, once as a loaded document and once through the file analysis,
 * and throws JobWriteError unless both find the expected page count.
 */
#include "app/OutputCheck.h"

#include "app/SelectedPagesJob.h"
#include "engine/include/PdfEngine.h"

namespace leafcutter::app {

void CheckReadsBack(std::string_view bytes, int expectedPages, const std::string& path,
                    const std::string& password) {
  const std::string refused = "cannot write " + path + ": ";
  const std::string tail = "; nothing was written";
  engine::PdfResult<engine::PdfDocument> loaded = engine::PdfDocument::FromBorrowedBytes(bytes, password);
  if (!loaded)
    throw JobWriteError(refused + "the file made would not load again (engine code " +
                        std::to_string(loaded.Error().EngineCode) + ")" + tail);
  const int loadedPages = loaded->PageCount();
  engine::PdfResult<engine::PdfFile> analysed = engine::PdfFile::OpenBorrowedBytes(bytes, password);
  // A failed analysis leaves this text empty, which never equals the text of a number, so the one
  // comparison below refuses both an unreadable file and a wrong count. The message then shows
  // "unreadable" in place of the count.
  const std::string counted = analysed ? std::to_string(analysed->Facts().PageCount) : std::string();
  if (loadedPages != expectedPages || counted != std::to_string(expectedPages))
    throw JobWriteError(refused + "the file made would read back with " + std::to_string(loadedPages) +
                        " page(s) (analysis: " + (counted.empty() ? "unreadable" : counted) + "), not the " +
                        std::to_string(expectedPages) + " it should have" + tail);
}

}  // namespace leafcutter::app
