// The direct-access reader.
#include "engine/document/CorvanePDFLibrarySmartReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/objects/CorvanePDFLibraryRebuild.h"
#include "engine/objects/CorvanePDFLibraryXRef.h"
#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

// ---------------------------------------------------------------------------
// Input

TSmartPDFInput::~TSmartPDFInput() {
  // Only a mapped file has anything to unmap. The fallback path in Open leaves map_ null and keeps
  // the bytes in copy_.
  if (map_ != nullptr) ::munmap(map_, mapSize_);
}

bool TSmartPDFInput::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // Directories, devices and pipes are refused here, because the size from fstat is taken as the
  // file's length below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // mmap rejects a length of zero, so an empty file goes to the read loop. That loop ends at once
  // and Open still succeeds with an empty view; it is the reader that then reports a missing
  // header.
  if (size > 0) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      // A mapping stays valid after its descriptor is closed, so just the address and the length
      // are kept for munmap.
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
  // The view points into copy_ or into the mapping, so it is valid no longer than this object, and
  // copy_ must not change while the view is in use.
  view_ = copy_;
  return true;
}

// ---------------------------------------------------------------------------
// Reader: construction

namespace {

bool IsPdfSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

}  // namespace

// The reader keeps a view of the bytes, so the caller must keep them alive. There are two ways to
// fill entries_: the cross-reference sections, or a scan for object headers. The scan is used when
// asked for, when startxref is unusable, or when the sections give no usable table. Failure shows
// in state_, not as an exception from here.
TSmartPDFReader::TSmartPDFReader(std::string_view bytes, bool scanOnly) : bytes_(bytes) {
  AttachResolver(pool_);
  ReadHeader();
  if (state_ != kStateReadable) return;
  if (scanOnly) {
    if (!RebuildFromScan()) state_ = kStateNoXRef;
    return;
  }
  const std::int64_t startxref = FindStartXRef(bytes_);
  // Unusable cross-reference data: the objects are found by scanning, as the
  // full loader repairs such files, so that both agree on the file.
  if (startxref <= 0) {
    if (!RebuildFromScan()) state_ = kStateNoXRef;
    return;
  }
  bool ok = ReadXRef(bytes_, startxref);
  // With 20 bytes of junk in front, an object written down at offset 100 may really stand at 100
  // or at 120. Both readings are made, and the one whose offsets hit more object headers is kept.
  // A tie keeps the absolute reading.
  if (headerOffset_ > 0) {
    // Junk before the header: offsets may count from the header. The
    // cross-reference reader tolerates a section start that is a little off,
    // so judge by where the objects' headers really are.
    const int absoluteHits = HeaderHits(0);
    {
      // ReadXRef appends to these three members and skips numbers already decided, so the first
      // reading must be moved aside before the second starts. The trailers of the losing reading
      // are freed below.
      std::vector<Entry> keptEntries;
      std::vector<std::int64_t> keptOffsets;
      std::vector<TPDFDictionary*> keptTrailers;
      keptEntries.swap(entries_);
      keptOffsets.swap(offsets_);
      keptTrailers.swap(trailers_);
      const bool okRelative = ReadXRef(bytes_.substr(static_cast<std::size_t>(headerOffset_)), startxref);
      const bool stored =
          std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.Kind != 0; });
      if (stored && HeaderHits(headerOffset_) > absoluteHits) {
        relative_ = true;
        ok = okRelative;
        for (TPDFDictionary* t : keptTrailers) t->FreeTree();
      } else {
        for (TPDFDictionary* t : trailers_) t->FreeTree();
        entries_.swap(keptEntries);
        offsets_.swap(keptOffsets);
        trailers_.swap(keptTrailers);
      }
    }
  }
  // This must run before LocateEntries, which compares slot numbers with the numbers in the
  // objects' headers. A table shifted by one would make its offsets look wrong.
  FixNumberingFromOne();
  std::sort(offsets_.begin(), offsets_.end());
  offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
  const bool inUse = std::any_of(entries_.begin(), entries_.end(),
                                 [](const Entry& e) { return e.Kind == 'n' || e.Kind == 'c'; });
  // A table with nothing but free entries, or without a trailer, can lead to no object, so it
  // counts as unusable just like a failed read.
  if (!ok || trailers_.empty() || !inUse) {
    if (!RebuildFromScan()) state_ = kStateNoXRef;
    return;
  }
  LocateEntries();
  hasEncrypt_ = TrailerValue("Encrypt") != nullptr;
}

