// The whole-file object table and the repair scan.
#include "engine/objects/XRefTable.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/XRefReader.h"

namespace leafcutter::engine {

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes looked at before the "o" of a candidate "obj" (the header must fit).
constexpr std::size_t kHeaderLookBack = 47;
// Bytes of a trailer dictionary the scan keeps.
constexpr std::size_t kScanTrailerBytes = 2048;

std::int64_t RunValue(std::string_view image, std::size_t from, std::size_t to) {
  if (to - from > 18) return -1;
  std::int64_t v = 0;
  for (std::size_t i = from; i < to; ++i) v = v * 10 + (image[i] - '0');
  return v;
}

// The dictionary text starting at "<<" in chunk: up to its matching ">>"
// (literal strings skipped), else up to the first ">>", else empty.
std::string_view CutDictionary(std::string_view chunk) {
  int depth = 0;
  std::size_t i = 0;
  while (i + 1 < chunk.size()) {
    if (chunk[i] == '(') {
      int nest = 0;
      for (; i < chunk.size(); ++i) {
        if (chunk[i] == '\\') {
          ++i;
          continue;
        }
        if (chunk[i] == '(') ++nest;
        if (chunk[i] == ')' && --nest == 0) break;
      }
      ++i;
      continue;
    }
    if (chunk[i] == '<' && chunk[i + 1] == '<') {
      ++depth;
      i += 2;
      continue;
    }
    if (chunk[i] == '>' && chunk[i + 1] == '>') {
      i += 2;
      if (--depth == 0) return chunk.substr(0, i);
      continue;
    }
    ++i;
  }
  std::size_t close = chunk.find(">>");
  if (close == std::string_view::npos) return {};
  return chunk.substr(0, close + 2);
}

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------
// TPDFRepairScan

void TPDFRepairScan::ScanFile(std::string_view image) {
  found_.clear();
  trailer_.clear();
  log_.clear();
  std::string lines;
  std::uint64_t oCount = 0;
  const std::size_t size = image.size();
  // One pass; every "o" costs at most the constant look-back.
  for (std::size_t p = image.find('o'); p != std::string_view::npos; p = image.find('o', p + 1)) {
    ++oCount;
    if (p + 2 >= size || image[p + 1] != 'b' || image[p + 2] != 'j') continue;
    if (found_.size() >= kMaxRepairHeaders) continue;
    const std::size_t floor = p > kHeaderLookBack ? p - kHeaderLookBack : 0;
    std::size_t j = p;  // j: one past the byte being looked at
    auto white = [&] {
      if (j <= floor || !IsWhite(image[j - 1])) return false;
      while (j > floor && IsWhite(image[j - 1])) --j;
      return true;
    };
    auto digits = [&](std::size_t& from, std::size_t& to) {
      to = j;
      while (j > floor && IsDigit(image[j - 1])) --j;
      from = j;
      return from < to;
    };
    std::size_t genFrom, genTo, numFrom, numTo;
    if (!white() || !digits(genFrom, genTo) || !white() || !digits(numFrom, numTo)) continue;
    if (j <= floor || !IsWhite(image[j - 1])) continue;
    const std::int64_t number = RunValue(image, numFrom, numTo);
    const std::int64_t generation = RunValue(image, genFrom, genTo);
    // Numbers no object table accepts are not objects of this file.
    if (number < 0 || number > kMaxObjectNumber || generation < 0 ||
        generation > std::numeric_limits<std::int32_t>::max())
      continue;
    found_.push_back({static_cast<std::int32_t>(number), static_cast<std::int32_t>(generation),
                      static_cast<std::int64_t>(numFrom)});
    lines += "Object (" + std::to_string(number) + " " + std::to_string(generation) + " obj) found at " +
             std::to_string(numFrom) + "\r\n";
  }

  const std::size_t word = image.rfind("trailer");
  if (word != std::string_view::npos) {
    const std::size_t open = image.find("<<", word);
    if (open != std::string_view::npos)
      trailer_ = std::string(CutDictionary(image.substr(open, kScanTrailerBytes)));
  }

  log_ = std::to_string(oCount) + " \"o\" characters in the file\r\n";
  log_ += lines;
  log_ += std::to_string(found_.size()) + " \"obj\" tokens in the file\r\n";
}

std::int32_t TPDFRepairScan::FoundNumber(std::size_t index) const {
  return index < found_.size() ? found_[index].Number : 0;
}
std::int32_t TPDFRepairScan::FoundGeneration(std::size_t index) const {
  return index < found_.size() ? found_[index].Generation : 0;
}
std::int64_t TPDFRepairScan::FoundOffset(std::size_t index) const {
  return index < found_.size() ? found_[index].Offset : 0;
}

// ---------------------------------------------------------------------------
// TPDFObjectLocator

namespace {

// Bytes on either side of a stated offset where its header is still taken
// as found there (line ends and blanks written before it).
constexpr std::int64_t kHeaderSlack = 6;

bool MatchNumber(std::string_view image, std::size_t& p, std::int64_t value) {
  const std::size_t from = p;
  while (p < image.size() && IsDigit(image[p])) ++p;
  return p > from && p - from <= 18 && RunValue(image, from, p) == value;
}

bool HeaderAt(std::string_view image, std::size_t p, std::int32_t number, std::int32_t generation) {
  if (p > 0 && IsDigit(image[p - 1])) return false;
  if (!MatchNumber(image, p, number)) return false;
  if (p >= image.size() || !IsWhite(image[p])) return false;
  while (p < image.size() && IsWhite(image[p])) ++p;
  if (!MatchNumber(image, p, generation)) return false;
  while (p < image.size() && IsWhite(image[p])) ++p;
  return image.compare(p, 3, "obj") == 0;
}

}  // namespace

bool TPDFObjectLocator::HeaderNear(std::int64_t offset, std::int32_t number, std::int32_t generation) const {
  const auto size = static_cast<std::int64_t>(image_.size());
  if (offset < 0 || offset >= size) return false;
  const std::int64_t from = std::max<std::int64_t>(0, offset - kHeaderSlack);
  const std::int64_t to = std::min(size - 1, offset + kHeaderSlack);
  for (std::int64_t p = from; p <= to; ++p)
    if (HeaderAt(image_, static_cast<std::size_t>(p), number, generation)) return true;
  return false;
}

std::int64_t TPDFObjectLocator::Locate(std::int32_t number, std::int32_t generation, std::int64_t offset) {
  if (HeaderNear(offset, number, generation)) return offset;
  if (!scanned_) {
    scan_.ScanFile(image_);
    scanned_ = true;
  }
  std::int64_t best = -1;
  for (std::size_t i = 0; i < scan_.FoundCount(); ++i) {
    if (scan_.FoundNumber(i) != number || scan_.FoundGeneration(i) != generation) continue;
    const std::int64_t at = scan_.FoundOffset(i);
    if (best < 0 || std::llabs(at - offset) < std::llabs(best - offset)) best = at;
  }
  return best;
}

// ---------------------------------------------------------------------------
// TPDFXRefTable

void TPDFXRefTable::Reset() {
  rows_.clear();
  sections_.clear();
  trailer_ = nullptr;
  repaired_ = false;
  relative_ = false;
  catalogFound_ = false;
  readOk_ = false;
  sawXRefStream_ = false;
  highest_ = 0;
  startXRef_ = 0;
  scanLog_.clear();
  moved_.clear();
}

namespace {

// Keys of a trailer that only describe cross-reference data.
constexpr const char* kSectionKeys[] = {"Prev",   "Type",   "W",           "Index",
                                        "Length", "Filter", "DecodeParms", "XRefStm"};
// In-use rows sampled to tell offsets counted from the file's start from
// offsets counted from a header that follows junk.
constexpr int kOffsetSamples = 8;

}  // namespace

void TPDFXRefTable::ReadSections(std::string_view image, std::int64_t base, std::int64_t startXRef,
                                 TPDFStructure& pool) {
  rows_.reserve(1000);
  std::unordered_set<std::int32_t> decided;
  TPDFXRefReader reader(image);
  reader.OnEntry = [&](std::int64_t number, std::int64_t generation, char kind, std::int64_t offset) {
    const auto n = static_cast<std::int32_t>(number);  // the reader keeps numbers in range
    highest_ = std::max(highest_, n);
    // A free entry hides nothing: an object a newer section marks free but
    // something still refers to is read from the older entry, as readers
    // that rebuild damaged files find it.
    if (kind != 'n' && kind != 'c') return;
    if (!decided.insert(n).second) return;  // a newer section already gave this number
    TPDFXRefRow row;
    row.ObjectNumber = n;
    if (kind == 'n') {
      row.Generation = ClampToInt32(generation);
      row.Offset = offset + base;
    } else {
      row.Compressed = true;
      row.StreamObjNum = ClampToInt32(offset);
      row.StreamIndex = ClampToInt32(generation);
    }
    rows_.push_back(row);
  };
  reader.OnTrailer = [&](const std::string& text) {
    auto* dict = As<TPDFDictionary>(pool.ParseText(text));
    if (dict == nullptr) return;
    for (const char* key : kSectionKeys) dict->DeleteItem(key);
    if (trailer_ == nullptr) {
      dict->SetModified(false);
      trailer_ = dict;
      return;
    }
    // An older trailer fills in what the newer ones lack.
    for (std::size_t i = 0; i < dict->Count(); ++i) {
      const TPDFPair pair = dict->Pair(static_cast<std::ptrdiff_t>(i));
      if (pair.Key != nullptr && trailer_->Lookup(pair.Key->Value(), false) == nullptr)
        trailer_->SetItem(pair.Key->Value(), pair.Value);
    }
    trailer_->SetModified(false);
  };
  reader.OnSectionStart = [&](std::int64_t offset) {
    // Offset 0 is no place for cross-reference data and cannot be told from
    // its own negation; it bounds nothing.
    if (offset > 0) {
      sections_.push_back(offset + base);
    } else if (offset < 0) {
      auto it = std::find(sections_.rbegin(), sections_.rend(), -offset + base);
      if (it != sections_.rend()) sections_.erase(std::next(it).base());
    }
  };
  readOk_ = reader.ReadSection(startXRef);
  sawXRefStream_ = reader.SawXRefStream();
  if (readOk_) startXRef_ = startXRef;
}

int TPDFXRefTable::HeaderHits(std::string_view image) const {
  std::vector<const TPDFXRefRow*> sample;
  for (const TPDFXRefRow& row : rows_)
    if (!row.Compressed && row.Offset > 0) sample.push_back(&row);
  const std::size_t count = std::min<std::size_t>(sample.size(), kOffsetSamples);
  std::partial_sort(
      sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(count), sample.end(),
      [](const TPDFXRefRow* a, const TPDFXRefRow* b) { return a->ObjectNumber < b->ObjectNumber; });
  int hits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const TPDFXRefRow& row = *sample[i];
    if (static_cast<std::uint64_t>(row.Offset) >= image.size()) continue;
    if (HeaderAt(image, static_cast<std::size_t>(row.Offset), row.ObjectNumber, row.Generation)) ++hits;
  }
  return hits;
}

