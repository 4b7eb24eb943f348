// The contact sheet of a scan: the verdicts on a file's pages as pictures,
// marked as the blank-page run would treat them, written as a PDF or PNG.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/BlankPagesJob.h"
#include "app/Job.h"
#include "engine/include/PdfContactSheet.h"

namespace leafcutter::app {

// The most pages one sheet shows: every thumbnail is held until the sheet is
// drawn (about 56 KB for a letter page, so at most some 300 MB), so a larger
// file gets no sheet.
inline constexpr int kMaxSheetPages = 5000;

enum class SheetFormat { Pdf, Png };

// The format named by the file name's extension (".pdf" or ".png", in any
// letter case); false for anything else.
bool SheetFormatOf(const std::string& path, SheetFormat& format);

// The files a sheet of pageCount pages is written to: path itself, or for a
// PNG sheet longer than one image "<path without .png>-1.png", "-2.png", ...
std::vector<std::string> SheetFileNames(const std::string& path, SheetFormat format, std::size_t pageCount);

// The sheet of one file: a header naming the file, the settings and the
// counts, and each verdict's page marked as removed (blank, and the file
// has pages that are not), not drawn whole, or kept. settings gives the
// texts of the header; judge is what the pages were judged under.
engine::ContactSheet BuildScanSheet(const std::string& file, const RunSettings& settings,
                                            const BlankJudgeSettings& judge,
                                            const std::vector<PageVerdict>& verdicts);

// Draws the sheet and writes each of its files atomically, first to last.
// Throws platform::FileWriteError or std::runtime_error naming the file.
void WriteScanSheet(const engine::ContactSheet& sheet, const std::string& path, SheetFormat format);

}  // namespace leafcutter::app