void TSmartPDFReader::LocateEntries() {
  // The same search the full loader's table makes: an object whose offset
  // is wrong (or missing) is found by its header, and objects the table
  // leaves out join it once the file had to be scanned for one.
  TPDFObjectLocator locator(bytes_);
  // Entry offsets stay as the file states them, while the locator and offsets_ work with positions
  // in bytes_. The base converts between the two and is zero unless the offsets count from the
  // header.
  const std::int64_t base = relative_ ? headerOffset_ : 0;
  std::unordered_set<std::int64_t> stale;  // wrong offsets, which bound nothing
  for (std::size_t n = 0; n < entries_.size(); ++n) {
    Entry& e = entries_[n];
    if (e.Kind != 'n') continue;
    const auto number = static_cast<std::int32_t>(n);
    if (e.Offset > 0 && locator.HeaderNear(e.Offset + base, number, e.Generation)) continue;
    const std::int64_t found = locator.Locate(number, e.Generation, e.Offset + base);
    if (found <= base) continue;
    // The wrong position is still in offsets_, where it would cut short the text of whatever
    // object it falls into. It is removed further down, once it is known whether another entry
    // really starts there.
    if (e.Offset > 0) stale.insert(e.Offset + base);
    e.Offset = found - base;
    offsets_.push_back(found);
    ++moved_;
  }
  if (const TKDRRawAnalyser* scan = locator.Scan()) {
    // Going backwards lets the last header of a number win: if object 7 was found at 300 and again
    // at 900, the one at 900 fills the slot and the one at 300 is skipped. Entries marked free
    // also have a Kind, so a deleted object is not brought back.
    for (std::size_t i = scan->FoundCount(); i-- > 0;) {
      const std::int32_t number = scan->FoundNumber(i);
      const std::int64_t found = scan->FoundOffset(i);
      if (number <= 0 || found <= base) continue;
      const auto slot = static_cast<std::size_t>(number);
      if (entries_.size() <= slot) entries_.resize(slot + 1);
      if (entries_[slot].Kind != 0) continue;
      entries_[slot] = Entry{found - base, std::clamp(scan->FoundGeneration(i), 0, 65535), 'n'};
      offsets_.push_back(found);
      ++moved_;
    }
  }
  if (!stale.empty()) {
    std::unordered_set<std::int64_t> used;
    for (const Entry& e : entries_)
      if (e.Kind == 'n' && e.Offset > 0) used.insert(e.Offset + base);
    std::erase_if(offsets_, [&](std::int64_t at) { return used.count(at) == 0 && stale.count(at) > 0; });
  }
  // ObjectText finds an object's end by binary search in offsets_, so the list must be sorted
  // again after the additions above.
  std::sort(offsets_.begin(), offsets_.end());
  offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
}

