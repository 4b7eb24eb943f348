/*
 * Checks the exact text of a job report as a table and as CSV, the quoting of CSV fields, the
 * date-time cell and saving to disk. The row tests turn a job from MakeJob into a successful or
 * failed row, add it to a collector set to one format, and compare Contents or Lines with literal
 * text. The save test writes into its own folder and reads the result back through ReadAll.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ReportCollector.h"
#include "platform/FileSystem.h"

using namespace leafcutter::app;
namespace fs = std::filesystem;

namespace {

Job MakeJob(const std::string& name, const std::string& path, const std::string& pageCount,
            const std::string& pages = kAllBlankPages) {
  Job j;
  j.Name = name;
  j.FilePath = path;
  j.PageCount = pageCount;
  // The kind follows from the page list: leaving out the last argument gives a blank-pages job,
  // and a list such as "1,2" gives a listed-pages job.
  j.Kind = pages == kAllBlankPages ? JobKind::BlankPages : JobKind::ListedPages;
  j.PagesToRemove = pages;
  return j;
}

std::string ReadAll(const fs::path& p) {
  // Binary mode keeps \r\n as it is on disk; text mode on Windows would turn it into \n and the
  // comparison would fail.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(appReport, TextTableIsLaidOutExactly) {
  ReportCollector r(ReportCollector::kText);
  // The 19-character date-time overflows the 17-character column instead of widening it, so this
  // row comes out two characters longer than the header.
  r.AddRow(ReportRow::ForJob(MakeJob("a.pdf", "C:\\in\\a.pdf", "5"), "12/15/26 3:05:09 PM", "2", "2,4"));
  EXPECT_EQ(r.Contents(),
            "| Date-Time         | File Name | Count | Deleted pages | File       |\r\n"
            "----------------------------------------------------------------------\r\n"
            "| 12/15/26 3:05:09 PM | a.pdf     | 2/5   | 2;4           | C:\\in\\a.pdf|\r\n"
            "----------------------------------------------------------------------\r\n");
}

TEST(appReport, TextColumnsWidenForLongCellsAndEmptyRowsStayAligned) {
  ReportCollector r(ReportCollector::kText);
  const std::string dt17 = "12/15/26 15:05:09";  // 17 characters: as long as the header's
  r.AddRow(ReportRow::ForJob(MakeJob("a-very-long-file-name.pdf", "/x/a.pdf", "3"), dt17, "0", ""));
  r.AddRow(ReportRow::Failed(MakeJob("\u00e9t\u00e9.pdf", "/x/\u00e9t\u00e9.pdf", "12", "1,2"), dt17));
  r.AddRow(ReportRow::ForJob(MakeJob("b.pdf", "/x/b.pdf", "3"), dt17 + "XY", "1", "3"));
  std::vector<std::string> lines = r.Lines();
  // Header and separator, then a row and a separator for each of three rows: 2 + 3 * 2 = 8.
  // Separators therefore sit at the odd indexes.
  ASSERT_EQ(lines.size(), 8u);
  const std::size_t sepWidth = lines[1].size();
  // Longest name 25, "Count" 5, "Deleted pages" 13, longest path 10; the 32 is the 17-character
  // date-time plus 15 characters of bars and spaces.
  EXPECT_EQ(sepWidth, 25u + 5u + 13u + 10u + 32u);
  for (std::size_t i = 1; i < lines.size(); i += 2) EXPECT_EQ(lines[i], std::string(sepWidth, '-'));
  EXPECT_EQ(lines[0],
            "| Date-Time         | File Name                 | Count | Deleted pages | File      |");
  EXPECT_EQ(lines[2], "| " + dt17 + " | a-very-long-file-name.pdf | 0/3   |               | /x/a.pdf  |");
  // Widths count characters, so a name with accents lines up; a failed job has no count.
  EXPECT_EQ(
      lines[4],
      "| " + dt17 + " | \u00e9t\u00e9.pdf                   | /12   | 1;2           | /x/\u00e9t\u00e9.pdf|");
  EXPECT_EQ(TextWidth(lines[4]), sepWidth);
  EXPECT_EQ(lines[6].size(), sepWidth + 2);  // date-time two characters longer
}

TEST(appReport, CsvHasHeaderCountWithoutTotalAndCrLf) {
  ReportCollector r(ReportCollector::kCsv);
  r.AddRow(ReportRow::ForJob(MakeJob("a.pdf", "/in/a.pdf", "5"), "12/15/26 15:05:09", "2", "2,4"));
  // A failed row takes its pages from the job itself, while ForJob is handed the removed pages as
  // an argument.
  r.AddRow(ReportRow::Failed(MakeJob("b.pdf", "/in/b.pdf", "7", "1,3-4"), "12/15/26 15:05:10"));
  EXPECT_EQ(r.Contents(),
            "Date-Time,File Name,Count,Deleted Pages,File\r\n"
            "12/15/26 15:05:09,a.pdf,2,2;4,/in/a.pdf\r\n"
            "12/15/26 15:05:10,b.pdf,,1;3-4,/in/b.pdf\r\n");
}

TEST(appReport, CsvQuotesOnlyFieldsThatNeedIt) {
  EXPECT_EQ(CsvField("plain name.pdf"), "plain name.pdf");
  EXPECT_EQ(CsvField("a,b.pdf"), "\"a,b.pdf\"");
  EXPECT_EQ(CsvField("say \"hi\".pdf"), "\"say \"\"hi\"\".pdf\"");
  EXPECT_EQ(CsvField("line\nbreak"), "\"line\nbreak\"");
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
  ReportCollector r(ReportCollector::kCsv);
  r.AddRow(ReportRow::ForJob(MakeJob("a,b.pdf", "/in,x/a,b.pdf", "5"), "d t", "1", "2"));
  // Index 0 is the header, and CSV has no separator lines, so the first row is at 1.
  EXPECT_EQ(r.Lines().at(1), "d t,\"a,b.pdf\",1,2,\"/in,x/a,b.pdf\"");
}

TEST(appReport, DateTimeUsesLocaleSeparatorAndTimeFormat) {
  leafcutter::platform::LocalTime t;
  t.Year = 2026;
  t.Month = 3;
  t.Day = 5;
  t.Hour = 15;
  t.Minute = 4;
  t.Second = 9;
  EXPECT_EQ(ReportDateTime(t, {",", ".", "%H:%M:%S"}), "03.05.26 15:04:09");
  EXPECT_EQ(ReportDateTime(t, {".", "/", "%I:%M:%S"}), "03/05/26 03:04:09");
}

TEST(appReport, SaveReplacesTheFileAndReportsFailures) {
  fs::path dir = fs::path(testing::TempDir()) / "appReportSave";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "report.csv";
  // The unnamed stream is closed at the end of this statement, so the text is on disk before Save
  // runs.
  std::ofstream(file) << "old content that is longer than the new report";
  ReportCollector r(ReportCollector::kCsv);
  r.Save(file.string());
  EXPECT_EQ(ReadAll(file), "Date-Time,File Name,Count,Deleted Pages,File\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);  // no temporary left

  // The folder "gone" is never created, so the file cannot be opened there.
  const std::string missing = (dir / "gone" / "report.csv").string();
  try {
    r.Save(missing);
    // Reached only if Save did not throw. FAIL returns from the test and skips the last cleanup,
    // which the remove_all at the start makes up for.
    FAIL();
  } catch (const leafcutter::platform::FileWriteError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  fs::remove_all(dir);
}
