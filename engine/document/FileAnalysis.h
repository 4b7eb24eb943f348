// File analysis: the 44-text record of a file's key facts read through the
// direct-access reader, and the page copy by file name with its error codes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/document/DirectPageCopy.h"

namespace leafcutter::engine {

inline constexpr int kAnalysisItemCount = 44;

// Items of the record (the facade hands them out by these numbers).
inline constexpr int kAnalysisFullPath = 0;
inline constexpr int kAnalysisFileSize = 1;
inline constexpr int kAnalysisAuthor = 2;  // information entries 2..7
inline constexpr int kAnalysisVersion = 8;
inline constexpr int kAnalysisPageCount = 9;
inline constexpr int kAnalysisCreationDate = 10;
inline constexpr int kAnalysisModDate = 11;
inline constexpr int kAnalysisPasswordKind = 13;  // "None", "User" or "Owner"
inline constexpr int kAnalysisUsageRights = 14;   // "Yes" or "No"
inline constexpr int kAnalysisUsageRightsName = 15;
// Security status queries 0..10 land in items 20..30, queries 11..13 in
// items 41..43 (the form field count sits at 31 between them).
inline constexpr int kAnalysisEncryption = 20;      // query 0: "0" not encrypted
inline constexpr int kAnalysisAssembly = 29;        // query 9
inline constexpr int kAnalysisEncryptionKind = 30;  // query 10
inline constexpr int kAnalysisFormFieldCount = 31;
inline constexpr int kAnalysisIsOwnerPassword = 42;  // query 12
inline constexpr int kAnalysisRc4KeyBits = 43;       // query 13
// The item that holds the answer to security status query q (0..13).
constexpr int AnalysisItemOfSecurityQuery(int q) { return q <= 10 ? 20 + q : 30 + q; }

// One analysis: 44 UTF-8 texts (see the item table in the facade's header).
struct TFileAnalysisRecord {
  std::array<std::string, kAnalysisItemCount> Items;
};

// An analysis that keeps the direct-access reader and info it read the file
// with, so that pages can be copied from them without reading the file's
// cross-reference data again. Borrows the bytes it was made from. Not for
// two threads at once.
struct TAnalysedFile {
  TFileAnalysisRecord Record;
  std::unique_ptr<TDirectReader> Reader;
  std::unique_ptr<TDirectFileInfo> Info;  // has taken the password
  bool ScanOnly = false;                  // the reader's table came from a scan of the file
};

// Reads the file at path (UTF-8) and fills record. Returns 0, 401 (missing,
// unreadable or malformed), 409 (no header or cross-reference data) or 404
// (encrypted and the password is not accepted, or an encryption dictionary
// without /V).
int AnalyseFile(const std::string& path, std::u16string_view password, TFileAnalysisRecord& record);
// The same on bytes in memory; item 0 is left empty and item 1 is the size.
int AnalyseBytes(std::string_view bytes, std::u16string_view password, TFileAnalysisRecord& record);
// AnalyseBytes, keeping the reader and info of the reading that counted.
int AnalyseBytesKeeping(std::string_view bytes, std::u16string_view password, TAnalysedFile& opened);

// The page copy from a file (UTF-8 path) into bytes. Returns 0, 401 (input
// cannot be opened or read) or an error of DirectCopyPages.
int CopyPagesToBytes(const std::string& inputPath, std::u16string_view password,
                     std::u16string_view rangeList, std::string& output,
                     const TDirectCopyOptions& options = {});
// The page copy from a file into a file. An existing output is deleted first
// (402 when that fails or the name is a folder); the output is written to a
// temporary file beside it and renamed into place only on success (403 when
// writing fails), so a failed copy leaves no file under the output name.
int CopyPagesToFileByName(const std::string& inputPath, std::u16string_view password,
                          std::u16string_view rangeList, const std::string& outputPath,
                          const TDirectCopyOptions& options = {});

}  // namespace leafcutter::engine