void TPDFXRefTable::Build(std::string_view image, TPDFStructure& pool, bool scanOnly) {
  Reset();
  if (!scanOnly) {
    const std::int64_t start = FindStartXRef(image);
    ReadSections(image, 0, start, pool);
    const std::int64_t header = ReadHeaderInfo(image).MarkerOffset;
    if (header > 0) {
      // Junk before the header: the offsets may count from the header. The
      // reading whose offsets find more objects' headers stands.
      TPDFXRefTable fromHeader;
      fromHeader.ReadSections(image.substr(static_cast<std::size_t>(header)), header, start, pool);
      if (!fromHeader.rows_.empty() && fromHeader.HeaderHits(image) > HeaderHits(image)) {
        if (trailer_ != nullptr) trailer_->FreeTree();
        *this = std::move(fromHeader);
        relative_ = true;
      } else if (fromHeader.trailer_ != nullptr) {
        fromHeader.trailer_->FreeTree();
      }
    }

    // A table that numbers its entries from 1: the first row claims object 2,
    // /Size is one more than the row count and "1 0 obj" stands at its offset.
    if (!rows_.empty() && trailer_ != nullptr && rows_[0].ObjectNumber == 2 && !rows_[0].Compressed &&
        trailer_->GetInteger("Size", -1) == static_cast<std::int64_t>(rows_.size()) + 1 &&
        rows_[0].Offset >= 0 && static_cast<std::uint64_t>(rows_[0].Offset) < image.size() &&
        image.substr(static_cast<std::size_t>(rows_[0].Offset), 7) == "1 0 obj") {
      for (auto& row : rows_) --row.ObjectNumber;
      highest_ = std::max(highest_ - 1, 0);
    }
  }

  bool allAtZero = rows_.size() > 5;
  for (const auto& row : rows_)
    if (row.Compressed || row.Offset != 0) allAtZero = false;
  // A table whose entries are all unreadable gives no object at all: as
  // unusable as a failed read.
  if (scanOnly || !readOk_ || allAtZero || rows_.empty() || trailer_ == nullptr)
    Repair(image, pool);
  else
    LocateObjects(image);

  // Rows with a negative generation are no usable objects.
  std::erase_if(rows_, [](const TPDFXRefRow& row) { return row.Generation < 0; });
  ComputeRanges(image.size());
}

