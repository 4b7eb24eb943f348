#include "cli/CliIntake.h"

#include <filesystem>
#include <system_error>

namespace leafcutter::cli {
namespace fs = std::filesystem;

IntakeResult MakeRow(const std::string& path, const std::string& pagesToRemove) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec).lexically_normal();
    if (ec) return {std::nullopt, "The path cannot be resolved: " + ec.message() + "."};
    app::Job row;
    row.FilePath = full.string();
    row.Name = full.filename().string();
    const std::uintmax_t size = fs::file_size(full, ec);
    row.FileSize = ec ? std::string() : std::to_string(size) + " bytes";
    row.PageCount = "0";
    row.PagesToRemove = pagesToRemove;
    return {row, {}};
}

}  // namespace leafcutter::cli
