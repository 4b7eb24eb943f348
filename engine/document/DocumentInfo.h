// Document information helpers: date normalisation and the current date
// stamp, text conversions, and the XMP metadata packet.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LocalClock.h"
#include "platform/Utf8Text.h"

namespace leafcutter::engine {

// "D:" + yyyymmddhhmmss + "Z" at UTC, else a sign and the offset as HH'mm'.
std::string FormatDateStamp(const platform::LocalTime& time);
// FormatDateStamp of the local clock now.
std::string CurrentDateStamp();
// Completes a PDF date to the 23-character form ("D:" added, missing fields
// from 0101000000-00'00'); nullopt when that does not give 23 characters.
std::optional<std::u16string> NormalizePdfDate(std::u16string date);
// A PDF date "D:..." as ISO 8601 for XMP; other values unchanged.
std::string XmpDateFromPdf(std::string_view value);

// UTF-16 <-> UTF-8 (the platform's conversions, named here for this header's users).
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

// One XMP packet as an XML document, with the last value given per property
// (so that repeating a value changes nothing).
class TPDFXmpHolder {
 public:
  TPDFXmpHolder();
  ~TPDFXmpHolder();
  // A new packet with dc:format and the empty standard properties.
  void MakeNew();
  // Parses Packet (UTF-8); a packet that does not parse starts a new one.
  void Load(std::string_view packet);
  // Sets prefix:name (prefix dc, xmp or pdf) to Value (UTF-8).
  void SetProperty(std::string_view prefix, std::string_view name, std::string_view value);
  // Text of the packet as written into /Metadata (UTF-8, with padding).
  std::string Serialize() const;
  const std::string& Creator() const { return creator_; }
  const std::string& Subject() const { return subject_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::map<std::string, std::string> last_;
  std::string creator_;
  std::string subject_;
};

}  // namespace leafcutter::engine