void TPDFXRefTable::LocateObjects(std::string_view image) {
  TPDFObjectLocator locator(image);
  for (TPDFXRefRow& row : rows_) {
    if (row.Compressed || row.Generation < 0) continue;
    if (locator.HeaderNear(row.Offset, row.ObjectNumber, row.Generation)) continue;
    const std::int64_t found = locator.Locate(row.ObjectNumber, row.Generation, row.Offset);
    if (found < 0) continue;
    moved_.push_back({row.ObjectNumber, row.Offset, found});
    row.Offset = found;
  }
  // Where the table was wrong about some object, it may leave others out
  // altogether: objects the scan found under numbers the table lacks join it.
  const TPDFRepairScan* scan = locator.Scan();
  if (scan == nullptr) return;
  std::unordered_set<std::int32_t> listed;
  for (const TPDFXRefRow& row : rows_) listed.insert(row.ObjectNumber);
  std::vector<TPDFXRefRow> added;
  for (std::size_t i = scan->FoundCount(); i-- > 0;) {  // the last header of a number is the newest
    const std::int32_t number = scan->FoundNumber(i);
    if (number <= 0 || !listed.insert(number).second) continue;
    TPDFXRefRow row;
    row.ObjectNumber = number;
    row.Generation = scan->FoundGeneration(i);
    row.Offset = scan->FoundOffset(i);
    highest_ = std::max(highest_, number);
    moved_.push_back({number, -1, row.Offset});
    added.push_back(row);
  }
  rows_.insert(rows_.end(), added.begin(), added.end());
}

