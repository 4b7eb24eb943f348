#include "cli/Commands.h"
#include <charconv>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/BlankPagesJob.h"
#include "app/FileFacts.h"
#include "app/Job.h"
#include "app/ScanSheet.h"
#include "app/SelectedPagesJob.h"
#include "cli/PathExpansion.h"
#include "cli/RunCli.h"
#include "engine/include/PdfEngine.h"
#include "platform/FileSystem.h"
#include "platform/Utf8Text.h"

namespace leafcutter::cli {
namespace fs = std::filesystem;
namespace {

// What `info` prints about one file.
struct FileFacts {
  bool Ok = false;
  int Pages = 0;
  std::uintmax_t Size = 0;
  std::string Version;
  std::string Encryption;  // "none" or the kind
  std::string Error;       // the reason when not Ok
};

// What `info` prints, read by the direct-access analysis (the document is
// not loaded).
FileFacts InspectFile(const std::string& path, const std::optional<std::string>& password) {
  FileFacts facts;
  try {
    const app::TFileFacts f = app::AnalyseFileFacts(path, password.value_or(std::string()));
    if (f.ErrorCode != 0) {
      facts.Error = app::AnalysisFailureText(f.ErrorCode);
      return facts;
    }
    if (!f.NumbersRead) {
      facts.Error = "not a valid pdf file";
      return facts;
    }
    facts.Pages = f.PageCount;
    facts.Size = f.FileSize;
    facts.Version = f.Version;
    facts.Encryption = f.EncryptionKind;
    facts.Ok = true;
  } catch (const std::exception& e) {
    facts.Error = std::string("not a valid pdf file (") + e.what() + ")";
  }
  return facts;
}

// The engine's account of path; an exhausted engine says so as a failure.
app::TFileDiagnostics ReadDiagnostics(const std::string& path, const std::string& password) {
  try {
    return app::ReadFileDiagnostics(path, password);
  } catch (const std::exception& e) {
    app::TFileDiagnostics d;
    d.Entries.push_back({"failed", -1, -1, e.what()});
    return d;
  }
}

app::TFileDiagnostics ReadDiagnostics(engine::PdfFile& file) {
  try {
    return app::ReadFileDiagnostics(file);
  } catch (const std::exception& e) {
    app::TFileDiagnostics d;
    d.Entries.push_back({"failed", -1, -1, e.what()});
    return d;
  }
}

// `text` as a JSON string. File names are bytes on Linux: a byte that does not
// belong to a well-formed UTF-8 sequence becomes U+FFFD, so the output is
// always valid JSON.
std::string JsonString(std::string_view text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c == 0x7f) {
        static const char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t len = platform::Utf8SequenceLength(text, i);
    if (len != 0) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += platform::kReplacementCharacter;
      ++i;
    }
  }
  out += '"';
  return out;
}

// The line of entries beyond those listed.
std::string UnlistedText(std::size_t count) { return "... and " + std::to_string(count) + " more"; }

// diagnostics is given for --verbose.
void PrintFacts(const std::string& path, const FileFacts& f, const app::TFileDiagnostics* diagnostics,
                bool json, std::ostream& out) {
  if (json) {
    out << "{\"file\":" << JsonString(path);
    if (f.Ok)
      out << ",\"pages\":" << f.Pages << ",\"size\":" << f.Size << ",\"version\":" << JsonString(f.Version)
          << ",\"encryption\":" << JsonString(f.Encryption);
    else
      out << ",\"error\":" << JsonString(f.Error);
    if (diagnostics != nullptr) {
      out << ",\"diagnostics\":[";
      const char* comma = "";
      for (const app::TFileDiagnostic& d : diagnostics->Entries) {
        out << comma << "{\"kind\":" << JsonString(d.Kind);
        if (d.ObjectNumber >= 0) out << ",\"object\":" << d.ObjectNumber;
        if (d.Offset >= 0) out << ",\"offset\":" << d.Offset;
        out << ",\"message\":" << JsonString(d.Message) << '}';
        comma = ",";
      }
      out << ']';
      if (diagnostics->Unlisted > 0) out << ",\"unlisted\":" << diagnostics->Unlisted;
    }
    out << "}\n";
    return;
  }
  if (f.Ok)
    out << path << '\t' << f.Pages << '\t' << f.Size << '\t' << f.Version << '\t' << f.Encryption << '\n';
  else
    out << path << "\terror: " << f.Error << '\n';
  if (diagnostics == nullptr) return;
  for (const app::TFileDiagnostic& d : diagnostics->Entries) out << path << '\t' << d.Text() << '\n';
  if (diagnostics->Unlisted > 0) out << path << '\t' << UnlistedText(diagnostics->Unlisted) << '\n';
}

