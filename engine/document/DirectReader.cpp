// The direct-access reader.
#include "engine/document/DirectReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/XRefReader.h"
#include "engine/objects/XRefTable.h"

namespace leafcutter::engine {

// ---------------------------------------------------------------------------
// Input

TDirectInput::~TDirectInput() {
  // Only a mapping needs releasing; bytes read into copy_ free themselves, and borrowed bytes
  // belong to the caller.
  if (map_ != nullptr) ::munmap(map_, mapSize_);
}

// Tries a private read-only mapping first and falls back to reading the whole file into copy_. In
// both cases the descriptor is closed before returning, because neither the mapping nor the copy
// needs it afterwards.
bool TDirectInput::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of zero, so an empty file goes straight to the read loop, which ends
  // with an empty view and still returns true.
  if (size > 0) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      map_ = map;
      mapSize_ = size;
      view_ = std::string_view(static_cast<const char*>(map), size);
      ::close(fd);
      return true;
    }
  }
  // An empty file, or one that cannot be mapped (a pipe, some file systems):
  // read it once.
  copy_.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    copy_.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The view is taken only after the last append, since growing copy_ may move its buffer.
  view_ = copy_;
  return true;
}

// ---------------------------------------------------------------------------
// Reader: construction

TDirectReader::TDirectReader(std::string_view bytes, bool scanOnly) : bytes_(bytes) {
  // The pool's references resolve through ReadObject. Until entries_ is filled below, every lookup
  // there finds Kind 0 and yields nullptr.
  AttachResolver(pool_);
  TPDFHeaderInfo header = ReadHeaderInfo(bytes_);
  if (!header.IsPdf) {
    // No header in the first bytes: a later one starts the file, as the full
    // loader starts it there.
    const std::size_t late = FindLateHeaderMarker(bytes_);
    if (late != std::string_view::npos) {
      // Cutting the front off makes all later positions, and FileSize(), count from the late
      // header instead of from the start of the given bytes.
      bytes_ = bytes_.substr(late);
      header = ReadHeaderInfo(bytes_);
    }
  }
  if (!header.IsPdf) {
    state_ = kStateNoHeader;
    return;
  }
  version_ = header.Version;
  headerOffset_ = std::max<std::int64_t>(header.MarkerOffset, 0);

  // The table every road reads the file through, with its repair.
  TPDFXRefTable table;
  table.Build(bytes_, pool_, scanOnly);
  repaired_ = table.Repaired();
  relative_ = table.RelativeOffsets();
  sawXRefStream_ = table.SawXRefStream();
  moved_ = table.Moved().size();
  if (table.Trailer() == nullptr) {
    // Returning here leaves entries_ and trailers_ empty, so Trailer() gives nullptr and
    // ParseEntry refuses every number.
    state_ = kStateNoXRef;
    return;
  }
  trailers_.push_back(table.Trailer());
  // Kept by number: a few bytes claiming a high number cost one entry, not
  // a table up to that number.
  highest_ = std::max<std::int32_t>(table.HighestObjectNumber(), 0);
  entries_.reserve(table.Rows().size());
  for (const TPDFXRefRow& row : table.Rows()) {
    // Number 0 and numbers above the limit never get an entry, so reading them later gives
    // nullptr.
    if (row.ObjectNumber <= 0 || row.ObjectNumber > kMaxObjectNumber) continue;
    highest_ = std::max(highest_, row.ObjectNumber);
    // The fields change meaning with the kind: a row for member 3 of object stream 12 becomes {12,
    // 3, 'c', 0}, while a plain row keeps its file offset, generation and length. If a number
    // occurs in several rows, the last one stands.
    entries_[row.ObjectNumber] = row.Compressed ? Entry{row.StreamObjNum, row.StreamIndex, 'c', 0}
                                                : Entry{row.Offset, row.Generation, 'n', row.Length};
  }
  hasEncrypt_ = TrailerValue("Encrypt") != nullptr;
}

TDirectReader::~TDirectReader() = default;

// ---------------------------------------------------------------------------
// Objects

TDirectReader::Entry TDirectReader::EntryOf(std::int32_t number) const {
  // An unknown number gives a default Entry with Kind 0, which matches neither 'n' nor 'c', so
  // callers need no separate test for existence.
  auto it = entries_.find(number);
  return it == entries_.end() ? Entry{} : it->second;
}

bool TDirectReader::IsInObjectStream(std::int32_t number) const { return EntryOf(number).Kind == 'c'; }

