// The direct-access reader: reads a PDF file's header, cross-reference data
// and trailers, then single objects by number when asked, without building a
// document. The file is mapped (or read once) and never parsed as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

// Objects the reader keeps parsed in its cache; the oldest goes first.
inline constexpr std::size_t kDirectObjectCacheSize = 100;
// Object streams one reader keeps decoded; beyond this the oldest is dropped
// (protects memory against files spreading objects over very many streams).
inline constexpr std::size_t kDirectObjectStreamCacheSize = 64;

// A file's bytes for reading: a read-only memory map (or, for an empty file
// or where mapping fails, one read into memory), or borrowed bytes.
class TDirectInput {
 public:
  TDirectInput() = default;
  // Borrows bytes that must outlive the input.
  explicit TDirectInput(std::string_view bytes) : view_(bytes) {}
  ~TDirectInput();
  TDirectInput(const TDirectInput&) = delete;
  TDirectInput& operator=(const TDirectInput&) = delete;

  // Opens path for reading; false when it cannot be opened or read.
  bool Open(const std::string& path);
  std::string_view Bytes() const { return view_; }

 private:
  void* map_ = nullptr;
  std::size_t mapSize_ = 0;
  std::string copy_;
  std::string_view view_;
};

// Reads a PDF in place. Construction reads the header and builds the object
// table (TPDFXRefTable, the one the full loader builds, with the same
// repair); State() then tells whether the file is usable. Borrows the bytes.
// Objects come back parsed into a given pool or, without one, into the
// reader's own pool through a small cache; the reader never decrypts (see
// the object-stream hook).
class TDirectReader {
 public:
  // State: 0 readable, 1 no header, 2 no usable cross-reference data or trailer.
  static constexpr int kStateReadable = 0;
  static constexpr int kStateNoHeader = 1;
  static constexpr int kStateNoXRef = 2;

  struct Entry {
    std::int64_t Offset = 0;      // n: file offset; c: object-stream number
    std::int32_t Generation = 0;  // n: generation; c: index in the stream
    char Kind = 0;                // 0 empty slot, 'n' or 'c'
    std::int64_t Length = 0;      // n: bytes up to the next known boundary
  };

  // With scanOnly the cross-reference data is not used at all: the table
  // comes from the repair scan (for a file whose data reads but leads to no
  // pages). Without it the scan is the fallback when the data is unusable.
  // A header found only beyond the first bytes starts the file there.
  explicit TDirectReader(std::string_view bytes, bool scanOnly = false);
  // The reader borrows its bytes: a temporary string would leave it dangling.
  explicit TDirectReader(std::string&&, bool = false) = delete;
  ~TDirectReader();
  TDirectReader(const TDirectReader&) = delete;
  TDirectReader& operator=(const TDirectReader&) = delete;

  int State() const { return state_; }
  const std::string& Version() const { return version_; }
  std::int64_t HeaderOffset() const { return headerOffset_; }
  bool RelativeOffsets() const { return relative_; }
  bool HasEncrypt() const { return hasEncrypt_; }
  bool SawXRefStream() const { return sawXRefStream_; }
  // The table was rebuilt by the repair scan.
  bool Repaired() const { return repaired_; }
  // Objects found by their headers away from where the table put them, or
  // left out by it.
  std::size_t MovedObjects() const { return moved_; }
  std::int64_t FileSize() const { return static_cast<std::int64_t>(bytes_.size()); }

  // Object n parsed (a stream when its text holds one, body still encoded).
  // With a pool the object is made there and belongs to it; without one it
  // comes from the cache and stays valid until kDirectObjectCacheSize other
  // objects have been read. nullptr when the object does not exist.
  TPDFObject* ReadObject(std::int32_t number, TPDFStructure* pool = nullptr);

  // The value of key in the trailer, or in the first older trailer holding
  // it: unresolved, resolved to a dictionary, or as the reference itself.
  TPDFObject* TrailerValue(std::string_view key) const;
  TPDFDictionary* TrailerDictionary(std::string_view key);
  TPDFIndRef* TrailerReference(std::string_view key) const;
  // The file's trailer (newest); nullptr when the state is not 0.
  TPDFDictionary* Trailer() const { return trailers_.empty() ? nullptr : trailers_.front(); }

  // The highest object number the table met (in use or not).
  std::int32_t HighestObjectNumber() const { return highest_; }
  bool IsInObjectStream(std::int32_t number) const;
  // The entry of object n (Kind 0 when unknown).
  Entry EntryOf(std::int32_t number) const;

  // Called with each object stream (and its object number) before it is
  // decoded; the security layer decrypts it here.
  std::function<void(TPDFStream&, std::int32_t)> OnObjectStream;

  // Resolves references of objects in pool through this reader (cached
  // objects). Used for the reader's pool and for callers' scratch pools.
  void AttachResolver(TPDFStructure& pool);
  TPDFStructure& Pool() { return pool_; }

 private:
  // Object n parsed into pool, as the full loader parses it: its header
  // where the table puts it, a stream delimited by the engine's rule.
  TPDFObject* ParseEntry(std::int32_t number, TPDFStructure& pool);
  TPDFStream* ObjectStream(std::int32_t number);

  std::string_view bytes_;
  std::string version_;
  std::int64_t headerOffset_ = 0;
  bool relative_ = false;
  bool hasEncrypt_ = false;
  bool sawXRefStream_ = false;
  bool repaired_ = false;
  std::size_t moved_ = 0;
  int state_ = kStateReadable;
  std::unordered_map<std::int32_t, Entry> entries_;
  std::int32_t highest_ = 0;
  std::vector<TPDFDictionary*> trailers_;
  TPDFStructure pool_;
  std::deque<std::pair<std::int32_t, TPDFObject*>> cache_;
  std::deque<std::pair<std::int32_t, TPDFObject*>> streamCache_;
  std::vector<std::int32_t> reading_;  // objects being read (cycle guard)
};

}  // namespace leafcutter::engine