// Throws away what the cross-reference data gave and builds entries_, offsets_ and one trailer
// from the headers found in the bytes. It returns false when neither the scanned trailer nor a
// search for a catalog supplies a /Root.
bool TSmartPDFReader::RebuildFromScan() {
  cache_.clear();
  streamCache_.clear();
  for (TPDFDictionary* t : trailers_) t->FreeTree();
  trailers_.clear();
  entries_.clear();
  offsets_.clear();
  // The scan reports positions in bytes_, so no header offset may be added to them any more.
  relative_ = false;
  repaired_ = true;
  TKDRRawAnalyser scan;
  scan.ScanFile(bytes_);
  for (std::size_t i = 0; i < scan.FoundCount(); ++i) {
    const std::int32_t number = scan.FoundNumber(i);
    const std::int64_t offset = scan.FoundOffset(i);
    // The upper limit keeps a huge number in damaged data from growing entries_ to match. Offset 0
    // is dropped because ObjectText treats it as leading nowhere.
    if (number < 0 || number > kMaxObjectNumber || offset <= 0) continue;
    offsets_.push_back(offset);
    const auto slot = static_cast<std::size_t>(number);
    if (entries_.size() <= slot) entries_.resize(slot + 1);
    // A later header of the same number is a newer version (an update).
    entries_[slot] = Entry{offset, std::clamp(scan.FoundGeneration(i), 0, 65535), 'n'};
  }
  // The loop below already reads objects through ObjectText, which needs offsets_ sorted.
  std::sort(offsets_.begin(), offsets_.end());
  offsets_.erase(std::unique(offsets_.begin(), offsets_.end()), offsets_.end());
  // Members of the object streams found, where no plain object has their number.
  const std::size_t plainCount = entries_.size();
  // The count is fixed beforehand because members add slots while the loop runs.
  for (std::size_t n = 0; n < plainCount; ++n) {
    if (entries_[n].Kind != 'n') continue;
    const std::optional<std::string> text = ObjectText(static_cast<std::int32_t>(n));
    // A text search is cheap and spares parsing the objects that cannot be object streams. A
    // chance match does no harm, since ObjectStream and its cache are still checked.
    if (!text || text->find("/ObjStm") == std::string::npos) continue;
    auto* stream = ObjectStream(static_cast<std::int32_t>(n));
    const TPDFObjectStream* members = stream != nullptr ? stream->Cache() : nullptr;
    if (members == nullptr || members->Offsets == nullptr) continue;
    for (std::int64_t k = 0; k < members->N; ++k) {
      // Offsets holds pairs of object number and position, so the number of member k is item 2k.
      // For a 'c' entry, Offset is the container's number and Generation the index inside it: the
      // third member of stream 20 becomes {20, 2, 'c'}.
      auto* number = As<TPDFNumeric>(members->Offsets->Item(static_cast<std::ptrdiff_t>(2 * k)));
      if (number == nullptr) continue;
      const std::int64_t member = number->AsInteger();
      if (member <= 0 || member > kMaxObjectNumber) continue;
      const auto slot = static_cast<std::size_t>(member);
      if (entries_.size() <= slot) entries_.resize(slot + 1);
      if (entries_[slot].Kind == 0)
        entries_[slot] = Entry{static_cast<std::int64_t>(n), static_cast<std::int32_t>(k), 'c'};
    }
  }
  TPDFDictionary* trailer = nullptr;
  if (!scan.FoundTrailer().empty()) trailer = As<TPDFDictionary>(pool_.ParseText(scan.FoundTrailer()));
  if (trailer == nullptr) trailer = pool_.NewDictionary();
  // The /Root must really lead to a dictionary, since a trailer found by scanning may name an
  // object that was lost.
  if (As<TPDFDictionary>(ReadObjectFor(trailer->Lookup("Root", false))) == nullptr) {
    // No usable trailer (a file whose data were streams only): the catalog
    // is the last dictionary of type Catalog found.
    for (std::size_t n = entries_.size(); n-- > 1;) {
      // The search runs from the highest object number down to 1, so with several catalogs the one
      // with the highest number is taken.
      auto* dict = As<TPDFDictionary>(ReadObject(static_cast<std::int32_t>(n)));
      if (dict != nullptr && dict->TypeName() == "Catalog") {
        trailer->SetItem("Root", pool_.NewRef(static_cast<std::int32_t>(n), entries_[n].Generation));
        break;
      }
    }
  }
  if (trailer->Lookup("Root", false) == nullptr) {
    trailer->FreeTree();
    return false;
  }
  // TrailerValue looks in trailers_, so the trailer must be added before /Encrypt is asked for.
  trailers_.push_back(trailer);
  hasEncrypt_ = TrailerValue("Encrypt") != nullptr;
  return true;
}

// Follows one reference through the shared cache. A direct value, or null, comes back as it is.
TPDFObject* TSmartPDFReader::ReadObjectFor(TPDFObject* value) {
  if (auto* ref = As<TPDFIndRef>(value)) return ReadObject(ref->RefObjectNumber());
  return value;
}

TSmartPDFReader::~TSmartPDFReader() = default;

