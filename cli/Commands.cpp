#include "cli/Commands.h"

#include <cstdint>
#include <filesystem>
#include <memory>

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

// The facts of one file through a full load of the document.
FileFacts InspectFile(const std::string& path) {
    FileFacts facts;
    try {
        engine::TCorvanePDFLibrary1111 pdf;
        if (pdf.LoadDocumentFile(engine::Utf8ToUtf16(path), u"") != 1) {
            facts.Error = LoadFailureText(pdf.LastErrorValue());
            return facts;
        }
        engine::TPDFDocument& doc = pdf.CurrentDocument();
        facts.Pages = pdf.GetPageTotal();
        facts.Version = engine::Utf16ToUtf8(pdf.ReadInfoEntry(0));
        facts.Encryption = "none";
        if (doc.Encrypted()) {
            auto crypt = std::static_pointer_cast<engine::TSmartPDFCrypt>(doc.SecurityState());
            const std::string kind = crypt ? engine::EncryptionKindText(crypt->Record()) : std::string();
            facts.Encryption = kind.empty() ? "unknown" : kind;
        }
        std::error_code ec;
        facts.Size = fs::file_size(path, ec);
        if (ec) {
            facts.Error = "cannot read the file size: " + ec.message();
            return facts;
        }
        facts.Ok = true;
    } catch (const std::exception& e) {
        facts.Error = std::string("not a valid pdf file (") + e.what() + ")";
    }
    return facts;
}

// Writes the pages of input named by ranges (engine range list) into
// output. Returns an empty text on success, else the reason. The input is
// never written: an output naming it is refused.
std::string CopyPages(const std::string& input, const std::string& ranges, const std::string& output,
                      int* pagesWritten) {
    if (app::SameFile(input, output)) return "the output file names the input file";
    engine::TCorvanePDFLibrary1111 pdf;
    if (pdf.LoadDocumentFile(engine::Utf8ToUtf16(input), u"") != 1) return LoadFailureText(pdf.LastErrorValue());
    if (pdf.KeepPageRanges(engine::Utf8ToUtf16(ranges)) != 1)
        return pdf.LastErrorValue() == engine::kErrNoPages ? "the range list selects no page (engine code 412)"
                                                           : "the pages could not be copied (engine code " +
                                                                 std::to_string(pdf.LastErrorValue()) + ")";
    *pagesWritten = pdf.GetPageTotal();
    if (pdf.SaveDocumentFile(engine::Utf8ToUtf16(output)) != 1)
        return "the output file could not be written (engine code " + std::to_string(pdf.LastErrorValue()) + ")";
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
        const FileFacts f = InspectFile(e.Path);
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
        reason = CopyPages(args.Input, args.Ranges, args.Output, &pages);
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
