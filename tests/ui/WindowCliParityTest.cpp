// A listed-page run started from the window, with the real file intake and
// the engine's jobs, writes what leafcutter-cli writes with the same settings:
// the same outputs and backups page by page, the same statuses and the same
// report apart from its date-time field.
#include "UiFixture.h"

#include "app/SelectedPagesJob.h"
#include "cli/RunCli.h"
#include "tests/app/JobFixtures.h"
#include "ui/MainWindowView.h"
#include "ui/WindowFileIntake.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace leafcutter::ui::test {
namespace {

namespace fs = std::filesystem;
using leafcutter::testing::PagesDocument;
using leafcutter::testing::PdfInfoPages;
using leafcutter::testing::ReadBytes;
using leafcutter::testing::RenderPage;
using leafcutter::testing::WriteBytes;

// Runs two documents through the window and then through the command line, into separate folders
// under one temporary root, and compares what the two runs left behind. Both sides share one job
// runner and the same selection texts, so the test is sensitive to how each front end turns
// settings into jobs. The window handles both files in one run with one report; the command line
// runs once per file, and its reports are joined into one list before comparing. Window work goes
// on in the background, so the test waits for a state before it reads cells or files.
constexpr int kWaitMs = 60000;  // bound of every wait for background work

// Report lines without their first (date-time) field, header first; the data
// rows sorted, since rows of parallel jobs may be added in any order.
std::vector<std::string> ReportWithoutDateTime(const std::string& contents) {
  // The cut starts at the comma, which stays: "t,a,b" becomes ",a,b". A line without a comma is
  // kept whole.
  std::vector<std::string> lines;
  std::istringstream in(contents);
  for (std::string line; std::getline(in, line);) {
    // getline splits at the line feed and leaves the carriage return of a CRLF ending on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t comma = line.find(',');
    lines.push_back(comma == std::string::npos ? line : line.substr(comma));
  }
  // The size check keeps begin() + 1 valid when the report is empty.
  if (lines.size() > 1) std::sort(lines.begin() + 1, lines.end());
  return lines;
}

// Output and backup agree page by page between the two runs.
void ExpectSameDocument(const fs::path& window, const fs::path& cli, int pages) {
  SCOPED_TRACE(window.filename().string());
  // A failed ASSERT leaves only this helper, so the caller still goes on to compare its other
  // documents.
  ASSERT_EQ(PdfInfoPages(window), pages);
  ASSERT_EQ(PdfInfoPages(cli), pages);
  for (int page = 1; page <= pages; ++page) {
    const std::string picture = RenderPage(window, page);
    // Without this check two failed renders, both empty, would count as equal pages.
    EXPECT_FALSE(picture.empty()) << page;
    // EXPECT_TRUE on a comparison keeps the raw picture bytes out of the failure message.
    EXPECT_TRUE(picture == RenderPage(cli, page)) << "page " << page;
  }
}

class WindowCliParity : public UiFixture {};

TEST_F(WindowCliParity, ListedPageRunMatchesTheCommandLine) {
  const fs::path root = dir.path().toStdString();
  const fs::path twelve = root / "twelve.pdf", ten = root / "ten.pdf";
  WriteBytes(twelve, PagesDocument(12));
  WriteBytes(ten, PagesDocument(10));
  for (const char* sub : {"gui-out", "gui-bak", "cli-out", "cli-bak"}) fs::create_directories(root / sub);

  // The window: real intake through the injected file chooser, real jobs.
  app::TEngineJobRunner runner;
  int ended = 0;
  TMainWindowView view(*window, messages, runner, WindowFileIntake, [&] { ++ended; });
  const QStringList chosen = {QString::fromStdString(twelve.string()), QString::fromStdString(ten.string())};
  window->SetFileChooser([chosen] { return chosen; });
  window->ButtonAddFiles->click();
  // Both rows must be present and the workers idle before the page counts are read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->RowCount() == 2 && !view.Controller().AnyWorkerBusy(); },
                              kWaitMs));
  EXPECT_EQ(window->RowText(0, kColPages), "12");
  EXPECT_EQ(window->RowText(1, kColPages), "10");
  // The blank after the comma is part of the case: "2,5, 9-10" must select pages 2, 5, 9 and 10,
  // four in all.
  view.Controller().SetPagesToRemove(0, app::PageChoice::Listed("2,5, 9-10"));
  view.Controller().SetPagesToRemove(1, app::PageChoice::Listed("3"));

  window->RadioOutputFolder->setChecked(true);
  window->EditOutputFolder->setText(QString::fromStdString((root / "gui-out").string()));
  outputOptions->EditSuffix->setText("-Clean");
  outputOptions->CheckboxBackup->setChecked(true);
  outputOptions->EditBackupFolder->setText(QString::fromStdString((root / "gui-bak").string()));
  outputOptions->EditBackupSuffix->setText("_Deleted");
  outputOptions->CheckboxReport->setChecked(true);
  outputOptions->RadioReportCsv->setChecked(true);
  outputOptions->EditReportPath->setText(QString::fromStdString((root / "gui-report.csv").string()));
  window->ButtonStart->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PanelText(1) == "Status: Complete"; }, kWaitMs));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].text.toStdString(), app::kMsgDone);
  EXPECT_EQ(ended, 0);

  // leafcutter-cli: one run per selection, each with its own report.
  struct CliRun {
    const char* pages;
    fs::path input;
    const char* report;
  };
  const CliRun runs[] = {{"2,5, 9-10", twelve, "cli-report-1.csv"}, {"3", ten, "cli-report-2.csv"}};
  std::vector<std::string> cliStatuses, cliReport;
  for (const CliRun& run : runs) {
    std::ostringstream out, err;
    const std::vector<std::string> args = {"remove",
                                           "--pages",
                                           run.pages,
                                           "--output-dir",
                                           (root / "cli-out").string(),
                                           "--backup-dir",
                                           (root / "cli-bak").string(),
                                           "--report",
                                           (root / run.report).string(),
                                           "--quiet",
                                           run.input.string()};
    ASSERT_EQ(cli::RunCli(args, runner, out, err), cli::kExitOk) << err.str();
    const std::string line = out.str();
    ASSERT_EQ(line.rfind(run.input.string() + "\t", 0), 0u) << line;
    // The status lies between the tab and the line feed. Its length is the line feed's position
    // minus the path length and one for the tab: with a 10-character path and the line feed at 29,
    // 18 characters starting at 11.
    cliStatuses.push_back(
        line.substr(run.input.string().size() + 1, line.find('\n') - run.input.string().size() - 1));
    const std::vector<std::string> report = ReportWithoutDateTime(ReadBytes(root / run.report));
    ASSERT_EQ(report.size(), 2u);
    // The header goes in once, so the joined list has the shape of the window's single report:
    // header, then two rows.
    if (cliReport.empty()) cliReport.push_back(report[0]);
    EXPECT_EQ(report[0], cliReport[0]);  // the same header
    cliReport.push_back(report[1]);
  }

  EXPECT_EQ(window->RowText(0, kColStatus).toStdString(), cliStatuses[0]);
  EXPECT_EQ(window->RowText(1, kColStatus).toStdString(), cliStatuses[1]);
  EXPECT_EQ(window->ListJobs->item(0, kColStatus)->toolTip().toStdString(), cliStatuses[0]);
  EXPECT_EQ(cliStatuses[0], "4 Page(s) removed!");
  EXPECT_EQ(cliStatuses[1], "1 Page(s) removed!");

  // Twelve pages less the four selected leave 8, and ten less one leave 9; the backups hold the
  // removed 4 and 1.
  ExpectSameDocument(root / "gui-out/twelve-Clean.pdf", root / "cli-out/twelve-Clean.pdf", 8);
  ExpectSameDocument(root / "gui-out/ten-Clean.pdf", root / "cli-out/ten-Clean.pdf", 9);
  ExpectSameDocument(root / "gui-bak/twelve_Deleted.pdf", root / "cli-bak/twelve_Deleted.pdf", 4);
  ExpectSameDocument(root / "gui-bak/ten_Deleted.pdf", root / "cli-bak/ten_Deleted.pdf", 1);

  // The same ordering as in ReportWithoutDateTime, with the header left in front, so the lists
  // compare element by element.
  std::sort(cliReport.begin() + 1, cliReport.end());
  EXPECT_EQ(ReportWithoutDateTime(ReadBytes(root / "gui-report.csv")), cliReport);
}

}  // namespace
}  // namespace leafcutter::ui::test
