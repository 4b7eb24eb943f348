// File analysis and the page copy by file name.
#include "engine/document/FileAnalysis.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/document/DocumentInfo.h"
#include "platform/FileSystem.h"

namespace leafcutter::engine {

namespace {

// Declared ahead because both passes of AnalyseBytesKeeping call it, once with the reader of the
// table as written and once with a scanning reader. Each call gets its own record and info slot,
// so the passes do not mix.
int AnalyseWith(TDirectReader& reader, std::string_view bytes, std::u16string_view password,
                TFileAnalysisRecord& record, std::unique_ptr<TDirectFileInfo>* keep);

}  // namespace

// Tries the file's own cross-reference data first and a scan second. 404 returns at once, since a
// scan cannot make a password fit. For example, 409 from the first pass and 3 pages from the scan
// give 0 with ScanOnly set. The bytes must outlive opened, whose reader borrows them.
int AnalyseBytesKeeping(std::string_view bytes, std::u16string_view password, TAnalysedFile& opened) {
  opened = TAnalysedFile();
  auto& record = opened.Record;
  try {
    opened.Reader = std::make_unique<TDirectReader>(bytes);
    const int error = AnalyseWith(*opened.Reader, bytes, password, record, &opened.Info);
    // Cross-reference data that reads but leads to no pages (a broken table,
    // an object stream that cannot be read): judge the file by a scan of its
    // objects, as the full loader repairs it.
    if (error != 0 && error != 409 && error != 401) return error;
    if (error == 0 && record.Items[kAnalysisPageCount] != "0") return 0;
    TAnalysedFile scanned;
    scanned.ScanOnly = true;
    scanned.Reader = std::make_unique<TDirectReader>(bytes, true);
    // From here a failed scan hands back the first pass's result: 409 stays 409, and a file that
    // read well but has no pages still returns 0 with its first record.
    if (!scanned.Reader->Repaired() || scanned.Reader->State() != TDirectReader::kStateReadable) return error;
    const int scanError = AnalyseWith(*scanned.Reader, bytes, password, scanned.Record, &scanned.Info);
    if (scanError != 0 || scanned.Record.Items[kAnalysisPageCount] == "0") return error;
    // Moving the pointers leaves the scanned reader at the same address, so the info made from it
    // still fits it.
    opened = std::move(scanned);
    return 0;
  } catch (...) {
    return 401;
  }
}

// The record is handed over even on an error, replacing what the caller had. The reader and info
// end here, so the bytes need to last only for the call.
int AnalyseBytes(std::string_view bytes, std::u16string_view password, TFileAnalysisRecord& record) {
  TAnalysedFile opened;
  const int error = AnalyseBytesKeeping(bytes, password, opened);
  record = std::move(opened.Record);
  return error;
}

namespace {

int AnalyseWith(TDirectReader& reader, std::string_view bytes, std::u16string_view password,
                TFileAnalysisRecord& record, std::unique_ptr<TDirectFileInfo>* keep) {
  try {
    if (reader.State() != TDirectReader::kStateReadable) return 409;
    auto kept = std::make_unique<TDirectFileInfo>(reader);
    TDirectFileInfo& info = *kept;
    if (info.EncryptionState() == 2) return 404;
    if (info.EncryptionState() == 1 && !info.CheckPassword(password)) return 404;
    // The password is taken before any text is read, as strings in an encrypted PDF need its key.
    info.UsePassword(password);
    auto& items = record.Items;
    // Items with no value below stay empty, such as 0, 12, and 15 when there are no usage rights.
    for (auto& item : items) item.clear();
    items[kAnalysisFileSize] = std::to_string(bytes.size());
    static constexpr const char* kInfoKeys[] = {"Author",   "Title",   "Subject",
                                                "Keywords", "Creator", "Producer"};
    // The order of the keys must match items 2 to 7: i = 4 puts "Creator" in item 6.
    for (int i = 0; i < 6; ++i)
      items[static_cast<std::size_t>(kAnalysisAuthor + i)] = Utf16ToUtf8(info.InfoText(kInfoKeys[i]));
    items[kAnalysisVersion] = info.Version();
    items[kAnalysisPageCount] = std::to_string(info.PageCount());
    items[kAnalysisCreationDate] = Utf16ToUtf8(info.InfoText("CreationDate"));
    items[kAnalysisModDate] = Utf16ToUtf8(info.InfoText("ModDate"));
    items[kAnalysisPasswordKind] = info.PasswordKind();
    const bool rights = info.HasUsageRights();
    items[kAnalysisUsageRights] = rights ? "Yes" : "No";
    if (rights) items[kAnalysisUsageRightsName] = Utf16ToUtf8(info.UsageRightsName());
    for (int q = 0; q <= 13; ++q)
      items[static_cast<std::size_t>(AnalysisItemOfSecurityQuery(q))] =
          std::to_string(info.SecurityStatus(q));
    items[kAnalysisFormFieldCount] = std::to_string(info.ReadFormFieldCount());
    // Handed over last, so a throw above leaves the caller's info null.
    if (keep != nullptr) *keep = std::move(kept);
    return 0;
  } catch (...) {
    // A throw may leave the record half filled; as 401 it also sends the first pass on to the
    // scan.
    return 401;
  }
}

}  // namespace

int AnalyseFile(const std::string& path, std::u16string_view password, TFileAnalysisRecord& record) {
  if (!platform::FileExists(path)) return 401;
  TDirectInput input;
  if (!input.Open(path)) return 401;
  const int error = AnalyseBytes(input.Bytes(), password, record);
  if (error != 0) return error;
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  // Dots are resolved in the text alone, without following links: "/a/b/../c.pdf" becomes
  // "/a/c.pdf". If no absolute path can be made, the path stays as given.
  record.Items[kAnalysisFullPath] = ec ? path : full.lexically_normal().string();
  return 0;
}

int CopyPagesToBytes(const std::string& inputPath, std::u16string_view password,
                     std::u16string_view rangeList, std::string& output, const TDirectCopyOptions& options) {
  output.clear();
  TDirectInput input;
  if (!platform::FileExists(inputPath) || !input.Open(inputPath)) return 401;
  return DirectCopyPages(input.Bytes(), password, rangeList, output, options);
}

// The order matters: the input is opened and compared with the output before anything is deleted,
// so a missing input leaves an old output in place. An error in the copy itself comes after the
// deletion.
int CopyPagesToFileByName(const std::string& inputPath, std::u16string_view password,
                          std::u16string_view rangeList, const std::string& outputPath,
                          const TDirectCopyOptions& options) {
  TDirectInput input;
  if (!platform::FileExists(inputPath) || !input.Open(inputPath)) return 401;
  std::error_code ec;
  // The input is never changed: writing over it counts as an output that
  // cannot be deleted.
  if (std::filesystem::equivalent(inputPath, outputPath, ec) && !ec) return 402;
  // An output that does not exist yet may have set ec in the comparison, which is no failure here.
  ec.clear();
  // Looks at a link itself and not its target, so a dangling link counts as existing and removal
  // takes the link alone.
  const auto status = std::filesystem::symlink_status(outputPath, ec);
  if (!ec && std::filesystem::exists(status)) {
    if (std::filesystem::is_directory(status)) return 402;
    if (!std::filesystem::remove(outputPath, ec) || ec) return 402;
  }
  std::string bytes;
  const int error = DirectCopyPages(input.Bytes(), password, rangeList, bytes, options);
  if (error != 0) return error;
  try {
    platform::WriteFileAtomically(outputPath, bytes);
  } catch (...) {
    return 403;
  }
  return 0;
}

}  // namespace leafcutter::engine
