#include "cli/Commands.h"
#include <charconv>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "app/BlankPageRemove.h"
#include "app/Job.h"
#include "app/PartPageRemove.h"
#include "cli/PathExpansion.h"
#include "cli/RunCli.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/facade/CorvanePDFLibrary1111.h"
#include "engine/objects/CorvanePDFLibraryEncrypt.h"
#include "platform/FileSystem.h"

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

std::string LoadFailureText(int code) {
  if (code == engine::kErrPassword) return "encrypted, a password is required (engine code 404)";
  return "not a valid pdf file (engine code " + std::to_string(code) + ")";
}

// The encryption kind from the analysis' security codes (item 30, and item
// 43 for the length of other RC4 keys).
std::string EncryptionKind(engine::TCorvanePDFLibrary1111& pdf, std::int32_t handle) {
  const std::string code = engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 30));
  if (code == "7") return "RC4-40";
  if (code == "8") return "RC4-128";
  if (code == "14") return "RC4-" + engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 43));
  if (code == "12") return "AES-128";
  if (code == "13" || code == "15") return "AES-256";
  return "unknown";
}

// What `info` prints, read by the direct-access analysis (the document is
// not loaded).
FileFacts InspectFile(const std::string& path, const std::optional<std::string>& password) {
  FileFacts facts;
  try {
    engine::TCorvanePDFLibrary1111 pdf;
    const std::int32_t handle = pdf.OpenFileAnalysis(engine::Utf8ToUtf16(path),
                                                     engine::Utf8ToUtf16(password.value_or(std::string())));
    if (handle == 0) {
      facts.Error = LoadFailureText(pdf.LastErrorValue());
      return facts;
    }
    const std::string pages = engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 9));
    const std::string size = engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 1));
    facts.Version = engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 8));
    facts.Encryption = pdf.ReadAnalysisItem(handle, 20) == u"0" ? "none" : EncryptionKind(pdf, handle);
    pdf.FreeFileAnalysis(handle);
    if (std::from_chars(pages.data(), pages.data() + pages.size(), facts.Pages).ec != std::errc() ||
        std::from_chars(size.data(), size.data() + size.size(), facts.Size).ec != std::errc()) {
      facts.Error = "not a valid pdf file";
      return facts;
    }
    facts.Ok = true;
  } catch (const std::exception& e) {
    facts.Error = std::string("not a valid pdf file (") + e.what() + ")";
  }
  return facts;
}

// Writes the pages of input named by spans, in their order, into output
// by direct access (the input is not loaded as a document). Returns an
// empty text on success, else the reason naming the file. The input is
// never written: an output naming it is refused.
std::string CopyPages(const std::string& input, const std::vector<app::TPageSpan>& spans,
                      const std::string& output, const std::optional<std::string>& password,
                      int* pagesWritten) {
  const std::u16string pw = engine::Utf8ToUtf16(password.value_or(std::string()));
  if (app::SameFile(input, output)) return "the output file " + output + " names the input file";
  engine::TCorvanePDFLibrary1111 pdf;
  const std::int32_t handle = pdf.OpenFileAnalysis(engine::Utf8ToUtf16(input), pw);
  if (handle == 0) return app::LoadFailureReason(input, pdf.LastErrorValue());
  int pageCount = 0;
  const std::string pages = engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 9));
  pdf.FreeFileAnalysis(handle);
  if (std::from_chars(pages.data(), pages.data() + pages.size(), pageCount).ec != std::errc())
    return "cannot read " + input + ": not a valid pdf file";
  // The one reading of RANGES decides what is copied.
  const std::string rangeList = app::CopyRangeList(spans, pageCount);
  if (rangeList.empty())
    return "the range list names no page of " + input + " (it has " + std::to_string(pageCount) + " page(s))";
  const std::string bytes =
      pdf.CopyPagesToString(engine::Utf8ToUtf16(input), pw, engine::Utf8ToUtf16(rangeList));
  if (bytes.empty()) {
    const int code = pdf.LastErrorValue();
    if (code == engine::kErrPassword || code == engine::kErrInputFile || code == engine::kErrNotPdf)
      return app::LoadFailureReason(input, code);
    return "cannot copy the pages of " + input + " (engine code " + std::to_string(code) + ")";
  }
  platform::WriteFileAtomically(output, bytes);
  const std::int32_t written = pdf.OpenFileAnalysis(engine::Utf8ToUtf16(output), u"");
  *pagesWritten = written != 0 ? std::atoi(engine::Utf16ToUtf8(pdf.ReadAnalysisItem(written, 9)).c_str()) : 0;
  return {};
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
    // Length and the allowed range of the second byte (no overlongs, no
    // surrogates, nothing above U+10FFFF).
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf)
      len = 2;
    else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    }
    bool ok = len != 0 && i + len <= n && p[i + 1] >= lo && p[i + 1] <= hi;
    for (std::size_t k = 2; ok && k < len; ++k) ok = p[i + k] >= 0x80 && p[i + k] <= 0xbf;
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  out += '"';
  return out;
}