void TSmartPDFReader::ReadHeader() {
  const std::string_view head = bytes_.substr(0, std::min(bytes_.size(), kHeaderSearchBytes));
  const std::size_t pdf = head.find("%PDF-");
  // A PostScript-style header is accepted too, but only "%PDF-" sets headerOffset_. Without it the
  // offset stays 0 and the second reading of the cross-reference data is not tried.
  const std::size_t ps = head.find("%!PS-Adobe-");
  if (pdf == std::string_view::npos && ps == std::string_view::npos) {
    state_ = kStateNoHeader;
    return;
  }
  headerOffset_ = pdf == std::string_view::npos ? 0 : static_cast<std::int64_t>(pdf);
  // The version: digits and points after "%PDF-", or after "PDF-" close
  // behind a PostScript-style header.
  std::size_t at = std::string_view::npos;
  if (pdf != std::string_view::npos) {
    at = pdf + 5;
  } else {
    // For "%!PS-Adobe-3.0 PDF-1.4" at position 0, the search starts at 11 and finds "PDF-" 4
    // characters later, so the version is read from 11 + 4 + 4 = 19 and becomes "1.4".
    const std::size_t p = head.substr(ps + 11, 20).find("PDF-");
    if (p != std::string_view::npos) at = ps + 11 + p + 4;
  }
  if (at != std::string_view::npos) {
    while (at < head.size() && version_.size() < 10 &&
           ((head[at] >= '0' && head[at] <= '9') || head[at] == '.'))
      version_ += head[at++];
  }
}

// Adds the sections reachable from startxref to entries_, offsets_ and trailers_ through the
// reader's callbacks. It clears nothing, so the caller decides what was there before.
bool TSmartPDFReader::ReadXRef(std::string_view image, std::int64_t startxref) {
  const auto fileSize = static_cast<std::int64_t>(image.size());
  // A view that does not start where bytes_ starts is the one cut at the header. With a header at
  // 20, an entry for offset 100 keeps 100 in entries_ but puts 120 into offsets_, which always
  // holds positions in bytes_.
  const std::int64_t base = image.data() == bytes_.data() ? 0 : headerOffset_;
  TPDFXRefReader reader(image);
  reader.OnTrailer = [&](const std::string& text) {
    if (auto* dict = As<TPDFDictionary>(pool_.ParseText(text))) {
      trailers_.push_back(dict);
    } else if (auto* stream = As<TPDFStream>(pool_.ParseText(text))) {
      trailers_.push_back(stream->Dictionary());
    }
  };
  reader.OnSectionStart = [&](std::int64_t offset) {
    // Sections bound the text of the object before them.
    if (offset > 0) offsets_.push_back(offset + base);
  };
  reader.OnEntry = [&](std::int64_t number, std::int64_t generation, char kind, std::int64_t offset) {
    if (number < 0 || number > kMaxObjectNumber) return;
    if (kind != 'n' && kind != 'c' && kind != 'f') return;
    if (kind == 'n') {
      if (offset < 0 || offset >= fileSize) offset = 0;  // beyond the end: nowhere
      if (offset > 0) offsets_.push_back(offset + base);
    }
    const auto slot = static_cast<std::size_t>(number);
    if (entries_.size() <= slot) entries_.resize(slot + 1);
    // A free entry counts as a decision as well: an object deleted by an update stays deleted
    // although an older section still lists it.
    Entry& e = entries_[slot];
    if (e.Kind != 0) return;  // a newer section already decided this number
    e.Kind = kind;
    e.Offset = offset;
    e.Generation = static_cast<std::int32_t>(std::clamp<std::int64_t>(generation, 0, 65535));
  };
  const bool ok = reader.ReadSection(startxref);
  if (reader.SawXRefStream()) sawXRefStream_ = true;
  return ok;
}

// Counts how many of the first kSmartOffsetSamples in-use entries point at their own number once
// base is added. The sample limit keeps the cost flat for large files.
int TSmartPDFReader::HeaderHits(std::int64_t base) const {
  int hits = 0;
  int tried = 0;
  for (std::size_t n = 0; n < entries_.size() && tried < kSmartOffsetSamples; ++n) {
    const Entry& e = entries_[n];
    if (e.Kind != 'n' || e.Offset <= 0) continue;
    ++tried;
    const std::int64_t at = e.Offset + base;
    if (at >= static_cast<std::int64_t>(bytes_.size())) continue;
    // The blank ends the number, so that object 1 does not match at the header "12 0 obj".
    const std::string expected = std::to_string(n) + " ";
    if (bytes_.substr(static_cast<std::size_t>(at), expected.size()) == expected) ++hits;
  }
  return hits;
}

