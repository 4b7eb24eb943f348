// The command line of leafcutter-cli: one parser per command, each giving a
// plain struct of validated values. A bad command line throws UsageError
// with a one-line reason; the caller prints it and exits with status 2.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/FileFacts.h"
#include "app/Job.h"
#include "app/PageSelection.h"
#include "cli/CommandTable.h"

namespace leafcutter::cli {

// A command line that cannot be run; the message is the one-line reason.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line asks for a command's help ("--help" or "-h"); the
// caller prints it and exits with status 0.
class HelpRequested : public std::exception {
 public:
  explicit HelpRequested(const CommandSpec& command) : Command(command) {}
  const char* what() const noexcept override { return "help requested"; }
  const CommandSpec& Command;
};

// Bounds of option values: more threads than this gain nothing and only
// cost memory; larger margins or resolutions than these cannot be meant.
inline constexpr int kMaxJobs = 64;
inline constexpr int kMaxCropMargin = 100000;
inline constexpr int kMaxRenderDpi = 2400;
inline constexpr int kDefaultRenderDpi = 150;

// Crop margins in pixels, as given by --crop L,T,R,B.
struct CropMargins {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Blankness-test options shared by remove --blank and scan.
struct BlanknessOptions {
  // The tolerance as typed (C locale, "." as decimal point), already
  // checked to lie in 0..1; empty when not given.
  std::string Tolerance;
  std::optional<CropMargins> Crop;
  // The colour fuzz in percent as typed ("." as decimal point), already
  // checked to lie in 0..100; empty when not given.
  std::string Fuzz;
};

enum class ProgressMode { Auto, Quiet, Shown };

struct RemoveArgs {
  bool Blank = false;  // --blank
  std::string Pages;   // --pages SEL (when not Blank), already read strictly
  BlanknessOptions Blankness;
  std::string OutputDir;  // empty: beside each input
  std::string Suffix = "-Clean";
  std::string BackupDir;  // empty: no backup
  std::string BackupSuffix = "_Deleted";
  std::string Report;  // empty: no report
  int Jobs = 0;        // 0: not given (the number of cores)
  ProgressMode Progress = ProgressMode::Auto;
  bool Recursive = false;
  // --keep-structure: with --output-dir, files found below a folder
  // argument go into the same subfolders below the output (and backup)
  // folder as below that folder argument.
  bool KeepStructure = false;
  // --password PW: open encrypted files with PW (given: also "").
  std::optional<std::string> Password;
  std::vector<std::string> Paths;
};

struct ScanArgs {
  BlanknessOptions Blankness;
  bool Recursive = false;
  int Jobs = 0;  // pages judged at once; 0: not given (the number of cores)
  // --password PW: open encrypted files with PW (given: also "").
  std::optional<std::string> Password;
  // --sheet OUT: also write a contact sheet (OUT.pdf or OUT.png; a folder
  // when several files are scanned); empty: none.
  std::string Sheet;
  std::vector<std::string> Paths;
};

struct InfoArgs {
  bool Recursive = false;
  bool Json = false;     // one JSON object per line instead of tab-separated fields
  bool Verbose = false;  // also what the engine repaired or skipped to read each file
  std::optional<std::string> Password;
  std::vector<std::string> Paths;
};

struct CopyPagesArgs {
  std::string Input, Ranges, Output;
  // RANGES read strictly, in the order given.
  std::vector<app::TPageSpan> Spans;
  std::optional<std::string> Password;
};

struct RenderArgs {
  std::string Input;
  int Page = 0;           // 1-based
  bool LastPage = false;  // --page z / last
  int Dpi = kDefaultRenderDpi;
  std::string Output;  // "-": standard output
  app::TImageFormat Format = app::TImageFormat::Bmp;
  // --password PW: open an encrypted file with PW (given: also "").
  std::optional<std::string> Password;
};

// Puts the blankness options into run settings (only those given); the
// tolerance and fuzz are written with decimalSeparator, as the window would
// hold them.
void ApplyBlanknessOptions(const BlanknessOptions& options, const std::string& decimalSeparator,
                           app::RunSettings& settings);

// Each parser takes the arguments after the command name. Options may stand
// before, between or after the paths, as "--name value" or "--name=value";
// "--" ends the options. Throws UsageError, or HelpRequested when "--help"
// or "-h" stands where an option may.
RemoveArgs ParseRemoveArgs(const std::vector<std::string>& args);
ScanArgs ParseScanArgs(const std::vector<std::string>& args);
InfoArgs ParseInfoArgs(const std::vector<std::string>& args);
CopyPagesArgs ParseCopyPagesArgs(const std::vector<std::string>& args);
RenderArgs ParseRenderArgs(const std::vector<std::string>& args);

// Reads a page selection strictly (app::ParseSelection); a selection that
// cannot be read throws UsageError naming the option and the token. With
// refuseReversed, a range that runs backwards ("12-1") is refused as well.
std::vector<app::TPageSpan> CheckSelection(const std::string& option, const std::string& text,
                                           bool refuseReversed);

// Value checks, exposed for the tests. Each throws UsageError naming the
// option. A tolerance is a plain decimal number from 0 to 1 written with
// "." whatever the user's locale; a fuzz the same from 0 to 100; crop margins are four whole numbers from
// 0 to kMaxCropMargin separated by ","; a count is a whole number in
// [min, max].
std::string CheckTolerance(const std::string& option, const std::string& text);
std::string CheckFuzz(const std::string& option, const std::string& text);
CropMargins ParseCrop(const std::string& option, const std::string& text);
int ParseCount(const std::string& option, const std::string& text, int min, int max);

}  // namespace leafcutter::cli
