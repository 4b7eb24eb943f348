// The processing report: rows gathered by the jobs during a run, written at
// its end as an aligned text table or as CSV.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/Job.h"
#include "platform/LocalClock.h"
#include "platform/LocaleFormats.h"

namespace leafcutter::app {

// One report row.
struct ReportRow {
  std::string DateTime;   // see ReportDateTime
  std::string FileName;   // the job's Name
  std::string Count;      // removed or blank count; empty when the input failed to load
  std::string Pages;      // page list, ";" between entries
  std::string File;       // the job's FilePath
  std::string PageCount;  // the job's PageCount

  // A row for job; every "," of pages becomes ";".
  static ReportRow ForJob(const Job& job, std::string dateTime, std::string count, const std::string& pages);
  // The row of a job whose input could not be loaded: empty count.
  static ReportRow Failed(const Job& job, std::string dateTime);
};

// "mm/dd/yy" with the locale's date separator, a blank, and the time in the
// locale's long time format.
std::string ReportDateTime(const platform::LocalTime& now, const platform::LocaleFormats& locale);

// Collects report rows (thread-safe to add) and renders or saves the file.
class ReportCollector {
 public:
  enum Format : int { kText = 0, kCsv = 1 };
  explicit ReportCollector(int format) : format_(format == kCsv ? kCsv : kText) {}

  void AddRow(const ReportRow& row);
  std::size_t RowCount() const;
  // A copy of the rows in the order they were added.
  std::vector<ReportRow> Rows() const;

  // The report lines, header first, without line ends.
  std::vector<std::string> Lines() const;
  // The file content: every line followed by CR LF, UTF-8 without BOM.
  std::string Contents() const;
  // Replaces the file at path atomically. Throws platform::FileWriteError
  // with a message naming the file when it cannot be written.
  void Save(const std::string& path) const;

 private:
  Format format_;
  mutable std::mutex mutex_;
  std::vector<ReportRow> rows_;
};

// One CSV field: written unchanged unless it holds ',', '"', CR or LF; then
// it is enclosed in double quotes with inner quotes doubled.
std::string CsvField(const std::string& field);

// The number of characters of a UTF-8 text (the column widths count
// characters, not bytes).
std::size_t TextWidth(const std::string& utf8);

}  // namespace leafcutter::app