// Repairs a table whose numbering starts one too high. The head of the free list, with generation
// 65535, then sits in slot 1 and slot 2 points at "1 0 obj". Dropping the empty slot 0 moves
// object 1 into slot 1. If any of these signs is missing, the table is left alone.
void TSmartPDFReader::FixNumberingFromOne() {
  if (entries_.size() < 3) return;
  const Entry& e0 = entries_[0];
  const Entry& e1 = entries_[1];
  const Entry& e2 = entries_[2];
  if (e0.Offset != 0 || e0.Generation != 0 || e1.Offset != 0 || e1.Generation != 65535) return;
  if (e2.Kind != 'n') return;
  const std::int64_t at = e2.Offset + (relative_ ? headerOffset_ : 0);
  if (at < 0 || static_cast<std::size_t>(at) >= bytes_.size()) return;
  if (bytes_.substr(static_cast<std::size_t>(at), 7) != "1 0 obj") return;
  entries_.erase(entries_.begin());
}

// ---------------------------------------------------------------------------
// Objects

TSmartPDFReader::Entry TSmartPDFReader::EntryOf(std::int32_t number) const {
  // A number outside the table gives a default entry, whose Kind of 0 callers treat as no such
  // object.
  if (number < 0 || static_cast<std::size_t>(number) >= entries_.size()) return {};
  return entries_[static_cast<std::size_t>(number)];
}

bool TSmartPDFReader::IsInObjectStream(std::int32_t number) const { return EntryOf(number).Kind == 'c'; }

// Returns what follows "obj" in the header, up to the next known offset or the end of the bytes.
// It can therefore include "endobj" and other trailing text, and Parse has to find the real end
// itself.
std::optional<std::string> TSmartPDFReader::ObjectText(std::int32_t number) {
  if (state_ != kStateReadable) return std::nullopt;
  const Entry entry = EntryOf(number);
  if (entry.Kind == 'c') return MemberText(entry, number);
  // Offset 0 holds the header, never an object: such entries (and those that
  // pointed beyond the file) lead nowhere.
  if (entry.Kind != 'n' || entry.Offset <= 0) return std::nullopt;
  const std::int64_t start = entry.Offset + (relative_ ? headerOffset_ : 0);
  if (start >= static_cast<std::int64_t>(bytes_.size())) return std::nullopt;
  // upper_bound finds the first offset greater than start, so the object's own offset does not end
  // its text at once.
  auto next = std::upper_bound(offsets_.begin(), offsets_.end(), start);
  const std::int64_t end = next == offsets_.end() ? static_cast<std::int64_t>(bytes_.size()) : *next;
  std::string_view text =
      bytes_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  // Given "endobj 7 0 obj <<", the first "obj" is at 3 and belongs to "endobj". Six characters are
  // dropped and the search finds the "obj" of the header of object 7.
  std::size_t obj = text.find("obj");
  if (obj != std::string_view::npos && obj >= 3 && text.substr(obj - 3, 6) == "endobj") {
    // The offset points inside the object before: skip its end.
    text.remove_prefix(obj + 3);
    obj = text.find("obj");
  }
  if (obj == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(obj + 3));
}

std::optional<std::string> TSmartPDFReader::MemberText(const Entry& entry, std::int32_t number) {
  // The offset holds the container's number here, and the range check makes the narrowing below
  // lossless.
  if (entry.Offset < 0 || entry.Offset > kMaxObjectNumber) return std::nullopt;
  const auto container = static_cast<std::int32_t>(entry.Offset);
  if (container == number) return std::nullopt;
  TPDFStream* stream = ObjectStream(container);
  if (stream == nullptr) return std::nullopt;
  // The entry's generation is the member's index in the container. The text comes back with an
  // object header, which is cut off below so that the result has the same form as that of a plain
  // object. A null member is reported as absent.
  const std::string text = ObjectStreamMemberText(stream, number, 0, entry.Generation);
  if (text == NullObjectText(number, 0)) return std::nullopt;
  const std::size_t obj = text.find(" obj\r");
  if (obj == std::string::npos) return std::nullopt;
  return text.substr(obj + 4);
}

