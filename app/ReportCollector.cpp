/*
 * Collects report rows and renders them as CSV or as a text table with aligned columns. ForJob and
 * Failed build a row and AddRow stores it; Lines turns the stored rows into text, which Contents
 * joins and Save writes to a file. Rows may be added from one thread while another reads, because
 * access to the list here is made under the mutex.
 */
#include "app/ReportCollector.h"

#include <algorithm>
#include <cstdio>

#include "platform/FileSystem.h"

namespace leafcutter::app {

namespace {

// Lets a page list stay in one CSV cell without quotes: "2,5,9-10" becomes "2;5;9-10". The text
// table shows the same form.
std::string CommasToSemicolons(std::string text) {
  std::replace(text.begin(), text.end(), ',', ';');
  return text;
}

std::string Two(int v) {
  char buf[16];
  // The second remainder brings negative values into 0 to 99 too, so the result has two digits:
  // 2024 gives "24" and -1 gives "99".
  std::snprintf(buf, sizeof buf, "%02d", ((v % 100) + 100) % 100);
  return buf;
}

std::string PadRight(const std::string& text, std::size_t width) {
  std::size_t w = TextWidth(text);
  return w >= width ? text : text + std::string(width - w, ' ');
}

}  // namespace

ReportRow ReportRow::ForJob(const Job& job, std::string dateTime, std::string count,
                            const std::string& pages) {
  return ReportRow{std::move(dateTime),       job.Name,     std::move(count),
                   CommasToSemicolons(pages), job.FilePath, job.PageCount};
}

ReportRow ReportRow::Failed(const Job& job, std::string dateTime) {
  return ForJob(job, std::move(dateTime), "", job.PagesToRemove);
}

std::string ReportDateTime(const platform::LocalTime& now, const platform::LocaleFormats& locale) {
  const std::string& sep = locale.DateSeparator;
  // The order is month, day, year in every locale; only the separator and the time format follow
  // the user's settings.
  return Two(now.Month) + sep + Two(now.Day) + sep + Two(now.Year) + " " +
         platform::FormatTime(now, locale.LongTimeFormat);
}

std::size_t TextWidth(const std::string& utf8) {
  // Continuation bytes in UTF-8 start with the bits 10, so leaving them out counts code points:
  // "é" takes two bytes but counts as 1. Padding by byte length would push such rows out of line.
  return static_cast<std::size_t>(std::count_if(
      utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string CsvField(const std::string& field) {
  // Commas, quotes and line breaks would break the row apart, so such a field is quoted and its
  // own quotes doubled: a"b becomes "a""b".
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::vector<ReportRow> ReportCollector::Rows() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can walk the rows without the lock while others are added.
  return rows_;
}

void ReportCollector::AddRow(const ReportRow& row) {
  std::lock_guard lock(mutex_);
  rows_.push_back(row);
}

std::size_t ReportCollector::RowCount() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::vector<std::string> ReportCollector::Lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  if (format_ == kCsv) {
    lines.push_back("Date-Time,File Name,Count,Deleted Pages,File");
    for (const ReportRow& r : rows_)
      lines.push_back(CsvField(r.DateTime) + "," + CsvField(r.FileName) + "," + CsvField(r.Count) + "," +
                      CsvField(r.Pages) + "," + CsvField(r.File));
    return lines;
  }
  struct Cells {
    std::string dateTime, name, count, pages, file;
  };
  std::vector<Cells> table;
  table.push_back({"Date-Time        ", "File Name", "Count", "Deleted pages", "File"});
  for (const ReportRow& r : rows_)
    table.push_back({r.DateTime, r.FileName, r.Count + "/" + r.PageCount, r.Pages, r.File});
  std::size_t wName = 0, wCount = 0, wPages = 0, wFile = 0;
  // The date-time column is not measured. It lines up only at 17 characters, the width of its
  // heading: 8 for the date with one-character separators, a space, and 8 for the time.
  for (const Cells& c : table) {
    wName = std::max(wName, TextWidth(c.name));
    wCount = std::max(wCount, TextWidth(c.count));
    wPages = std::max(wPages, TextWidth(c.pages));
    wFile = std::max(wFile, TextWidth(c.file));
  }
  // 32: the fixed parts of a row line whose date-time has 17 characters.
  const std::string separator(wName + wCount + wPages + wFile + 32, '-');
  for (const Cells& c : table) {
    lines.push_back("| " + c.dateTime + " " + "| " + PadRight(c.name, wName) + " " + "| " +
                    PadRight(c.count, wCount) + " " + "| " + PadRight(c.pages, wPages) + " " + "| " +
                    PadRight(c.file, wFile) + "|");
    lines.push_back(separator);
  }
  return lines;
}

// Takes no lock itself; Lines holds it while reading the rows, and the joining works on the
// returned lines.
std::string ReportCollector::Contents() const {
  std::string out;
  for (const std::string& line : Lines()) out += line + "\r\n";
  return out;
}

void ReportCollector::Save(const std::string& path) const { platform::WriteFileAtomically(path, Contents()); }

}  // namespace leafcutter::app
