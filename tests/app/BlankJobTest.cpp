// The blank-page job through the real engine and renderer on generated
// files: verdicts, outputs and backups (judged by qpdf, pdfinfo and pdftoppm),
// statuses, report rows, the parallel road and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/BlankPagesJob.h"
#include "app/SelectedPagesJob.h"
#include "tests/app/BlankFixtures.h"
#include "tests/app/JobTestContext.h"

using namespace leafcutter;
using namespace leafcutter::app;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// A row of the blank-page job, as the front ends make it.
Job BlankRowFor(const fs::path& file, int pageCount) {
  Job j = leafcutter::testing::RowFor(file, kAllBlankPages, pageCount);
  j.Kind = JobKind::BlankPages;
  return j;
}

// The blank-page job as the run calls it: the request read from the row and
// the run's settings, the result shown in the row.
JobResult RunBlank(int row, platform::TBackgroundWorker& worker, leafcutter::testing::TestContext& ctx,
                   PageSlots& slots) {
  // The point is the decimal separator for the numbers in the settings. When the job throws,
  // ShowJobResult is not reached, so a failed state must be in the row by then.
  const JobRequest request = RequestFor(ctx.rows.at(static_cast<std::size_t>(row)), ctx.settings, ".");
  JobResult result = RunBlankPagesJob(row, request, worker, ctx, slots);
  ShowJobResult(ctx, row, request.Kind, result);
  return result;
}

// A worker without a message loop: the first callback runs the function it is given at once on the
// calling thread, the second drops its text.
platform::TBackgroundWorker MakeWorker() {
  return platform::TBackgroundWorker(
      "w", [](std::function<void()> f) { f(); }, [](const std::string&) {});
}

BlankJudgeSettings DefaultJudge() {
  RunSettings s;
  return ParseJudgeSettings(s, ".");
}

// The speck covers 9 of 40 000 pixels (0.000225) and counts as blank, the dark edge 1 000 (0.025)
// and does not. The page with the broken image shows no mark either, but must be kept, with a
// reason in Missing.
TEST(appBlankJob, JudgesEachPageAndKeepsWhatWasNotDrawn) {
  const fs::path dir = JobTestDir("blank-verdicts");
  const fs::path file = WriteDoc(dir, "v.pdf", {kEmpty, kMark, kSpeck, kDarkEdge, kBrokenImage});
  const BlankJudgeSettings judge = DefaultJudge();
  struct Case {
    int page;
    bool blank;
    bool missing;
  } cases[] = {{1, true, false}, {2, false, false}, {3, true, false}, {4, false, false}, {5, false, true}};
  for (const Case& c : cases) {
    const PageVerdict v = JudgePage(file.string(), c.page, judge);
    EXPECT_EQ(v.Blank, c.blank) << "page " << c.page << ": " << v.Missing;
    EXPECT_EQ(!v.Missing.empty(), c.missing) << "page " << c.page << ": " << v.Missing;
  }
  // Share is the part of the page that differs from its paper: none on the empty page, 30 * 40 = 1
  // 200 pixels on the marked one.
  EXPECT_DOUBLE_EQ(JudgePage(file.string(), 1, judge).Share, 0.0);
  EXPECT_NEAR(JudgePage(file.string(), 2, judge).Share, 1200.0 / 40000.0, 1e-9);
  // The broken image is named in the reason.
  EXPECT_NE(JudgePage(file.string(), 5, judge).Missing.find("image"), std::string::npos);

  // A crop that cuts the dark edge away makes page 4 blank.
  RunSettings cropped;
  cropped.CropEnabled = true;
  // The edge is 5 wide, so a left crop of 6 removes it whole.
  cropped.CropLeft = "6";
  EXPECT_TRUE(JudgePage(file.string(), 4, ParseJudgeSettings(cropped, ".")).Blank);
  // Margins that leave no pixels: nothing is blank.
  cropped.CropLeft = "200";
  EXPECT_FALSE(JudgePage(file.string(), 1, ParseJudgeSettings(cropped, ".")).Blank);
  // A tolerance we cannot read removes nothing.
  RunSettings badTolerance;
  // The separator passed is a comma, so the point makes this text unreadable. Page 1 is empty and
  // is blank as soon as the tolerance can be read, as the comma form shows.
  badTolerance.Tolerance = "0.005";
  EXPECT_FALSE(JudgePage(file.string(), 1, ParseJudgeSettings(badTolerance, ",")).Blank);
  badTolerance.Tolerance = "0,005";
  EXPECT_TRUE(JudgePage(file.string(), 1, ParseJudgeSettings(badTolerance, ",")).Blank);
}