TPDFStream* TSmartPDFReader::ObjectStream(std::int32_t number) {
  for (auto& [n, obj] : streamCache_)
    if (n == number) return As<TPDFStream>(obj);
  // An object stream held inside an object stream is not allowed.
  if (EntryOf(number).Kind != 'n') return nullptr;
  // Passing a pool explicitly bypasses cache_. The stream then has one owner, streamCache_, and is
  // not freed a second time when the object cache drops its oldest entry.
  auto* stream = As<TPDFStream>(ReadObject(number, &pool_));
  if (stream == nullptr) return nullptr;
  if (streamCache_.size() >= kSmartObjectStreamCacheSize) {
    // The parsed Offsets array is freed on its own, before the stream it belongs to. Pointers to a
    // stream handed out earlier end here.
    if (auto* old = As<TPDFStream>(streamCache_.front().second))
      if (old->Cache() != nullptr && old->Cache()->Offsets != nullptr) old->Cache()->Offsets->FreeTree();
    streamCache_.front().second->FreeTree();
    streamCache_.pop_front();
  }
  streamCache_.emplace_back(number, stream);
  // ReadObject does not decrypt, so this hook gives the owner of the keys its chance to work on
  // the container. TDirectFileInfo uses it for that.
  const std::function<void(TPDFStream&)> prepare = [this, number](TPDFStream& s) {
    if (OnObjectStream) OnObjectStream(s, number);
  };
  if (ObjectStreamCache(*stream, prepare) == nullptr) return nullptr;
  return stream;
}

// Without a pool the object comes from the shared cache: the reader owns it, and it may be freed
// once enough other objects have been read. With a pool the caller gets a fresh copy, which is not
// cached and is the caller's to free.
TPDFObject* TSmartPDFReader::ReadObject(std::int32_t number, TPDFStructure* pool) {
  if (pool == nullptr) {
    for (auto& [n, obj] : cache_)
      if (n == number) return obj;
  }
  // Parse may call back here for /Length. If stream 5 has /Length 5 0 R, the inner read finds 5 in
  // reading_ and returns null, and the body is then bounded by "endstream" instead of recursing
  // without end.
  if (std::find(reading_.begin(), reading_.end(), number) != reading_.end()) return nullptr;
  if (reading_.size() >= static_cast<std::size_t>(kMaxIndirectLoadNesting)) return nullptr;
  reading_.push_back(number);
  TPDFObject* obj = nullptr;
  try {
    if (std::optional<std::string> text = ObjectText(number))
      obj = Parse(*text, pool != nullptr ? *pool : pool_);
  } catch (...) {
    // If the number stayed in the list after an exception, later reads of this object would return
    // null as if it were still being read.
    reading_.pop_back();
    throw;
  }
  reading_.pop_back();
  if (obj == nullptr || pool != nullptr) return obj;
  if (cache_.size() >= kSmartObjectCacheSize) {
    cache_.front().second->FreeTree();
    cache_.pop_front();
  }
  cache_.emplace_back(number, obj);
  return obj;
}

