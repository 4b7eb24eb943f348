// A run's rows, settings and report as the controller hands them to a job,
// for tests that call the jobs directly.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/JobRunner.h"

namespace leafcutter::testing {

inline constexpr const char* kNow = "01/02/26 03:04:05";

// A run of rows as the controller would hand them to a job.
class TestContext : public app::IJobContext {
 public:
  std::vector<app::Job> rows;
  app::RunSettings settings;
  std::unique_ptr<app::ReportCollector> report;
  std::vector<std::string> statusTexts;
  std::vector<std::vector<std::string>> rowStatuses;  // every status each row showed

  int RowCount() const override { return static_cast<int>(rows.size()); }
  app::Job Row(int i) const override { return rows.at(static_cast<std::size_t>(i)); }
  void SetStatus(int i, const std::string& s) override {
    std::lock_guard l(m_);
    rows.at(static_cast<std::size_t>(i)).Status = s;
    rowStatuses.resize(rows.size());
    rowStatuses[static_cast<std::size_t>(i)].push_back(s);
  }
  void SetStateIcon(int i, int icon) override {
    std::lock_guard l(m_);
    rows.at(static_cast<std::size_t>(i)).StateIcon = icon;
  }
  void SetOutcome(int i, app::TRowOutcome outcome, const std::string& reason) override {
    std::lock_guard l(m_);
    rows.at(static_cast<std::size_t>(i)).Outcome = outcome;
    rows.at(static_cast<std::size_t>(i)).Reason = reason;
  }
  void ScrollIntoView(int) override {}
  void SetStatusText(const std::string& t) override {
    std::lock_guard l(m_);
    statusTexts.push_back(t);
  }
  const app::RunSettings& Settings() const override { return settings; }
  app::ReportCollector* Report() override { return report.get(); }
  const platform::LocaleFormats& Locale() const override { return locale_; }
  std::string ReportDateTimeNow() const override { return kNow; }

 private:
  std::mutex m_;
  platform::LocaleFormats locale_;
};

inline app::Job RowFor(const std::filesystem::path& file, const std::string& pages, int pageCount) {
  app::Job j;
  j.Name = file.filename().string();
  j.FilePath = file.string();
  j.PageCount = std::to_string(pageCount);
  j.PagesToRemove = pages;
  return j;
}

}  // namespace leafcutter::testing