TEST(appBlankJob, ColourFuzzJoinsNearTonesAndAFuzzWeCannotReadRemovesNothing) {
  const fs::path dir = JobTestDir("blank-fuzz");
  const fs::path file = WriteDoc(dir, "f.pdf", {kTwoTonePaper, kMark});
  RunSettings s;
  EXPECT_FALSE(JudgePage(file.string(), 1, ParseJudgeSettings(s, ".")).Blank);
  // Without a fuzz only one of the two tones counts as paper, so the other half of the page counts
  // as marks.
  EXPECT_NEAR(JudgePage(file.string(), 1, ParseJudgeSettings(s, ".")).Share, 0.5, 0.01);
  s.Fuzz = "8";
  const PageVerdict v = JudgePage(file.string(), 1, ParseJudgeSettings(s, "."));
  EXPECT_TRUE(v.Blank) << v.Missing;
  // The tones are two levels apart and become one paper under the fuzz; only the 9 pixels of the
  // speck remain.
  EXPECT_NEAR(v.Share, 9.0 / 40000.0, 1e-9);
  // The fuzz must not swallow a real mark: the blue rectangle is far from the white paper.
  EXPECT_FALSE(JudgePage(file.string(), 2, ParseJudgeSettings(s, ".")).Blank);
  // Written with the user's decimal separator, as the tolerance is.
  s.Tolerance = "0,005";
  s.Fuzz = "8,5";
  EXPECT_TRUE(JudgePage(file.string(), 1, ParseJudgeSettings(s, ",")).Blank);
  // In turn: the wrong separator, an empty text, a value above 100, a negative one and no number
  // at all. The same page was blank with "8,5", so only the unreadable fuzz can keep it here.
  for (const char* bad : {"8.5", "", "101", "-1", "x"}) {
    s.Fuzz = bad;
    const BlankJudgeSettings judge = ParseJudgeSettings(s, ",");
    EXPECT_FALSE(judge.FuzzValid) << bad;
    const PageVerdict kept = JudgePage(file.string(), 1, judge);
    EXPECT_FALSE(kept.Blank) << bad;
    EXPECT_NE(kept.Missing.find("colour fuzz"), std::string::npos) << kept.Missing;
  }
  // The upper end of the range is itself allowed.
  s.Fuzz = "100";
  EXPECT_TRUE(ParseJudgeSettings(s, ".").FuzzValid);
}

TEST(appBlankJob, ParallelVerdictsEqualSequentialOnes) {
  const fs::path dir = JobTestDir("blank-parallel");
  std::vector<std::string> pages;
  // Empty, marked and speck pages take turns, so neighbours differ in verdict or in share and a
  // result stored under the wrong page would show.
  for (int k = 0; k < 12; ++k) pages.push_back(k % 3 == 0 ? kEmpty : (k % 3 == 1 ? kMark : kSpeck));
  const fs::path file = WriteDoc(dir, "p.pdf", pages);
  auto run = [&](int slots) {
    PageSlots s(slots);
    std::vector<PageVerdict> out;
    std::vector<int> started;
    std::mutex m;
    EXPECT_TRUE(JudgePages(
        file.string(), 12, DefaultJudge(), s, {},
        [&](int p) {
          // The lock lets the callback be called from several threads.
          std::lock_guard l(m);
          started.push_back(p);
        },
        out));
    // Pages must be started in ascending order, each of them once, even with four slots; only
    // their ends may come in another order.
    EXPECT_TRUE(std::is_sorted(started.begin(), started.end()));
    EXPECT_EQ(started.size(), 12u);
    return out;
  };
  const auto one = run(1), four = run(4);
  ASSERT_EQ(one.size(), four.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].Page, static_cast<int>(i) + 1);
    EXPECT_EQ(one[i].Blank, four[i].Blank) << i;
    // Compared exactly, not nearly: the number of slots must not change the pixels that are
    // counted.
    EXPECT_EQ(one[i].Share, four[i].Share) << i;
  }
}