// Parses one value and, when a dictionary is followed by "stream" and a line end, joins it with
// its body into a stream. Where the keyword or the line end is missing, the plain dictionary is
// returned.
TPDFObject* TSmartPDFReader::Parse(std::string_view text, TPDFStructure& pool) {
  std::size_t consumed = 0;
  TPDFObject* value = pool.ParseObject(text, consumed);
  auto* dict = As<TPDFDictionary>(value);
  if (dict == nullptr || consumed == 0) return value;
  std::size_t keyword = text.find("stream", consumed);
  if (keyword == std::string_view::npos) return value;
  // Only blanks may stand between the dictionary and "stream".
  for (std::size_t i = consumed; i < keyword; ++i)
    if (!IsPdfSpace(text[i])) return value;
  std::size_t p = keyword + 6;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\f' || text[p] == '\0')) ++p;
  if (p < text.size() && text[p] == '\r') {
    ++p;
    if (p < text.size() && text[p] == '\n') ++p;
  } else if (p < text.size() && text[p] == '\n') {
    ++p;
  } else {
    return value;
  }
  const std::size_t data = p;
  TPDFObject* lengthObj = dict->Lookup("Length", false);
  // The length is read through the shared cache even when the stream itself goes into a caller's
  // pool.
  if (auto* ref = As<TPDFIndRef>(lengthObj)) lengthObj = ReadObject(ref->RefObjectNumber());
  const auto* lengthNum = As<TPDFNumeric>(lengthObj);
  std::size_t end;
  if (lengthNum == nullptr) {
    // No usable /Length (missing, or a reference that cannot be read, such as
    // one into the object stream it measures): the body ends at "endstream".
    const std::size_t last = text.find("endstream", data);
    if (last == std::string_view::npos) return value;
    end = last;
    while (end > data &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\f' || text[end - 1] == '\0'))
      --end;
    // At most one line end is taken off, as it belongs to "endstream": a body ending in "\r\n"
    // loses both characters, while one ending in "\n\n" keeps the first.
    if (end > data && text[end - 1] == '\n') --end;
    if (end > data && text[end - 1] == '\r') --end;
  } else if (!std::isfinite(lengthNum->Value()) || lengthNum->Value() < 0) {
    return value;
  } else if (lengthNum->Value() > static_cast<double>(text.size() - data)) {
    // /Length runs past the object: end at the last "endstream" near its end.
    const std::size_t tailFrom =
        text.size() > kSmartStreamTailBytes ? text.size() - kSmartStreamTailBytes : 0;
    const std::size_t last = text.rfind("endstream");
    end = (last != std::string_view::npos && last >= tailFrom && last >= data) ? last : text.size();
  } else {
    // With data at 40 and /Length 10 the body should end at 50. After blanks and one line end,
    // "endstream" must follow; if it does not, the body is extended to the next "endstream", or
    // stays at 50 when there is none.
    end = data + static_cast<std::size_t>(RoundHalfEven(lengthNum->Value()));
    if (end > text.size()) end = text.size();
    std::size_t q = end;
    while (q < text.size() && (text[q] == ' ' || text[q] == '\t' || text[q] == '\f' || text[q] == '\0')) ++q;
    if (q < text.size() && text[q] == '\r') ++q;
    if (q < text.size() && text[q] == '\n') ++q;
    if (text.compare(q, 9, "endstream") != 0) {
      // A /Length too short: the data runs on to "endstream".
      const std::size_t later = text.find("endstream", end);
      if (later != std::string_view::npos) end = later;
    }
  }
  TPDFObject* oldLength = dict->Lookup("Length", false);
  TPDFStream* stream = pool.NewStreamWith(dict, text.substr(data, end - data));
  if (oldLength != nullptr && oldLength->Kind() != TPDFObjectKind::Numeric) pool.Release(oldLength);
  return stream;
}

// ---------------------------------------------------------------------------
// Trailers

TPDFObject* TSmartPDFReader::TrailerValue(std::string_view key) const {
  // The first trailer that has the key wins. The value is returned unresolved, so it may be a
  // reference.
  for (TPDFDictionary* t : trailers_)
    if (TPDFObject* v = t->Lookup(key, false)) return v;
  return nullptr;
}

TPDFDictionary* TSmartPDFReader::TrailerDictionary(std::string_view key) {
  TPDFObject* v = TrailerValue(key);
  if (auto* ref = As<TPDFIndRef>(v)) v = ReadObject(ref->RefObjectNumber());
  return As<TPDFDictionary>(v);
}

// Gives null for a direct value as well as for a missing key.
TPDFIndRef* TSmartPDFReader::TrailerReference(std::string_view key) const {
  return As<TPDFIndRef>(TrailerValue(key));
}

// The pool's resolver captures this reader, so it must not resolve references after the reader is
// gone. Resolved objects come from the shared cache and have its limited lifetime.
void TSmartPDFReader::AttachResolver(TPDFStructure& pool) {
  pool.OnResolveReference = [this](TPDFIndRef&, std::int32_t number, std::int32_t) -> TPDFObject* {
    return ReadObject(number);
  };
}

}  // namespace leafcutter::engine
