// One row of the job list, the settings a run works with, and the output
// and backup file names derived from them.
#pragma once

#include <string>

namespace leafcutter::app {

// The "Page(s) to remove" text of a blank-page job; any other text is a
// page selection.
inline constexpr const char* kAllBlankPages = "All blank page(s)";

// Row icons.
enum StateIcon : int { kIconWaiting = 0, kIconProcessing = 1, kIconFinished = 2 };

// One list row.
struct Job {
    std::string Name;           // file name with extension
    std::string FileSize;       // size text
    std::string PageCount;      // page count as decimal text
    std::string PagesToRemove;  // kAllBlankPages or a page selection
    std::string FilePath;       // full input path, unique within the list
    std::string Status = "Ready";
    int StateIcon = kIconWaiting;
};

// The settings a run takes when it starts. Margins and tolerance are texts
// as the user typed them; the blank-page job converts them per page.
struct RunSettings {
    bool OutputToInputFolder = false;
    std::string OutputFolder;
    std::string OutputSuffix = "-Clean";
    bool BackupDeleted = false;
    std::string BackupFolder;
    std::string BackupSuffix = "_Deleted";
    bool CreateReport = false;
    int ReportFormat = 0;  // 0 text table, 1 CSV
    std::string ReportPath;
    bool CropEnabled = false;
    std::string CropLeft = "0", CropTop = "0", CropRight = "0", CropBottom = "0";
    std::string Tolerance = "0.005";  // with the user's decimal separator
};

// RunSettings with the initial control values; the tolerance is written
// with decimalSeparator.
RunSettings DefaultRunSettings(const std::string& decimalSeparator);

// The file name without its extension: everything before the last ".".
std::string BaseName(const std::string& name);

// The folder part of a full path ("" when it has none).
std::string FolderOf(const std::string& path);

// folder + "/" + base name + suffix + ".pdf"; a folder already ending in
// "/" gets no second one.
std::string JoinOutputName(const std::string& folder, const std::string& name, const std::string& suffix);

// The output path of a job: beside the input when OutputToInputFolder is
// on, otherwise in OutputFolder, named base name + OutputSuffix + ".pdf".
std::string OutputPath(const Job& job, const RunSettings& settings);

// The backup path of a job: BackupFolder + "/" + base name + BackupSuffix +
// ".pdf". The blank-page job trims blanks from the suffix, the listed-page
// job uses it as typed.
std::string BackupPath(const Job& job, const RunSettings& settings, bool trimSuffix);

// A comparable form of a path: absolute, with ".", "..", repeated "/" and
// symbolic links of existing folders resolved, ASCII letters in lower case.
// Equal keys name the same file when letter case is ignored.
std::string PathKey(const std::string& path);

// True when two paths name the same file, letter case ignored: compared
// after resolving ".", "..", repeated "/" and symbolic links of existing
// folders, and also by identity for existing files (hard links).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace leafcutter::app