void PrintFacts(const std::string& path, const FileFacts& f, bool json, std::ostream& out) {
  if (json) {
    out << "{\"file\":" << JsonString(path);
    if (f.Ok)
      out << ",\"pages\":" << f.Pages << ",\"size\":" << f.Size << ",\"version\":" << JsonString(f.Version)
          << ",\"encryption\":" << JsonString(f.Encryption);
    else
      out << ",\"error\":" << JsonString(f.Error);
    out << "}\n";
  } else if (f.Ok) {
    out << path << '\t' << f.Pages << '\t' << f.Size << '\t' << f.Version << '\t' << f.Encryption << '\n';
  } else {
    out << path << "\terror: " << f.Error << '\n';
  }
}

}  // namespace

// A share as a plain decimal with five places, whatever the locale.
std::string FormatShare(double share) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, share < 0 ? 0.0 : share, std::chars_format::fixed, 5);
  return std::string(buf, r.ptr);
}

int RunScan(const ScanArgs& args, std::ostream& out, std::ostream& err) {
  app::RunSettings settings;
  ApplyBlanknessOptions(args.Blankness, ".", settings);
  // The command line's tolerance always uses "." (checked when parsed).
  const app::BlankJudgeSettings judge = app::ParseJudgeSettings(settings, ".");
  const unsigned cores = std::thread::hardware_concurrency();
  app::PageSlots slots(args.Jobs > 0 ? args.Jobs
                                     : static_cast<int>(std::clamp(cores, 1u, unsigned(kMaxJobs))));
  bool failed = false;
  for (const PathEntry& e : ExpandPaths(args.Paths, args.Recursive)) {
    if (!e.Refusal.empty()) {
      err << kProgramName << ": " << e.Path << ": " << e.Refusal << '\n';
      failed = true;
      continue;
    }
    std::vector<app::PageVerdict> verdicts;
    try {
      const int pages = app::AnalysedPageCount(e.Path);
      if (!app::JudgePages(
              e.Path, pages, judge, slots, [] { return InterruptRequested(); }, {}, verdicts)) {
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
  }
  return failed ? kExitFailed : kExitOk;
}

int RunInfo(const InfoArgs& args, std::ostream& out, std::ostream&) {
  bool failed = false;
  for (const PathEntry& e : ExpandPaths(args.Paths, args.Recursive)) {
    FileFacts f;
    if (!e.Refusal.empty())
      f.Error = e.Refusal;
    else
      f = InspectFile(e.Path, args.Password);
    failed |= !f.Ok;
    PrintFacts(e.Path, f, args.Json, out);
  }
  out.flush();
  return failed ? kExitFailed : kExitOk;
}

int RunCopyPages(const CopyPagesArgs& args, std::ostream& out, std::ostream& err) {
  int pages = 0;
  std::string reason;
  try {
    reason = CopyPages(args.Input, args.Spans, args.Output, args.Password, &pages);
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
  engine::TCorvanePDFLibrary1111 pdf;
  std::vector<std::uint8_t> bmp;
  try {
    if (pdf.LoadDocumentFile(engine::Utf8ToUtf16(args.Input), u"") != 1) {
      err << kProgramName << ": " << args.Input << ": " << LoadFailureText(pdf.LastErrorValue()) << '\n';
      return kExitFailed;
    }
    const int pages = pdf.GetPageTotal();
    if (args.Page > pages) {
      err << kProgramName << ": " << args.Input << ": page " << args.Page << " is beyond the last page ("
          << pages << ")\n";
      return kExitFailed;
    }
    pdf.RenderPageToBitmapStream(args.Page, 0, bmp, args.Dpi);
  } catch (const std::exception& e) {
    err << kProgramName << ": " << args.Input << ": the page could not be rendered: " << e.what() << '\n';
    return kExitFailed;
  }
  if (bmp.empty()) {
    err << kProgramName << ": " << args.Input << ": the page could not be rendered\n";
    return kExitFailed;
  }
  // What the bitmap lacks, so that nobody takes a missing part for blank paper.
  for (const auto& entry : pdf.LastRenderReport().Entries())
    err << kProgramName << ": " << args.Input << ": page " << args.Page
        << ": not drawn: " << engine::render::NotDrawnKindName(entry.Kind) << ": " << entry.What << '\n';
  if (pdf.LastRenderReport().Total() > pdf.LastRenderReport().Entries().size())
    err << kProgramName << ": " << args.Input << ": page " << args.Page << ": not drawn: ...\n";
  if (args.Output == "-") {
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    out.flush();
    return out ? kExitOk : kExitFailed;
  }
  try {
    // Written whole or not at all, with the operating system's reason.
    platform::WriteFileAtomically(args.Output,
                                  std::string_view(reinterpret_cast<const char*>(bmp.data()), bmp.size()));
  } catch (const std::exception& e) {
    err << kProgramName << ": " << e.what() << '\n';
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace leafcutter::cli
