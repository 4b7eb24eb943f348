#include "app/Job.h"

#include <algorithm>
#include <filesystem>

namespace leafcutter::app {
namespace fs = std::filesystem;

RunSettings DefaultRunSettings(const std::string& decimalSeparator) {
    RunSettings s;
    s.Tolerance = "0" + decimalSeparator + "005";
    return s;
}

std::string BaseName(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string JoinOutputName(const std::string& folder, const std::string& name, const std::string& suffix) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    return out + BaseName(name) + suffix + ".pdf";
}

std::string OutputPath(const Job& job, const RunSettings& settings) {
    const std::string folder = settings.OutputToInputFolder ? FolderOf(job.FilePath) : settings.OutputFolder;
    return JoinOutputName(folder, job.Name, settings.OutputSuffix);
}

std::string BackupPath(const Job& job, const RunSettings& settings, bool trimSuffix) {
    std::string suffix = settings.BackupSuffix;
    if (trimSuffix) {
        auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
        while (!suffix.empty() && blank(suffix.back())) suffix.pop_back();
        suffix.erase(suffix.begin(), std::find_if_not(suffix.begin(), suffix.end(), blank));
    }
    return JoinOutputName(settings.BackupFolder, job.Name, suffix);
}

std::string PathKey(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) p = fs::path(path).lexically_normal();
    std::string s = p.string();
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    return s;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (PathKey(a) == PathKey(b)) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace leafcutter::app