// Where the contact sheets of a scan go, checked before anything is judged:
// no sheet may replace an input of the run or another sheet.
class SheetDestinations {
 public:
  // Reads --sheet against the files of the run; throws UsageError.
  SheetDestinations(const std::string& sheet, const std::vector<std::string>& paths,
                    const std::vector<PathEntry>& entries)
      : sheet_(sheet) {
    for (const PathEntry& e : entries)
      if (e.Refusal.empty()) inputs_.push_back(e.Path);
    std::error_code ec;
    bool severalFiles = entries.size() > 1;
    for (const std::string& p : paths) severalFiles |= fs::is_directory(p, ec);
    folder_ = fs::is_directory(sheet, ec) || severalFiles;
    if (folder_) {
      if (!fs::is_directory(sheet, ec))
        throw UsageError("--sheet must name an existing folder when several files are scanned: " + sheet);
    } else if (!app::SheetFormatOf(sheet, format_)) {
      throw UsageError("--sheet needs a file name ending in .pdf or .png, or a folder: " + sheet);
    }
  }

  app::SheetFormat Format() const { return format_; }

  // The sheet of input: --sheet itself, or in a folder "<name>-sheet.pdf".
  std::string PathFor(const std::string& input) const {
    if (!folder_) return sheet_;
    std::string stem = fs::path(input).filename().string();
    app::SheetFormat f;
    if (app::SheetFormatOf(stem, f)) stem.resize(stem.size() - 4);
    return (fs::path(sheet_) / (stem + "-sheet.pdf")).string();
  }

  // Enters the file a sheet of input is written to; the reason when it
  // would replace an input or a file entered before.
  std::string Enter(const std::string& input, const std::string& file) {
    for (const std::string& in : inputs_)
      if (app::PathKey(file) == app::PathKey(in) || app::SameFile(file, in))
        return "the contact sheet " + file + " would replace the input " + in;
    const auto [it, added] = entered_.emplace(app::PathKey(file), input);
    if (!added && it->second != input)
      return "the contact sheets of " + it->second + " and " + input + " would both be " + file;
    return {};
  }

 private:
  std::string sheet_;
  bool folder_ = false;
  app::SheetFormat format_ = app::SheetFormat::Pdf;
  std::vector<std::string> inputs_;
  std::map<std::string, std::string> entered_;  // path key -> the input it is the sheet of
};

}  // namespace

// A share as a plain decimal with five places, whatever the locale.
std::string FormatShare(double share) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, share < 0 ? 0.0 : share, std::chars_format::fixed, 5);
  return std::string(buf, r.ptr);
}

namespace {

// Writes the contact sheet of input; false (with the reason on err) when it
// was not written.
bool WriteSheet(SheetDestinations& sheets, const std::string& input, const app::RunSettings& settings,
                const app::BlankJudgeSettings& judge, const std::vector<app::PageVerdict>& verdicts,
                std::ostream& err) {
  const std::string path = sheets.PathFor(input);
  try {
    // A PNG sheet split into several images is written under other names,
    // known only now that the page count is.
    const std::vector<std::string> files = app::SheetFileNames(path, sheets.Format(), verdicts.size());
    for (const std::string& file : files) {
      if (file == path) continue;
      if (const std::string reason = sheets.Enter(input, file); !reason.empty()) {
        err << kProgramName << ": " << reason << "; the sheet was not written\n";
        return false;
      }
    }
    app::WriteScanSheet(app::BuildScanSheet(input, settings, judge, verdicts), path, sheets.Format());
  } catch (const std::exception& e) {
    err << kProgramName << ": " << e.what() << '\n';
    return false;
  }
  return true;
}

}  // namespace

