/*
 * Divides a PDF by its page selection: the selected pages go to an optional backup, the others to
 * the output. The input is loaded twice, because keeping and removing pages both change the loaded
 * document, and the info entries read from the first load are written into both files. A failed
 * load ends in a failed status and a report row, while a failed save leaves by exception before
 * the final status and the report.
 */
#include "app/PartPageRemove.h"

#include <filesystem>
#include <memory>

#include "app/PageSelection.h"
#include "engine/document/CorvanePDFLibrary1111.h"
#include "engine/document/CorvanePDFLibraryInfo.h"

namespace leafcutter::app {
namespace {

using engine::TCorvanePDFLibrary1111;
using engine::Utf8ToUtf16;

// Both lists hold 0 to 6 once each, and every entry is stored in the slot of its own number, so
// the two orders may differ without mixing up values.
constexpr int kReadOrder[] = {5, 6, 2, 1, 4, 3, 0};
constexpr int kWriteOrder[] = {5, 6, 1, 2, 3, 4, 0};

// Saves the current document of pdf to path or throws JobWriteError naming
// the file and the engine's code.
void SaveOrThrow(TCorvanePDFLibrary1111& pdf, const std::string& path, const char* what) {
    if (pdf.SaveDocumentFile(Utf8ToUtf16(path)) == 1) return;
    throw JobWriteError(std::string("The ") + what + " file \"" + path + "\" could not be written (engine code " +
                        std::to_string(pdf.LastErrorValue()) + ").");
}

bool IsFolder(const std::string& path) {
    // With an error code the test does not throw on a path that cannot be examined; such a path
    // counts as no folder.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

// Sets the finished icon however the job ends.
class FinishedIconGuard {
public:
    FinishedIconGuard(IJobContext& ctx, int row) : ctx_(ctx), row_(row) {}
    // This also runs while an exception from a save is unwinding, when a second one leaving the
    // destructor would end the program. Hence the empty catch.
    ~FinishedIconGuard() {
        try {
            ctx_.SetStateIcon(row_, kIconFinished);
        } catch (...) {
        }
    }
    FinishedIconGuard(const FinishedIconGuard&) = delete;
    FinishedIconGuard& operator=(const FinishedIconGuard&) = delete;

private:
    IJobContext& ctx_;
    int row_;
};

}  // namespace

void GetPdfProperties(engine::TTesselPDF* pdf, TPdfProperties& properties) {
    if (pdf == nullptr) return;
    for (int item : kReadOrder) properties.Items[static_cast<std::size_t>(item)] = pdf->ReadInfoEntry(item);
}

void SetPdfProperties(engine::TTesselPDF* pdf, const TPdfProperties& properties) {
    if (pdf == nullptr) return;
    for (int item : kWriteOrder) pdf->WriteInfoEntry(item, properties.Items[static_cast<std::size_t>(item)]);
}

void PART_PAGE_REMOVE(int row, IJobContext& ctx) {
    ctx.BeginRow(row);
    // Created after BeginRow so that its icon replaces the processing one. On a throw it runs
    // before a caller's handler does, so an icon set there stays.
    FinishedIconGuard icon(ctx, row);
    const Job job = ctx.Row(row);
    const RunSettings& settings = ctx.Settings();
    const std::u16string input = Utf8ToUtf16(job.FilePath);
    std::string removedCount;
    TPdfProperties properties;

    // Instance A: the backup (only the selected pages).
    auto a = std::make_unique<TCorvanePDFLibrary1111>();
    const std::u16string password = Utf8ToUtf16(settings.Password);
    const int loaded = a->LoadDocumentFile(input, password);
    GetPdfProperties(a.get(), properties);
    if (loaded != 1) {
        ctx.SetStatus(row, kStatusFailed);
    } else {
        const int kept = a->KeepPageRanges(Utf8ToUtf16(job.PagesToRemove));
        // Once the ranges are kept, the document holds only the selected pages, so its total is
        // the number shown and reported. The tally of removals made in instance B is not used for
        // that.
        removedCount = kept == 1 ? std::to_string(a->GetPageTotal()) : "0";
        if (settings.BackupDeleted && kept == 1) {
            const std::string backup = BackupPath(job, settings, /*trimSuffix=*/false);
            // A backup named like the input would replace it: skipped.
            if (!SameFile(backup, job.FilePath)) {
                EnsureBackupFolder(job, settings);  // mirrored subfolders, when asked for
                SetPdfProperties(a.get(), properties);
                SaveOrThrow(*a, backup, "backup");
            }
        }
        // Frees the first document before the input is loaded again, so the two are not held in
        // memory together.
        a.reset();

        // Instance B: the output (every page but the selected ones).
        auto b = std::make_unique<TCorvanePDFLibrary1111>();
        b->LoadDocumentFile(input, password);
        // Each removal moves the later pages down by one, so the pages must come in ascending
        // order and be corrected by the count so far. For "2,5" the second call removes page 4. A
        // page that could not be removed shifts nothing and is not counted.
        int removed = 0;
        for (int page : sortRange(job.PagesToRemove))
            if (b->RemovePages(page - removed, 1) != 0) ++removed;

        std::string outputFolder = settings.OutputToInputFolder ? FolderOf(job.FilePath) : settings.OutputFolder;
        // Only a custom folder is tested, and before EnsureOutputFolder creates subfolders.
        if (!settings.OutputToInputFolder && !IsFolder(outputFolder))
            throw JobWriteError("The output folder \"" + outputFolder + "\" does not exist; \"" + job.Name +
                                "\" was not written.");
        const std::string output = OutputPath(job, settings);
        // A clash with the input stops the row here, whereas for the backup it only skips that
        // save.
        if (SameFile(output, job.FilePath))
            throw JobWriteError("The output file \"" + output + "\" would replace its input; nothing was written.");
        EnsureOutputFolder(job, settings);  // mirrored subfolders, when asked for
        SetPdfProperties(b.get(), properties);
        SaveOrThrow(*b, output, "output");
        // Reached only after the save has succeeded, so this count does not appear for an output
        // that could not be written.
        ctx.SetStatus(row, removedCount + kStatusRemovedTail);
    }

    if (ReportCollector* report = ctx.Report()) {
        const std::string now = ctx.ReportDateTimeNow();
        report->AddRow(loaded == 1 ? ReportRow::ForJob(job, now, removedCount, job.PagesToRemove)
                                   : ReportRow::Failed(job, now));
    }
}

void TEngineJobRunner::PART_PAGE_REMOVE(int row, platform::TBackgroundWorker&, IJobContext& ctx) {
    // The qualifier is needed: inside this method the bare name finds the member and hides the
    // free function.
    app::PART_PAGE_REMOVE(row, ctx);
}

void TEngineJobRunner::BLANK_PAGE_REMOVE(int row, platform::TBackgroundWorker&, IJobContext& ctx) {
    try {
        ctx.BeginRow(row);
        ctx.SetStatus(row, kStatusBlankUnavailable);
        if (ReportCollector* report = ctx.Report()) report->AddRow(ReportRow::Failed(ctx.Row(row), ctx.ReportDateTimeNow()));
        ctx.SetStateIcon(row, kIconFinished);
    } catch (...) {
    }
}

}  // namespace leafcutter::app
