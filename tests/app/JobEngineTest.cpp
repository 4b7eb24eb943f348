// The listed-page job through the real engine on generated files; the
// outputs are judged by qpdf, pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "app/OutputCheck.h"
#include "app/PageSelection.h"
#include "app/SelectedPagesJob.h"
#include "tests/app/JobFixtures.h"
#include "tests/app/JobTestContext.h"

using namespace leafcutter;
using namespace leafcutter::app;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// The listed-page job as the run calls it: the request read from the row and
// the run's settings, the result shown in the row.
JobResult RunListed(int row, leafcutter::testing::TestContext& ctx) {
  const JobRequest request = RequestFor(ctx.rows.at(static_cast<std::size_t>(row)), ctx.settings, ".");
  JobResult result = RunSelectedPagesJob(row, request, ctx);
  ShowJobResult(ctx, row, request.Kind, result);
  return result;
}

// Every page of a file rendered at 20 dpi (PPM bytes each).
std::vector<std::string> RenderAll(const fs::path& file) {
  std::vector<std::string> pages;
  const int n = PdfInfoPages(file);
  for (int k = 1; k <= n; ++k) pages.push_back(RenderPage(file, k));
  return pages;
}

// The file's pages, rendered, equal the listed pages of the input.
void ExpectPagesFrom(const fs::path& file, const std::vector<std::string>& input,
                     const std::vector<int>& pages) {
  ASSERT_TRUE(QpdfCheckPasses(file)) << file;
  ASSERT_EQ(PdfInfoPages(file), static_cast<int>(pages.size())) << file;
  const std::vector<std::string> got = RenderAll(file);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    ASSERT_FALSE(got[i].empty());
    // Compared as a whole: the pixel bytes are too long to print.
    EXPECT_TRUE(got[i] == input.at(static_cast<std::size_t>(pages[i] - 1)))
        << file << " page " << i + 1 << " should be input page " << pages[i];
  }
}

void ExpectPropertiesCarried(const fs::path& file) {
  const std::map<std::string, std::string> expected = {
      {"Author:", "Ann Author"}, {"Title:", "A Title"},           {"Subject:", "The Subject"},
      {"Keywords:", "k1 k2"},    {"Creator:", "Fixture Creator"}, {"Producer:", "Fixture Producer"},
      {"PDF version:", "1.6"}};
  for (const auto& [field, value] : expected)
    EXPECT_EQ(PdfInfoField(file, field), value) << file << " " << field;
}

std::string Semicolons(std::string s) {
  std::replace(s.begin(), s.end(), ',', ';');
  return s;
}

struct Case {
  int pages;
  std::string selection;
  std::vector<int> output;  // input pages the output holds, in order; empty: none written
  std::vector<int> backup;  // input pages of the backup; empty: none written
  std::string count;        // status count and report count; empty: "Failed!"
  TRowOutcome outcome;
};

std::vector<int> AllBut(int n, std::vector<int> gone) {
  std::vector<int> v;
  for (int k = 1; k <= n; ++k)
    if (std::find(gone.begin(), gone.end(), k) == gone.end()) v.push_back(k);
  return v;
}

