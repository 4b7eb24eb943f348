#include <charconv>
#include "cli/Commands.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/Job.h"
#include "cli/PathExpansion.h"
#include "cli/RunCli.h"
#include "engine/document/CorvanePDFLibrary1111.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/objects/CorvanePDFLibraryEncrypt.h"

namespace leafcutter::cli {
namespace fs = std::filesystem;
namespace {

int NotAvailable(const char* command, std::ostream& err) {
    err << kProgramName << ": " << command << " is not available yet\n";
    return kExitUsage;
}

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

// Writes the pages of input named by ranges (engine range list) into
// output by direct access (the input is not loaded as a document). Returns an
// empty text on success, else the reason. The input is never written: an
// output naming it is refused.
std::string CopyPages(const std::string& input, const std::string& ranges, const std::string& output,
                      const std::optional<std::string>& password, int* pagesWritten) {
    if (app::SameFile(input, output)) return "the output file names the input file";
    engine::TCorvanePDFLibrary1111 pdf;
    if (pdf.CopyPagesToFile(engine::Utf8ToUtf16(input), engine::Utf8ToUtf16(password.value_or(std::string())),
                            engine::Utf8ToUtf16(ranges),
                            engine::Utf8ToUtf16(output)) != 1) {
        const int code = pdf.LastErrorValue();
        if (code == engine::kErrNoPages) return "the range list selects no page (engine code 412)";
        if (code == engine::kErrPassword || code == engine::kErrInputFile || code == engine::kErrNotPdf)
            return LoadFailureText(code);
        if (code == engine::kErrWriteOutput || code == engine::kErrDeleteOutput)
            return "the output file could not be written (engine code " + std::to_string(code) + ")";
        return "the pages could not be copied (engine code " + std::to_string(code) + ")";
    }
    const std::int32_t handle = pdf.OpenFileAnalysis(engine::Utf8ToUtf16(output), u"");
    *pagesWritten = handle != 0 ? std::atoi(engine::Utf16ToUtf8(pdf.ReadAnalysisItem(handle, 9)).c_str()) : 0;
    return {};
}

}  // namespace

int RunScan(const ScanArgs&, std::ostream&, std::ostream& err) { return NotAvailable("scan", err); }

int RunInfo(const InfoArgs& args, std::ostream& out, std::ostream&) {
    bool failed = false;
    for (const PathEntry& e : ExpandPaths(args.Paths, args.Recursive)) {
        if (!e.Refusal.empty()) {
            out << e.Path << "\terror: " << e.Refusal << '\n';
            failed = true;
            continue;
        }
        const FileFacts f = InspectFile(e.Path, args.Password);
        if (!f.Ok) {
            out << e.Path << "\terror: " << f.Error << '\n';
            failed = true;
            continue;
        }
        out << e.Path << '\t' << f.Pages << '\t' << f.Size << '\t' << f.Version << '\t' << f.Encryption << '\n';
    }
    out.flush();
    return failed ? kExitFailed : kExitOk;
}

int RunCopyPages(const CopyPagesArgs& args, std::ostream& out, std::ostream& err) {
    int pages = 0;
    std::string reason;
    try {
        reason = CopyPages(args.Input, args.Ranges, args.Output, args.Password, &pages);
    } catch (const std::exception& e) {
        reason = std::string("the pages could not be copied: ") + e.what();
    }
    if (!reason.empty()) {
        err << kProgramName << ": " << args.Input << ": " << reason << '\n';
        return kExitFailed;
    }
    out << args.Output << '\t' << pages << " page(s) written\n";
    return kExitOk;
}

int RunRender(const RenderArgs&, std::ostream&, std::ostream& err) { return NotAvailable("render", err); }

}  // namespace leafcutter::cli