TPDFObject* TDirectReader::ParseEntry(std::int32_t number, TPDFStructure& pool) {
  if (state_ != kStateReadable) return nullptr;
  const Entry entry = EntryOf(number);
  // Numbers the parser asks for go through ReadObject without a pool: they land in the reader's
  // cache even when the object itself goes to a caller's pool, and the cycle guard covers them.
  const std::function<TPDFObject*(std::int32_t)> length = [this](std::int32_t n) { return ReadObject(n); };
  if (entry.Kind == 'c') {
    // The member's text, read as the full loader reads it.
    if (entry.Offset < 0 || entry.Offset > kMaxObjectNumber || entry.Offset == number) return nullptr;
    // For a compressed entry, Offset is the number of the containing stream and Generation the
    // index within it. The test above has already turned away an object said to lie inside itself.
    TPDFStream* stream = ObjectStream(static_cast<std::int32_t>(entry.Offset));
    if (stream == nullptr) return nullptr;
    const std::string text = ObjectStreamMemberText(stream, number, 0, entry.Generation);
    // A member whose text is just the null object is reported like an object that does not exist.
    if (text == NullObjectText(number, 0)) return nullptr;
    return ParseIndirectObject(text, 0, false, number, 0, pool, length).Value;
  }
  // Offset 0 holds the header, never an object.
  if (entry.Kind != 'n' || entry.Offset <= 0) return nullptr;
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (entry.Offset >= size) return nullptr;
  // The known length keeps the parser from running past the next boundary. With offset 1000,
  // length 200 and a file of 5000 bytes, end is 1200; with length 0 it is 5000. The slice passed
  // on starts at byte 0, so entry.Offset remains a valid position in it.
  const std::int64_t end = entry.Length > 0 ? std::min(size, entry.Offset + entry.Length) : size;
  // A stream's body stays a view of the file's bytes, which outlive the reader
  // and what it reads.
  return ParseIndirectObject(bytes_.substr(0, static_cast<std::size_t>(end)),
                             static_cast<std::size_t>(entry.Offset), true, number, entry.Generation, pool,
                             length, false, /*borrowBody=*/true)
      .Value;
}

TPDFStream* TDirectReader::ObjectStream(std::int32_t number) {
  for (auto& [n, obj] : streamCache_)
    if (n == number) return As<TPDFStream>(obj);
  // An object stream held inside an object stream is not allowed.
  if (EntryOf(number).Kind != 'n') return nullptr;
  // Naming pool_ explicitly bypasses the object cache, so evictions there cannot free a stream
  // that streamCache_ still holds.
  auto* stream = As<TPDFStream>(ReadObject(number, &pool_));
  if (stream == nullptr) return nullptr;
  // Eviction follows insertion order; a hit does not move a stream back. The decoded offsets are
  // freed before the stream itself, because they are reached through it.
  if (streamCache_.size() >= kDirectObjectStreamCacheSize) {
    if (auto* old = As<TPDFStream>(streamCache_.front().second))
      if (old->Cache() != nullptr && old->Cache()->Offsets != nullptr) old->Cache()->Offsets->FreeTree();
    streamCache_.front().second->FreeTree();
    streamCache_.pop_front();
  }
  streamCache_.emplace_back(number, stream);
  // The hook is looked up when the stream is prepared, not when the reader is built, so it must be
  // set before the first compressed object is read.
  const std::function<void(TPDFStream&)> prepare = [this, number](TPDFStream& s) {
    if (OnObjectStream) OnObjectStream(s, number);
  };
  if (ObjectStreamCache(*stream, prepare) == nullptr) return nullptr;
  return stream;
}

// Without a pool the result is cached and owned by the reader; with one, the object is parsed anew
// on each call and the cache is neither searched nor filled with it.
TPDFObject* TDirectReader::ReadObject(std::int32_t number, TPDFStructure* pool) {
  if (pool == nullptr) {
    for (auto& [n, obj] : cache_)
      if (n == number) return obj;
  }
  // Reading an object may require others, so this can re-enter. If object 5 needs object 5 again
  // while it is being parsed, the inner call gets nullptr instead of recursing forever. The next
  // test bounds long chains of distinct objects.
  if (std::find(reading_.begin(), reading_.end(), number) != reading_.end()) return nullptr;
  if (reading_.size() >= static_cast<std::size_t>(kMaxIndirectLoadNesting)) return nullptr;
  reading_.push_back(number);
  TPDFObject* obj = nullptr;
  try {
    obj = ParseEntry(number, pool != nullptr ? *pool : pool_);
  } catch (...) {
    // Without this the number would stay on the list after an exception, and every later attempt
    // to parse it would return nullptr.
    reading_.pop_back();
    throw;
  }
  reading_.pop_back();
  if (obj == nullptr || pool != nullptr) return obj;
  if (cache_.size() >= kDirectObjectCacheSize) {
    // This frees the oldest object's tree, so a pointer obtained without a pool must not be kept
    // across many further reads. Nested reads count towards the limit too.
    cache_.front().second->FreeTree();
    cache_.pop_front();
  }
  cache_.emplace_back(number, obj);
  return obj;
}

// ---------------------------------------------------------------------------
// Trailers

TPDFObject* TDirectReader::TrailerValue(std::string_view key) const {
  for (TPDFDictionary* t : trailers_)
    if (TPDFObject* v = t->Lookup(key, false)) return v;
  return nullptr;
}

TPDFDictionary* TDirectReader::TrailerDictionary(std::string_view key) {
  TPDFObject* v = TrailerValue(key);
  // A referenced dictionary comes from the object cache and lives only as long as its place there;
  // a direct one is part of the trailer. Anything but a dictionary gives nullptr.
  if (auto* ref = As<TPDFIndRef>(v)) v = ReadObject(ref->RefObjectNumber());
  return As<TPDFDictionary>(v);
}

TPDFIndRef* TDirectReader::TrailerReference(std::string_view key) const {
  return As<TPDFIndRef>(TrailerValue(key));
}

void TDirectReader::AttachResolver(TPDFStructure& pool) {
  // The lambda holds this reader's address, so the pool must not resolve references after the
  // reader is gone. The generation in the reference is ignored; only the number counts.
  pool.OnResolveReference = [this](TPDFIndRef&, std::int32_t number, std::int32_t) -> TPDFObject* {
    return ReadObject(number);
  };
}

}  // namespace leafcutter::engine