TEST(appBlankJob, PagesJudgedFromTheLoadedFileMatchTheOnePageCopies) {
  // JudgePages renders from the file loaded once; JudgePage from a copy of
  // the page alone. Every verdict, share and reason must agree.
  const fs::path dir = JobTestDir("blank-loaded");
  const fs::path file = WriteDoc(dir, "v.pdf", {kEmpty, kMark, kSpeck, kDarkEdge, kBrokenImage});
  PageSlots slots(2);
  std::vector<PageVerdict> out;
  // Both the cancel test and the start callback may be left empty.
  ASSERT_TRUE(JudgePages(file.string(), 5, DefaultJudge(), slots, {}, {}, out));
  ASSERT_EQ(out.size(), 5u);
  for (int page = 1; page <= 5; ++page) {
    const PageVerdict alone = JudgePage(file.string(), page, DefaultJudge());
    const PageVerdict& loaded = out[static_cast<std::size_t>(page - 1)];
    EXPECT_EQ(loaded.Page, page);
    EXPECT_EQ(loaded.Blank, alone.Blank) << page;
    EXPECT_EQ(loaded.Share, alone.Share) << page;
    // Reasons may name objects, numbered differently in the copy.
    EXPECT_EQ(loaded.Missing.empty(), alone.Missing.empty()) << page << ": " << loaded.Missing;
  }
}

TEST(appBlankJob, WritesKeptPagesAndBackupOfBlankOnes) {
  const fs::path dir = JobTestDir("blank-write");
  const fs::path in =
      WriteDoc(dir, "five.pdf", {kMark, kEmpty, kDarkEdge, kSpeck, kMark + " 0 g 150 150 20 20 re f"});
  const std::string before = Checksum(in);
  const fs::path out = dir / "out", bak = dir / "bak";
  fs::create_directories(out);
  fs::create_directories(bak);
  TestContext ctx;
  ctx.settings.OutputFolder = out.string();
  ctx.settings.BackupDeleted = true;
  ctx.settings.BackupFolder = bak.string();
  // The spaces around the suffix must be trimmed: the backup is expected as five_Deleted.pdf.
  ctx.settings.BackupSuffix = " _Deleted ";
  ctx.report = std::make_unique<ReportCollector>(ReportCollector::kCsv);
  ctx.rows = {BlankRowFor(in, 5)};
  auto worker = MakeWorker();
  PageSlots slots(2);
  RunBlank(0, worker, ctx, slots);

  EXPECT_EQ(ctx.rows[0].Status, "2 Page(s) Found.");
  EXPECT_EQ(ctx.rows[0].Outcome, TRowOutcome::Done);
  EXPECT_EQ(ctx.rows[0].StateIcon, kIconFinished);
  EXPECT_EQ(ctx.rowStatuses[0].front(), "Processing...");
  // The first status is set before any page is judged; the scan then counts from 1.
  EXPECT_EQ(ctx.rowStatuses[0][1], "Scanning 1/5");
  const fs::path output = out / "five-Clean.pdf", backup = bak / "five_Deleted.pdf";
  ASSERT_TRUE(QpdfCheckPasses(output));
  ASSERT_TRUE(QpdfCheckPasses(backup));
  ASSERT_EQ(PdfInfoPages(output), 3);
  ASSERT_EQ(PdfInfoPages(backup), 2);
  const int outputPages[] = {1, 3, 5}, backupPages[] = {2, 4};
  // Comparing the rendered pages proves that the right ones were kept in their order, which the
  // page counts alone would not.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RenderPage(output, i + 1), RenderPage(in, outputPages[i])) << i;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(RenderPage(backup, i + 1), RenderPage(in, backupPages[i])) << i;
  ASSERT_EQ(ctx.report->RowCount(), 1u);
  EXPECT_EQ(ctx.report->Rows()[0].Count, "2");
  EXPECT_EQ(ctx.report->Rows()[0].Pages, "2;4");
  // The job must leave its input untouched, byte for byte.
  EXPECT_EQ(Checksum(in), before);
}

