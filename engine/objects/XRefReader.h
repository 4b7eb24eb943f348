// Cross-reference data: the header check, locating "startxref", the reader of
// classic tables and cross-reference streams that reports entries and
// trailers through events, and the lookup of members of object streams.
// The table the full loader builds from these events lives in
// XRefTable.h together with the repair scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

// Bytes at the start of a file searched for the header marker.
inline constexpr std::size_t kHeaderSearchBytes = 1024;

// Result of the header check.
struct TPDFHeaderInfo {
  bool IsPdf = false;
  std::string Version;             // "1.4"; may be empty
  std::int64_t MarkerOffset = -1;  // position of "%PDF-" in the first 1024 bytes, -1 when absent
};

// Looks for "%PDF-" (else "%!PS-Adobe-" followed within 20 bytes by "PDF-")
// in the first 1024 bytes and reads the version after it (digits and points,
// at most 10 bytes, at most one point). IsPdf is false when no marker is
// found or the version holds two points or more.
TPDFHeaderInfo ReadHeaderInfo(std::string_view image);
// The same check as a yes/no answer with the version text.
bool ReadHeaderVersion(std::string_view image, std::string& version);
// Position of the first "%PDF-" after the first byte (anywhere in the image),
// or npos. Used by the loader to retry with the junk before it cut away.
std::size_t FindLateHeaderMarker(std::string_view image);

// The offset written after the last "startxref" before the last "%%EOF" (or
// a truncated "%%E" at the very end); 0 when either is missing.
std::int64_t FindStartXRef(std::string_view image);

// Reads the cross-reference sections of a file image (offsets absolute and
// 0-based) and reports what it finds; builds no table of its own. One reader
// serves one read; it borrows the image, which must outlive it.
class TPDFXRefReader {
 public:
  // (ObjectNumber, Generation, Kind, Offset). Kind is 'n' (in use), 'f'
  // (free), 'c' (compressed: Offset is the object stream's number and
  // Generation the index in it) or ' ' for an entry of an unknown type.
  using EntryEvent =
      std::function<void(std::int64_t objectNumber, std::int64_t generation, char kind, std::int64_t offset)>;
  // The text form of each trailer or cross-reference stream dictionary.
  using TrailerEvent = std::function<void(const std::string& trailerText)>;
  // Offset of each section before it is read; the negated offset when that
  // section fails.
  using SectionEvent = std::function<void(std::int64_t offset)>;

  explicit TPDFXRefReader(std::string_view image) : image_(image) {}

  EntryEvent OnEntry;
  TrailerEvent OnTrailer;
  SectionEvent OnSectionStart;

  // Reads the section at offset and, through /XRefStm and /Prev, every older
  // one. True when the chain was read to its end. Each section is read at
  // most once per reader: a chain that comes back to a section it is still
  // reading (a cycle) fails there; one that reaches a section already read
  // completely through another branch ends there successfully.
  bool ReadSection(std::int64_t offset);

  bool SawXRefStream() const { return sawXRefStream_; }
  bool SawXRefStm() const { return sawXRefStm_; }
  // Sections read so far (each counted once).
  std::size_t SectionCount() const { return sectionsRead_; }

 private:
  enum class Step { Fail, Done, Follow };
  bool ReadChain(std::int64_t offset, int depth);
  Step ReadOne(std::int64_t offset, int depth, std::int64_t& next);
  Step ReadClassic(std::size_t position, int depth, std::int64_t& next);
  Step ReadStream(std::size_t position, std::int64_t& next);
  std::string_view Window(std::int64_t offset, std::int64_t count) const;
  void Report(std::int64_t number, std::int64_t generation, char kind, std::int64_t offset);

  std::string_view image_;
  bool sawXRefStream_ = false;
  bool sawXRefStm_ = false;
  std::int64_t lastPrev_ = -1;
  std::size_t sectionsRead_ = 0;
  std::unordered_set<std::int64_t> done_;    // sections read to their end
  std::unordered_set<std::int64_t> active_;  // sections on the chain being read
  std::unordered_set<std::int64_t> failed_;  // sections whose chain failed
};

// The text of an unusable object-stream member: "n g obj" CR "null" CR "endobj".
std::string NullObjectText(std::int32_t objectNumber, std::int32_t generation);

// The decoded contents of an object stream (its /Type must be ObjStm),
// built on first use and attached to the stream (TPDFObjectStream; the
// offsets array belongs to the stream's pool). prepare, when given, is called
// with the stream before it is decoded (decryption of a stream not yet
// plain). Returns nullptr when the stream is not an object stream.
TPDFObjectStream* ObjectStreamCache(TPDFStream& stream, const std::function<void(TPDFStream&)>& prepare = {});

// "n g obj" CR followed by the bytes of member index of the object stream,
// when the stream's index names object n at that position; otherwise
// NullObjectText. container may be nullptr (gives the null text).
std::string ObjectStreamMemberText(TPDFObject* container, std::int32_t objectNumber, std::int32_t generation,
                                   std::int32_t index, const std::function<void(TPDFStream&)>& prepare = {});

}  // namespace leafcutter::engine
