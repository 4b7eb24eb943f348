/*
 * Resolves a command-line path, has the file analysed and returns either a job row or a refusal
 * text, never both, stopping at the first check that fails.
 */
#include "cli/CliIntake.h"

#include <filesystem>
#include <system_error>

#include "app/FileIntake.h"
#include "platform/LocaleFormats.h"

namespace leafcutter::cli {
namespace fs = std::filesystem;

IntakeResult MakeRow(const std::string& path, const app::PageChoice& pagesToRemove) {
  return MakeRow(path, pagesToRemove, std::nullopt);
}

IntakeResult MakeRow(const std::string& path, const app::PageChoice& pagesToRemove,
                     const std::optional<std::string>& password) {
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec).lexically_normal();
  if (ec) return {std::nullopt, "The path cannot be resolved: " + ec.message() + "."};
  const std::string fullPath = full.string();
  // Presence is tested, not content, so an empty password still selects the two-argument analysis.
  const app::TCandidateAnalysis analysis =
      password ? app::AnalyseCandidate(fullPath, *password) : app::AnalyseCandidate(fullPath);
  // Tested before Ok, so the permission message wins when both would apply.
  if (analysis.AssemblyForbidden) return {std::nullopt, fullPath + app::kMsgAssemblyForbiddenTail};
  if (!analysis.Ok) return {std::nullopt, fullPath + app::kMsgRefusedTail};
  // Read once, at the first accepted file, and reused for later rows.
  static const std::string separator = platform::UserLocaleFormats().DecimalSeparator;
  return {app::MakeIntakeRow(fullPath, analysis, pagesToRemove, separator), {}};
}

}  // namespace leafcutter::cli