namespace {

// The value of a plain row read from image into pool (nullptr when its
// header is not where the row says). An indirect /Length is read from the
// plain row of its number, one level deep.
TPDFObject* PlainRowValue(std::string_view image, const TPDFXRefRow& row, TPDFStructure& pool,
                          const std::unordered_map<std::int32_t, std::size_t>& plain,
                          const std::vector<TPDFXRefRow>& rows, bool resolveLength = true) {
  if (row.Compressed || row.Offset < 0 || static_cast<std::uint64_t>(row.Offset) >= image.size())
    return nullptr;
  const std::uint64_t end =
      std::min<std::uint64_t>(image.size(), static_cast<std::uint64_t>(row.Offset + row.Length));
  const std::function<TPDFObject*(std::int32_t)> length = [&](std::int32_t number) -> TPDFObject* {
    if (!resolveLength) return nullptr;
    auto it = plain.find(number);
    if (it == plain.end()) return nullptr;
    return PlainRowValue(image, rows[it->second], pool, plain, rows, false);
  };
  return ParseIndirectObject(image.substr(0, static_cast<std::size_t>(end)),
                             static_cast<std::size_t>(row.Offset), true, row.ObjectNumber, row.Generation,
                             pool, length)
      .Value;
}

bool HoldsCatalogName(std::string_view text) { return text.find("/Catalog") != std::string_view::npos; }

bool IsCatalog(TPDFObject* value) {
  auto* dict = As<TPDFDictionary>(value);
  return dict != nullptr && dict->TypeName() == "Catalog";
}

}  // namespace