TEST(appSelectedPagesJob, SelectionsOnRealFilesGiveTheRightOutputBackupStatusAndReport) {
  const fs::path dir = JobTestDir("cases");
  std::map<int, fs::path> inputs;
  std::map<int, std::vector<std::string>> rendered;
  for (int n : {5, 10, 12}) {
    inputs[n] = dir / ("in" + std::to_string(n) + ".pdf");
    WriteBytes(inputs[n], PagesDocument(n));
    rendered[n] = RenderAll(inputs[n]);
    ASSERT_EQ(rendered[n].size(), static_cast<std::size_t>(n));
  }
  using O = TRowOutcome;
  // The output, the backup and the count all come from one expansion: the
  // count is always input pages minus output pages.
  const std::vector<Case> cases = {
      {12, "2,5, 9-10", {1, 3, 4, 6, 7, 8, 11, 12}, {2, 5, 9, 10}, "4", O::Done},
      {12, "5-3,2", AllBut(12, {2}), {2}, "1", O::Done},  // a backward range names nothing
      {12, "10-, 1", AllBut(12, {1, 10, 11, 12}), {1, 10, 11, 12}, "4", O::Done},
      {5, "0,3", {1, 2, 4, 5}, {3}, "1", O::Done},
      {10, "3,50", AllBut(10, {3}), {3}, "1", O::Done},
      {10, "10-9", {}, {}, "0", O::NothingRemoved},
      {10, "50", {}, {}, "0", O::NothingRemoved},
      {10, "1-10", {}, {}, "", O::Failed},  // every page: refused, nothing written
      {10, "z,1-9", {}, {}, "", O::Failed},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection + " on " + std::to_string(c.pages) + " pages");
    const fs::path out = dir / ("out" + std::to_string(index));
    const fs::path bak = dir / ("bak" + std::to_string(index++));
    fs::create_directories(out);
    fs::create_directories(bak);
    const std::string before = Checksum(inputs[c.pages]);
    TestContext ctx;
    ctx.settings.OutputFolder = out.string();
    ctx.settings.BackupDeleted = true;
    ctx.settings.BackupFolder = bak.string();
    ctx.report = std::make_unique<ReportCollector>(ReportCollector::kCsv);
    ctx.rows = {RowFor(dir / "other.pdf", "1", 1), RowFor(inputs[c.pages], c.selection, c.pages)};

    RunListed(1, ctx);

    const std::string base = "in" + std::to_string(c.pages);
    const std::string status = c.count.empty() ? "Failed!" : c.count + " Page(s) removed!";
    EXPECT_EQ(ctx.statusTexts, std::vector<std::string>{"Status: Processing...2/2"});
    EXPECT_EQ(ctx.rowStatuses[1], (std::vector<std::string>{"Processing...", status}));
    EXPECT_EQ(ctx.rows[1].Outcome, c.outcome);
    EXPECT_EQ(ctx.rows[1].Reason.empty(), c.outcome == O::Done) << ctx.rows[1].Reason;
    EXPECT_EQ(ctx.rows[1].StateIcon, c.outcome == O::Failed ? kIconFailed : kIconFinished);
    EXPECT_EQ(ctx.report->Lines(),
              (std::vector<std::string>{"Date-Time,File Name,Count,Deleted Pages,File",
                                        std::string(kNow) + "," + base + ".pdf," + c.count + "," +
                                            Semicolons(c.selection) + "," + inputs[c.pages].string()}));
    if (c.output.empty()) {
      EXPECT_TRUE(fs::is_empty(out));
    } else {
      ExpectPagesFrom(out / (base + "-Clean.pdf"), rendered[c.pages], c.output);
      ExpectPropertiesCarried(out / (base + "-Clean.pdf"));
      EXPECT_EQ(c.pages - PdfInfoPages(out / (base + "-Clean.pdf")), std::stoi(c.count));
    }
    if (c.backup.empty()) {
      EXPECT_TRUE(fs::is_empty(bak));
    } else {
      ExpectPagesFrom(bak / (base + "_Deleted.pdf"), rendered[c.pages], c.backup);
      ExpectPropertiesCarried(bak / (base + "_Deleted.pdf"));
    }
    EXPECT_EQ(Checksum(inputs[c.pages]), before);
  }
}

TEST(appSelectedPagesJob, InputNeedingAPasswordFailsWithAnEmptyReportCount) {
  const fs::path dir = JobTestDir("secured");
  WriteBytes(dir / "plain.pdf", PagesDocument(5));
  ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt user owner 256 -- " + Quote(dir / "plain.pdf") + " " +
                                     Quote(dir / "locked.pdf")),
            0);
  const std::string before = Checksum(dir / "locked.pdf");
  TestContext ctx;
  ctx.settings.OutputToInputFolder = true;
  ctx.settings.BackupDeleted = true;
  ctx.settings.BackupFolder = dir.string();
  ctx.report = std::make_unique<ReportCollector>(ReportCollector::kText);
  ctx.rows = {RowFor(dir / "locked.pdf", "2", 5)};
  RunListed(0, ctx);
  EXPECT_EQ(ctx.rows[0].Status, "Failed!");
  EXPECT_EQ(ctx.rows[0].StateIcon, kIconFailed);
  EXPECT_EQ(ctx.rows[0].Outcome, TRowOutcome::Failed);
  EXPECT_EQ(ctx.rows[0].Reason, "cannot open " + (dir / "locked.pdf").string() +
                                    ": encrypted, a password is required (engine code 404)");
  ASSERT_EQ(ctx.report->RowCount(), 1u);
  EXPECT_EQ(ctx.report->Rows()[0].Count, "");
  EXPECT_EQ(ctx.report->Rows()[0].PageCount, "5");
  EXPECT_FALSE(fs::exists(dir / "locked-Clean.pdf"));
  EXPECT_FALSE(fs::exists(dir / "locked_Deleted.pdf"));
  EXPECT_EQ(Checksum(dir / "locked.pdf"), before);
}

