/*
 * Works out what a run does with one row: the request to carry out, the paths for the output and
 * the backup, and the status text at the end. MirroredSubfolder decides the subfolder for both
 * paths and for the folder creation, so these must keep using it together, or a file would be
 * saved where no folder was made. WriteJobOutputs creates the folders and saves the output before
 * the backup. Typed numbers are read strictly, and unreadable ones are reported as such instead of
 * guessed.
 */
#include "app/Job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"

namespace leafcutter::app {
namespace fs = std::filesystem;

std::string StatusText(JobKind kind, const JobResult& result) {
  switch (result.Outcome) {
    case TRowOutcome::Pending:
      return {};
    case TRowOutcome::Failed:
      return kStatusFailed;
    case TRowOutcome::Refused:
      return "Error!";
    case TRowOutcome::Done:
    case TRowOutcome::DoneWithoutBackup:
    case TRowOutcome::NothingRemoved:
      break;
  }
  // The three outcomes that get here share the count text, and the job's kind picks the words
  // after the number.
  std::string text = std::to_string(result.PagesRemoved) +
                     (kind == JobKind::BlankPages ? kStatusFoundTail : kStatusRemovedTail);
  if (result.Outcome == TRowOutcome::DoneWithoutBackup) text += kStatusNoBackupTail;
  return text;
}

namespace {

// The casts matter: where char is signed, UTF-8 bytes above 127 would be negative and be trimmed
// as blanks.
std::string Trimmed(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return s.erase(0, b);
}

// A plain decimal number with the given separator (no sign, no exponent).
std::optional<double> ReadDecimal(const std::string& typed, const std::string& separator) {
  std::string text = Trimmed(typed);
  if (!separator.empty() && separator != ".") {
    // With "," as separator, "0,5" is read as 0.5 but "0.5" is refused, so a dot typed for
    // grouping is not taken as a decimal point.
    if (text.find('.') != std::string::npos) return std::nullopt;
    if (const auto at = text.find(separator); at != std::string::npos)
      text.replace(at, separator.size(), ".");
  }
  // Besides signs this keeps out words such as "inf" and "nan", which from_chars would accept. A
  // second comma in "1,2,3" also fails here, as the first one alone was replaced.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Reading must reach the end of the text: "1.2.3" stops at the second dot and is refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A whole number of pixels, 0 or more.
bool ReadMargin(const std::string& typed, std::int64_t& value) {
  const std::string t = Trimmed(typed);
  // value may be changed even when the result is false, as with "12px", so callers must discard it
  // then.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size() && value >= 0;
}

}  // namespace

BlankTest ReadBlankTest(const RunSettings& settings, const std::string& decimalSeparator) {
  // A test supplied ready-made takes precedence over the typed texts.
  if (settings.BlankTest) return *settings.BlankTest;
  BlankTest test;
  test.Tolerance = ReadDecimal(settings.Tolerance, decimalSeparator);
  test.Fuzz = ReadDecimal(settings.Fuzz, decimalSeparator);
  // Treated like an unreadable entry; exactly 100 is kept.
  if (test.Fuzz && *test.Fuzz > 100) test.Fuzz.reset();
  if (settings.CropEnabled) {
    // All four margins count or none do: one unreadable field discards those already read.
    BlankMargins m;
    if (ReadMargin(settings.CropLeft, m.Left) && ReadMargin(settings.CropTop, m.Top) &&
        ReadMargin(settings.CropRight, m.Right) && ReadMargin(settings.CropBottom, m.Bottom))
      test.Margins = m;
    else
      test.MarginsUnreadable = true;
  }
  return test;
}

JobRequest RequestFor(const Job& row, const RunSettings& settings, const std::string& decimalSeparator) {
  JobRequest request;
  request.Kind = row.Kind;
  if (row.Kind == JobKind::ListedPages)
    request.Spans = ParseSelection(row.PagesToRemove);
  else
    request.Blank = ReadBlankTest(settings, decimalSeparator);
  return request;
}

RunSettings DefaultRunSettings(const std::string& decimalSeparator) {
  RunSettings s;
  // Written with the user's separator because ReadDecimal refuses a dot when the separator is
  // something else.
  s.Tolerance = "0" + decimalSeparator + "005";
  return s;
}

// Cuts at the last dot, so "a.b.pdf" gives "a.b". Expects a bare name: a dot in a folder would be
// cut at as well.
std::string BaseName(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  // "a.pdf" gives an empty text, "/a.pdf" gives "/" and "/x/a.pdf" gives "/x".
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string JoinOutputName(const std::string& folder, const std::string& name, const std::string& suffix) {
  std::string out = folder;
  if (out.empty() || out.back() != '/') out += '/';
  // The name's own extension is replaced: "scan.PDF" with the suffix "_new" becomes
  // "scan_new.pdf".
  return out + BaseName(name) + suffix + ".pdf";
}

namespace {

// A folder path in lexical normal form without a trailing separator.
fs::path NormalFolder(const std::string& folder) {
  fs::path p = fs::path(folder).lexically_normal();
  // "/a/b/" ends in an empty file name, which is dropped to give "/a/b"; the root "/" has no
  // relative part and stays.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// The parts of folder below root; false when folder is not root or below it.
bool PartsBelow(const fs::path& root, const fs::path& folder, std::vector<std::string>& parts) {
  parts.clear();
  // Compares text without touching the disk. For root "/in", the folder "/in/x/y" gives x and y,
  // "/in" itself gives no parts but true, and "/other" gives "../other" and so false.
  const fs::path rel = folder.lexically_relative(root);
  if (rel.empty()) return false;
  for (const fs::path& part : rel) {
    const std::string text = part.string();
    if (text == "." || text.empty()) continue;
    if (text == "..") return false;
    parts.push_back(text);
  }
  return true;
}

std::string JoinFolder(const std::string& folder, const std::string& sub) {
  if (sub.empty()) return folder;
  return folder.empty() || folder.back() != '/' ? folder + "/" + sub : folder + sub;
}

bool Below(const fs::path& canonicalRoot, const fs::path& path) {
  std::error_code ec;
  // Resolves links in the part of the path that exists. The root must already be canonical, or the
  // textual comparison would fail; an error counts as outside.
  const fs::path real = fs::weakly_canonical(path, ec);
  std::vector<std::string> parts;
  return !ec && PartsBelow(canonicalRoot, real, parts);
}

}  // namespace

// A row found in "/in" with the file "/in/x/y/a.pdf" gives "x/y". An empty text means no mirroring
// or a file lying directly in the source folder; the callers treat both alike.
std::string MirroredSubfolder(const Job& job, const RunSettings& settings) {
  if (!settings.KeepFolderStructure || settings.OutputToInputFolder || job.SourceFolder.empty()) return {};
  std::vector<std::string> parts;
  if (!PartsBelow(NormalFolder(job.SourceFolder), NormalFolder(FolderOf(job.FilePath)), parts)) return {};
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

std::string OutputPath(const Job& job, const RunSettings& settings) {
  const std::string folder = settings.OutputToInputFolder ? FolderOf(job.FilePath) : settings.OutputFolder;
  return JoinOutputName(JoinFolder(folder, MirroredSubfolder(job, settings)), job.Name,
                        settings.OutputSuffix);
}

void EnsureOutputFolder(const std::string& path, const std::string& root) {
  if (root.find_first_not_of(" \t") == std::string::npos || !platform::DirectoryExists(root))
    throw platform::FileWriteError("The folder \"" + root + "\" does not exist.");
  const fs::path base = NormalFolder(root);
  const fs::path target = NormalFolder(FolderOf(path));
  std::vector<std::string> parts;
  if (!PartsBelow(base, target, parts))
    throw platform::FileWriteError("The folder \"" + target.string() + "\" is not inside \"" + root + "\".");
  std::error_code ec;
  // Resolved once before anything is created, as the fixed point each level is checked against.
  const fs::path realRoot = fs::canonical(base, ec);
  if (ec) throw platform::FileWriteError("The folder \"" + root + "\" cannot be used: " + ec.message() + ".");
  fs::path current = base;
  for (const std::string& part : parts) {
    current /= part;
    // Creating first and examining the error afterwards tolerates a folder that already exists or
    // that someone else makes at the same moment.
    if (::mkdir(current.c_str(), 0777) != 0) {
      // Saved at once, since the folder check below may overwrite errno.
      const int error = errno;
      if (error != EEXIST || !platform::DirectoryExists(current.string()))
        throw platform::FileWriteError("The folder \"" + current.string() + "\" cannot be created: " +
                                       std::generic_category().message(error) + ".");
    }
    // An existing link must not lead the remaining levels, or the saved
    // file, out of the chosen folder.
    if (!Below(realRoot, current))
      throw platform::FileWriteError("The folder \"" + current.string() + "\" leads outside \"" + root +
                                     "\".");
  }
}

void EnsureOutputFolder(const Job& job, const RunSettings& settings) {
  if (MirroredSubfolder(job, settings).empty()) return;
  EnsureOutputFolder(OutputPath(job, settings), settings.OutputFolder);
}

void EnsureBackupFolder(const Job& job, const RunSettings& settings) {
  if (MirroredSubfolder(job, settings).empty()) return;
  // Just the folder part of this path matters here, so the suffix can stay untrimmed.
  EnsureOutputFolder(BackupPath(job, settings, false), settings.BackupFolder);
}

namespace {

// Gives the file written ahead the name path; false, with path as it was,
// when it cannot.
bool PublishWrittenAhead(platform::TPendingFile* file, const std::string& path, std::string_view bytes) {
  // Path and size are compared but not the content, so the caller must pass a file written from
  // these same bytes.
  if (file == nullptr || file->Path() != path || file->Size() != bytes.size()) return false;
  try {
    file->Publish();
    return true;
  } catch (const platform::FileWriteError&) {
    // Not an error for the caller, which then writes the bytes from memory.
    return false;
  }
}

}  // namespace

void WriteJobOutputs(const Job& job, const RunSettings& settings, const std::string& output,
                     std::string_view outputBytes, const std::string& backup, const std::string& backupBytes,
                     JobResult& result, platform::TPendingFile* writtenAhead) {
  EnsureOutputFolder(job, settings);
  if (!PublishWrittenAhead(writtenAhead, output, outputBytes)) platform::WriteFileAtomically(output, outputBytes);
  // Each path is recorded after its file is in place, so if the backup throws, the result still
  // names the output that was written.
  result.OutputsWritten.push_back(output);
  if (backupBytes.empty()) return;
  EnsureBackupFolder(job, settings);
  platform::WriteFileAtomically(backup, backupBytes);
  result.OutputsWritten.push_back(backup);
}

std::string BackupPath(const Job& job, const RunSettings& settings, bool trimSuffix) {
  std::string suffix = settings.BackupSuffix;
  if (trimSuffix) {
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!suffix.empty() && blank(suffix.back())) suffix.pop_back();
    suffix.erase(suffix.begin(), std::find_if_not(suffix.begin(), suffix.end(), blank));
  }
  return JoinOutputName(JoinFolder(settings.BackupFolder, MirroredSubfolder(job, settings)), job.Name,
                        suffix);
}

std::string PathKey(const std::string& path) {
  std::error_code ec;
  // Also works for files that do not exist yet, such as an output still to be written.
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) p = fs::path(path).lexically_normal();
  return p.string();
}

bool SameFile(const std::string& a, const std::string& b) {
  if (PathKey(a) == PathKey(b)) return true;
  std::error_code ec;
  // Finds one file reached by two names, such as hard links, which the path comparison cannot see.
  // If a file cannot be examined, the answer is false.
  return fs::equivalent(a, b, ec) && !ec;
}

// A password set on the row wins even when it is empty. The reference points into job or settings,
// so it must not outlive them.
const std::string& PasswordFor(const Job& job, const RunSettings& settings) {
  return job.Password ? *job.Password : settings.Password;
}

}  // namespace leafcutter::app