// Kept pages are copied into the output's folder while the others are
// judged (unnamed until the end): the output is the same file, the folder
// holds nothing else, and a run that writes no output leaves nothing.
TEST(appBlankJob, OutputCopiedWhileJudgingIsWholeAndLeavesNothingElse) {
  const fs::path dir = JobTestDir("blank-ahead");
  // Content streams large enough to be copied ahead.
  const std::string padding = "\n%" + std::string(20000, 'x') + "\n";
  std::vector<std::string> pages{kEmpty};
  // The small square moves 10 to the right from page to page, so that two pages swapped in the
  // output would render differently.
  for (int k = 0; k < 12; ++k) pages.push_back(kMark + padding + "0 g " + std::to_string(10 * k) + " 150 5 5 re f");
  pages.push_back(kEmpty);
  const fs::path in = WriteDoc(dir, "scans.pdf", pages);
  const std::string before = Checksum(in);
  for (const bool anyBlank : {true, false}) {
    SCOPED_TRACE(anyBlank ? "two blank pages" : "none blank");
    const fs::path out = dir / (anyBlank ? "out" : "out-none");
    fs::create_directories(out);
    TestContext ctx;
    ctx.settings.OutputFolder = out.string();
    std::vector<std::string> judged = pages;
    // Marks on the first and last page leave nothing to remove. Kept pages may have been copied by
    // the time this is known, and that copy must vanish.
    if (!anyBlank) judged.front() = judged.back() = kMark;
    // Written to a folder of its own, so that the input of the other case is not replaced.
    const fs::path source = anyBlank ? in : WriteDoc(dir / "none", "scans.pdf", judged);
    ctx.rows = {BlankRowFor(source, static_cast<int>(judged.size()))};
    auto worker = MakeWorker();
    PageSlots slots(2);
    RunBlank(0, worker, ctx, slots);
    if (!anyBlank) {
      EXPECT_EQ(ctx.rows[0].Status, "0 Page(s) Found.");
      // No output is due when nothing was removed, and no temporary file may stay either.
      EXPECT_TRUE(fs::is_empty(out));
      continue;
    }
    EXPECT_EQ(ctx.rows[0].Status, "2 Page(s) Found.");
    const fs::path output = out / "scans-Clean.pdf";
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "only the output";
    ASSERT_TRUE(QpdfCheckPasses(output));
    ASSERT_EQ(PdfInfoPages(output), 12);
    // Input page 1 is blank and dropped, so each output page is one behind its source: 1 comes
    // from 2, and 12 from 13.
    for (int page : {1, 7, 12}) EXPECT_EQ(RenderPage(output, page), RenderPage(in, page + 1)) << page;
  }
  EXPECT_EQ(Checksum(in), before);
}

// With no blank page there is nothing to remove, and with only blank pages nothing would be left
// to write. Both cases still report how many were found.
TEST(appBlankJob, NoBlankOrAllBlankWritesNothing) {
  const fs::path dir = JobTestDir("blank-none");
  struct Case {
    std::vector<std::string> pages;
    std::string status;
  } cases[] = {{{kMark, kDarkEdge}, "0 Page(s) Found."}, {{kEmpty, kSpeck, kEmpty}, "3 Page(s) Found."}};
  int n = 0;
  for (const Case& c : cases) {
    const fs::path sub = dir / std::to_string(n++);
    const fs::path in = WriteDoc(sub, "d.pdf", c.pages);
    TestContext ctx;
    // Output and backup both go to the folder of the input, so a file written by mistake would
    // raise the count of entries above one.
    ctx.settings.OutputToInputFolder = true;
    ctx.settings.BackupDeleted = true;
    ctx.settings.BackupFolder = sub.string();
    ctx.report = std::make_unique<ReportCollector>(ReportCollector::kText);
    ctx.rows = {BlankRowFor(in, static_cast<int>(c.pages.size()))};
    auto worker = MakeWorker();
    PageSlots slots(2);
    RunBlank(0, worker, ctx, slots);
    EXPECT_EQ(ctx.rows[0].Status, c.status);
    EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1) << "only the input";
    // The report gets its row even though no file was written.
    EXPECT_EQ(ctx.report->RowCount(), 1u);
  }
}

TEST(appBlankJob, CancelledOrUnreadableInputWritesNothing) {
  const fs::path dir = JobTestDir("blank-cancel");
  const fs::path in = WriteDoc(dir, "c.pdf", {kEmpty, kMark});
  {
    std::atomic<int> polls{0};
    PageSlots slots(1);
    std::vector<PageVerdict> out;
    // The first poll lets the work go on and the second cancels it, so the stop comes after the
    // start; JudgePages then returns false.
    EXPECT_FALSE(JudgePages(
        in.string(), 2, DefaultJudge(), slots, [&] { return ++polls > 1; }, {}, out));
  }
  TestContext ctx;
  ctx.settings.OutputToInputFolder = true;
  ctx.report = std::make_unique<ReportCollector>(ReportCollector::kText);
  // This file was never made, so the job fails on opening its input.
  ctx.rows = {BlankRowFor(dir / "vanished.pdf", 2)};
  auto worker = MakeWorker();
  PageSlots slots(1);
  EXPECT_THROW(RunBlank(0, worker, ctx, slots), std::runtime_error);
  EXPECT_EQ(ctx.rows[0].StateIcon, kIconFailed);
  // A job that throws adds no row to the report, though its row in the list shows the failure.
  EXPECT_EQ(ctx.report->RowCount(), 0u);
  // Only c.pdf is left in the folder: neither the cancelled scan nor the failed job added
  // anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