TEST(appSelectedPagesJob, BackupNamingTheInputIsSkippedAndTheSuffixIsTakenAsTyped) {
  const fs::path dir = JobTestDir("guard");
  WriteBytes(dir / "doc.pdf", PagesDocument(5));
  const std::string before = Checksum(dir / "doc.pdf");
  TestContext ctx;
  ctx.settings.OutputToInputFolder = true;
  ctx.settings.BackupDeleted = true;
  ctx.settings.BackupFolder = dir.string();
  ctx.settings.BackupSuffix = "";  // backup path == input path
  ctx.rows = {RowFor(dir / "doc.pdf", "2", 5)};
  RunListed(0, ctx);
  // The row says that no backup was written, and why.
  EXPECT_EQ(ctx.rows[0].Status, "1 Page(s) removed! No backup written: it would replace the input.");
  EXPECT_EQ(ctx.rows[0].Outcome, TRowOutcome::DoneWithoutBackup);
  EXPECT_NE(ctx.rows[0].Reason.find("no backup written"), std::string::npos) << ctx.rows[0].Reason;
  EXPECT_EQ(ctx.rows[0].StateIcon, kIconFinished);
  EXPECT_EQ(Checksum(dir / "doc.pdf"), before);
  EXPECT_EQ(PdfInfoPages(dir / "doc-Clean.pdf"), 4);

  // A suffix with a trailing blank keeps it before ".pdf".
  ctx.settings.BackupSuffix = "_Deleted ";
  ctx.rows = {RowFor(dir / "doc.pdf", "2-3", 5)};
  RunListed(0, ctx);
  EXPECT_EQ(PdfInfoPages(dir / "doc_Deleted .pdf"), 2);
  EXPECT_EQ(Checksum(dir / "doc.pdf"), before);
}

TEST(appSelectedPagesJob, UnwritableOutputsThrowAndLeaveTheFinishedIcon) {
  const fs::path dir = JobTestDir("throws");
  WriteBytes(dir / "doc.pdf", PagesDocument(5));
  const std::string before = Checksum(dir / "doc.pdf");

  // The custom output folder has gone since Start.
  TestContext gone;
  gone.settings.OutputFolder = (dir / "gone").string();
  gone.rows = {RowFor(dir / "doc.pdf", "2", 5)};
  EXPECT_THROW(RunListed(0, gone), JobWriteError);
  EXPECT_EQ(gone.rows[0].StateIcon, kIconFinished);

  // An output that would replace the input.
  TestContext same;
  same.settings.OutputToInputFolder = true;
  same.settings.OutputSuffix = "";
  same.rows = {RowFor(dir / "doc.pdf", "2", 5)};
  EXPECT_THROW(RunListed(0, same), JobWriteError);

  // A backup folder that does not exist: the save fails and says so.
  TestContext backup;
  backup.settings.OutputToInputFolder = true;
  backup.settings.BackupDeleted = true;
  backup.settings.BackupFolder = (dir / "nobackup").string();
  backup.rows = {RowFor(dir / "doc.pdf", "2", 5)};
  try {
    RunListed(0, backup);
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& e) {
    // The path and the operating system's reason.
    EXPECT_EQ(std::string(e.what()), "cannot create " + (dir / "nobackup" / "doc_Deleted.pdf").string() +
                                         ": No such file or directory");
  }

  // A malformed selection is the selection's own error, raised when the
  // request is read: the job never starts on it.
  for (const char* selection : {"1-3-9", "2 5", "2x"}) {
    TestContext bad;
    bad.settings.OutputToInputFolder = true;
    bad.rows = {RowFor(dir / "doc.pdf", selection, 5)};
    EXPECT_THROW(RunListed(0, bad), SelectionError) << selection;
    EXPECT_EQ(bad.rows[0].StateIcon, kIconWaiting);
    EXPECT_EQ(bad.rows[0].Status, "Ready");
  }
  fs::remove(dir / "doc-Clean.pdf");
  EXPECT_EQ(Checksum(dir / "doc.pdf"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

// The last check before anything is written: a file that does not read back
// with the pages it should have is refused, naming the file.
TEST(appOutputCheck, FilesThatDoNotReadBackAsMadeAreRefused) {
  const std::string three = PagesDocument(3);
  EXPECT_NO_THROW(CheckReadsBack(three, 3, "out.pdf", ""));
  try {
    CheckReadsBack(three, 2, "out.pdf", "");
    ADD_FAILURE() << "a file with another page count passed";
  } catch (const JobWriteError& e) {
    EXPECT_NE(
        std::string(e.what()).find("cannot write out.pdf: the file made would read back with 3 page(s)"),
        std::string::npos)
        << e.what();
  }
  EXPECT_THROW(CheckReadsBack("%PDF-1.4\nnot a document", 1, "out.pdf", ""), JobWriteError);
  EXPECT_THROW(CheckReadsBack("", 1, "out.pdf", ""), JobWriteError);
}

}  // namespace