void TPDFXRefTable::Repair(std::string_view image, TPDFStructure& pool) {
  TPDFRepairScan scan;
  scan.ScanFile(image);
  TPDFDictionary* readTrailer = trailer_;
  trailer_ = nullptr;
  rows_.clear();
  sections_.clear();
  moved_.clear();
  rows_.reserve(scan.FoundCount());
  // A later header of the same number is a newer version of the object (an
  // update appended to the file): only the last one of each number counts.
  std::unordered_map<std::int32_t, std::size_t> last;
  for (std::size_t i = 0; i < scan.FoundCount(); ++i) last[scan.FoundNumber(i)] = i;
  for (std::size_t i = 0; i < scan.FoundCount(); ++i) {
    if (last[scan.FoundNumber(i)] != i || scan.FoundNumber(i) <= 0) continue;
    TPDFXRefRow row;
    row.ObjectNumber = scan.FoundNumber(i);
    row.Generation = scan.FoundGeneration(i);
    row.Offset = scan.FoundOffset(i);
    highest_ = std::max(highest_, row.ObjectNumber);
    rows_.push_back(row);
  }
  scanLog_ = scan.ScanLog();
  repaired_ = true;
  ComputeRanges(image.size());

  // The trailer: the scan's, else the one the failed read gave (a file whose
  // only cross-reference data were streams has no "trailer" keyword).
  TPDFDictionary* trailer = nullptr;
  if (!scan.FoundTrailer().empty()) trailer = As<TPDFDictionary>(pool.ParseText(scan.FoundTrailer()));
  if (trailer == nullptr) {
    trailer = readTrailer;
  } else if (readTrailer != nullptr) {
    readTrailer->FreeTree();
  }
  std::int32_t rootNumber = -1;
  if (trailer != nullptr)
    if (auto* root = As<TPDFIndRef>(trailer->Lookup("Root", false))) rootNumber = root->RefObjectNumber();

  std::unordered_map<std::int32_t, std::size_t> plain;
  for (std::size_t i = 0; i < rows_.size(); ++i) plain[rows_[i].ObjectNumber] = i;

  // Members of the object streams found, where no plain object has their
  // number; a later stream in the file gives a number before an earlier one.
  // Each stream is read once, here, into a pool of its own.
  bool rootIsDictionary = false;
  std::vector<std::int32_t> catalogs;
  const std::size_t plainCount = rows_.size();
  std::unordered_set<std::int32_t> listed;
  for (const TPDFXRefRow& row : rows_) listed.insert(row.ObjectNumber);
  for (std::size_t i = plainCount; i-- > 0;) {
    const TPDFXRefRow container = rows_[i];
    const std::string_view text =
        image.substr(static_cast<std::size_t>(container.Offset), static_cast<std::size_t>(container.Length));
    if (text.find("/ObjStm") == std::string_view::npos) continue;
    TPDFStructure scratch;
    auto* stream = As<TPDFStream>(PlainRowValue(image, container, scratch, plain, rows_));
    const TPDFObjectStream* members = stream != nullptr ? ObjectStreamCache(*stream) : nullptr;
    if (members == nullptr || members->Offsets == nullptr) continue;
    const std::int64_t count =
        std::min<std::int64_t>(members->N, static_cast<std::int64_t>(members->Offsets->Count() / 2));
    for (std::int64_t k = 0; k < count; ++k) {
      auto* number = As<TPDFNumeric>(members->Offsets->Item(static_cast<std::ptrdiff_t>(2 * k)));
      if (number == nullptr) continue;
      const std::int64_t member = number->AsInteger();
      if (member <= 0 || member > kMaxObjectNumber) continue;
      const auto n = static_cast<std::int32_t>(member);
      if (!listed.insert(n).second) continue;
      TPDFXRefRow row;
      row.ObjectNumber = n;
      row.Compressed = true;
      row.StreamObjNum = container.ObjectNumber;
      row.StreamIndex = static_cast<std::int32_t>(k);
      highest_ = std::max(highest_, n);
      rows_.push_back(row);
      const std::string memberText = ObjectStreamMemberText(stream, n, 0, row.StreamIndex);
      if (n != rootNumber && !HoldsCatalogName(memberText)) continue;
      TPDFObject* value = ParseIndirectObject(memberText, 0, false, n, 0, scratch, {}).Value;
      if (n == rootNumber) rootIsDictionary = As<TPDFDictionary>(value) != nullptr;
      if (IsCatalog(value)) catalogs.push_back(n);
    }
  }

  // The catalog: /Root when it leads to a dictionary, else the catalog of
  // the highest number found.
  if (auto it = plain.find(rootNumber); it != plain.end()) {
    TPDFStructure scratch;
    rootIsDictionary =
        As<TPDFDictionary>(PlainRowValue(image, rows_[it->second], scratch, plain, rows_)) != nullptr;
  }
  if (!rootIsDictionary) {
    for (std::size_t i = 0; i < plainCount; ++i) {
      const TPDFXRefRow& row = rows_[i];
      if (!HoldsCatalogName(
              image.substr(static_cast<std::size_t>(row.Offset), static_cast<std::size_t>(row.Length))))
        continue;
      TPDFStructure scratch;
      if (IsCatalog(PlainRowValue(image, row, scratch, plain, rows_))) catalogs.push_back(row.ObjectNumber);
    }
    if (catalogs.empty()) return;  // no catalog: nothing to read the file by
    const std::int32_t catalog = *std::max_element(catalogs.begin(), catalogs.end());
    std::int32_t generation = 0;
    if (auto it = plain.find(catalog); it != plain.end()) generation = rows_[it->second].Generation;
    if (trailer == nullptr) trailer = pool.NewDictionary();
    trailer->SetItem("Root", pool.NewRef(catalog, generation));
    catalogFound_ = true;
  }
  for (const char* key : kSectionKeys) trailer->DeleteItem(key);
  trailer->SetModified(false);
  trailer_ = trailer;
}

void TPDFXRefTable::ComputeRanges(std::size_t imageSize) {
  std::vector<std::int64_t> bounds(sections_);
  for (const auto& row : rows_)
    if (!row.Compressed) bounds.push_back(row.Offset);
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  const auto size = static_cast<std::int64_t>(imageSize);
  for (auto& row : rows_) {
    row.Length = 0;
    if (row.Compressed || row.Offset < 0 || row.Offset >= size) continue;
    auto next = std::upper_bound(bounds.begin(), bounds.end(), row.Offset);
    row.Length = (next == bounds.end() ? size : std::min(*next, size)) - row.Offset;
  }
  // Objects in file order, those sharing an offset by number (compressed
  // rows, which have no file offset, first).
  std::stable_sort(rows_.begin(), rows_.end(), [](const TPDFXRefRow& a, const TPDFXRefRow& b) {
    const std::int64_t oa = a.Compressed ? -1 : a.Offset;
    const std::int64_t ob = b.Compressed ? -1 : b.Offset;
    if (oa != ob) return oa < ob;
    return a.ObjectNumber < b.ObjectNumber;
  });
}

}  // namespace leafcutter::engine