int RunScan(const ScanArgs& args, std::ostream& out, std::ostream& err) {
  app::RunSettings settings;
  ApplyBlanknessOptions(args.Blankness, ".", settings);
  // The command line's tolerance always uses "." (checked when parsed).
  settings.Password = args.Password.value_or(std::string());
  const app::BlankJudgeSettings judge = app::ParseJudgeSettings(settings, ".");
  const unsigned cores = std::thread::hardware_concurrency();
  app::PageSlots slots(args.Jobs > 0 ? args.Jobs
                                     : static_cast<int>(std::clamp(cores, 1u, unsigned(kMaxJobs))));
  bool failed = false;
  const std::vector<PathEntry> entries = ExpandPaths(args.Paths, args.Recursive);
  std::optional<SheetDestinations> sheets;
  if (!args.Sheet.empty()) {
    sheets.emplace(args.Sheet, args.Paths, entries);
    for (const PathEntry& e : entries) {
      if (!e.Refusal.empty()) continue;
      const std::string reason = sheets->Enter(e.Path, sheets->PathFor(e.Path));
      if (!reason.empty()) {
        err << kProgramName << ": " << reason << "; nothing was written\n";
        return kExitUsage;
      }
    }
  }
  for (const PathEntry& e : entries) {
    if (!e.Refusal.empty()) {
      err << kProgramName << ": " << e.Path << ": " << e.Refusal << '\n';
      failed = true;
      continue;
    }
    std::vector<app::PageVerdict> verdicts;
    // The file is read once: judged and its diagnostics read from this opening.
    std::optional<engine::PdfFile> file;
    try {
      file.emplace(app::OpenForJudging(e.Path, settings.Password));
      const int pages = file->Facts().PageCount;
      if (sheets && pages > app::kMaxSheetPages) {
        err << kProgramName << ": " << e.Path << ": no contact sheet: it has " << pages
            << " pages, more than a sheet shows (" << app::kMaxSheetPages << ")\n";
        failed = true;
      }
      const bool thumbnails = sheets && pages <= app::kMaxSheetPages;
      if (!app::JudgePages(
              *file, judge, slots, [] { return InterruptRequested(); }, {}, verdicts, thumbnails)) {
        out.flush();
        return kExitInterrupted;
      }
    } catch (const std::exception& ex) {
      err << kProgramName << ": " << e.Path << ": " << ex.what() << '\n';
      failed = true;
      continue;
    }
    for (const app::PageVerdict& v : verdicts) {
      out << e.Path << '\t' << v.Page << '\t' << FormatShare(v.Share) << '\t' << (v.Blank ? "blank" : "kept");
      if (!v.Missing.empty()) out << '\t' << v.Missing;
      out << '\n';
    }
    out.flush();
    if (sheets && verdicts.size() <= static_cast<std::size_t>(app::kMaxSheetPages))
      failed |= !WriteSheet(*sheets, e.Path, settings, judge, verdicts, err);
    // What had to be repaired or skipped to read the file, beside the
    // verdicts so that their lines keep one shape. A file whose pages were
    // judged has loaded; a failed load is said only by the judging.
    const app::TFileDiagnostics diagnostics = ReadDiagnostics(*file);
    for (const app::TFileDiagnostic& d : diagnostics.Entries)
      if (d.Kind != "failed") err << kProgramName << ": " << e.Path << ": " << d.Text() << '\n';
    if (diagnostics.Unlisted > 0)
      err << kProgramName << ": " << e.Path << ": " << UnlistedText(diagnostics.Unlisted) << '\n';
  }
  return failed ? kExitFailed : kExitOk;
}

int RunInfo(const InfoArgs& args, std::ostream& out, std::ostream&) {
  bool failed = false;
  for (const PathEntry& e : ExpandPaths(args.Paths, args.Recursive)) {
    FileFacts f;
    std::optional<app::TFileDiagnostics> diagnostics;
    if (!e.Refusal.empty()) {
      f.Error = e.Refusal;
    } else {
      f = InspectFile(e.Path, args.Password);
      if (args.Verbose) diagnostics = ReadDiagnostics(e.Path, args.Password.value_or(std::string()));
    }
    failed |= !f.Ok;
    PrintFacts(e.Path, f, diagnostics ? &*diagnostics : nullptr, args.Json, out);
  }
  out.flush();
  return failed ? kExitFailed : kExitOk;
}

int RunCopyPages(const CopyPagesArgs& args, std::ostream& out, std::ostream& err) {
  int pages = 0;
  std::string reason;
  try {
    reason = app::CopyPagesByFile(args.Input, args.Spans, args.Output, args.Password.value_or(std::string()),
                                  &pages);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (!reason.empty()) {
    err << kProgramName << ": " << reason << '\n';
    return kExitFailed;
  }
  out << args.Output << '\t' << pages << " page(s) written\n";
  return kExitOk;
}

int RunRender(const RenderArgs& args, std::ostream& out, std::ostream& err) {
  if (args.Output != "-" && app::SameFile(args.Input, args.Output)) {
    err << kProgramName << ": the output file " << args.Output
        << " names the input file; nothing was written\n";
    return kExitUsage;
  }
  app::TRenderedPage page;
  try {
    page = app::RenderPageImage(args.Input, args.LastPage ? 0 : args.Page, args.Dpi, args.Format,
                                args.Password.value_or(std::string()));
    if (page.LoadError != 0) {
      err << kProgramName << ": " << args.Input << ": " << app::AnalysisFailureText(page.LoadError) << '\n';
      return kExitFailed;
    }
    if (page.Page > page.PageCount) {
      err << kProgramName << ": " << args.Input << ": page " << page.Page << " is beyond the last page ("
          << page.PageCount << ")\n";
      return kExitFailed;
    }
  } catch (const std::exception& e) {
    err << kProgramName << ": " << args.Input << ": the page could not be rendered: " << e.what() << '\n';
    return kExitFailed;
  }
  const std::vector<std::uint8_t>& image = page.Image;
  if (image.empty()) {
    err << kProgramName << ": " << args.Input << ": the page could not be rendered\n";
    return kExitFailed;
  }
  // What the bitmap lacks, so that nobody takes a missing part for blank paper.
  for (const std::string& missing : page.NotDrawn)
    err << kProgramName << ": " << args.Input << ": page " << page.Page << ": not drawn: " << missing << '\n';
  if (page.MoreNotDrawn)
    err << kProgramName << ": " << args.Input << ": page " << page.Page << ": not drawn: ...\n";
  if (args.Output == "-") {
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.flush();
    return out ? kExitOk : kExitFailed;
  }
  try {
    // Written whole or not at all, with the operating system's reason.
    platform::WriteFileAtomically(
        args.Output, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  } catch (const std::exception& e) {
    err << kProgramName << ": " << e.what() << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace leafcutter::cli
