// Cross-reference reading: header check, startxref, classic tables,
// cross-reference streams, object-stream members.
#include "engine/objects/XRefReader.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

// Locates and reads the cross-reference data of a PDF image held in memory, and cuts single
// members out of object streams. FindStartXRef gives the offset to pass to ReadSection; ReadChain
// then loops over ReadOne, which picks ReadClassic or ReadStream by the keyword near the offset
// and gets the next offset back with Step::Follow. Entries and trailers leave through the event
// handlers as they are met, the starting section before the ones it links to, so handlers must be
// set before ReadSection is called. The offset sets and the section count are shared by nested
// chains. The object-stream functions do not use the reader; they keep their decoded data on the
// stream itself.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of decimal digits as a number; nullopt-like -1 when the run is empty
// or too long to be a 64-bit value.
std::int64_t DigitsValue(std::string_view digits) {
  // Eighteen nines stay below the 64-bit limit, so the loop cannot overflow. Leading zeros count
  // towards the 18.
  if (digits.empty() || digits.size() > 18) return -1;
  std::int64_t v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

// Whole-field conversion: optional blanks around an optional sign and digits;
// anything else is "not a number" and gives fallback.
std::int64_t FieldNumber(std::string_view text, std::int64_t fallback) {
  std::size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  text = text.substr(a, b - a);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  for (char c : text)
    if (!IsDigit(c)) return fallback;
  // An empty field or a lone sign passes the digit loop; DigitsValue then gives -1 and the caller
  // gets fallback. " -12 " gives -12.
  std::int64_t v = DigitsValue(text);
  if (v < 0) return fallback;
  return negative ? -v : v;
}

std::string VersionAfter(std::string_view image, std::size_t pos) {
  std::string version;
  for (std::size_t i = pos; i < image.size() && i < pos + 10; ++i) {
    char c = image[i];
    if (!IsDigit(c) && c != '.') break;
    version += c;
  }
  return version;
}

std::optional<std::int64_t> NumberOf(TPDFObject* value) {
  if (auto* n = As<TPDFNumeric>(value)) return n->AsInteger();
  return std::nullopt;
}

}  // namespace

TPDFHeaderInfo ReadHeaderInfo(std::string_view image) {
  TPDFHeaderInfo info;
  std::string_view head = image.substr(0, std::min(image.size(), kHeaderSearchBytes));
  std::size_t versionPos = std::string_view::npos;
  std::size_t marker = head.find("%PDF-");
  if (marker != std::string_view::npos) {
    info.MarkerOffset = static_cast<std::int64_t>(marker);
    versionPos = marker + 5;
  } else {
    std::size_t ps = head.find("%!PS-Adobe-");
    if (ps != std::string_view::npos) {
      std::string_view after = image.substr(ps + 11, 20);
      std::size_t pdf = after.find("PDF-");
      // 11 is the length of "%!PS-Adobe-" and 4 that of "PDF-". With "%!PS-Adobe-3.0 PDF-1.4" at
      // offset 0, pdf is 4 and the version starts at 19. MarkerOffset stays -1 on this path.
      if (pdf != std::string_view::npos) versionPos = ps + 11 + pdf + 4;
    }
  }
  if (versionPos == std::string_view::npos) return info;
  // Read from the whole image, not from head, so a marker at the very end of the search window
  // still gets its version.
  info.Version = VersionAfter(image, versionPos);
  // An empty version has no point and passes; "1.4.2" fails, but its text stays in Version.
  info.IsPdf = std::count(info.Version.begin(), info.Version.end(), '.') <= 1;
  return info;
}

bool ReadHeaderVersion(std::string_view image, std::string& version) {
  TPDFHeaderInfo info = ReadHeaderInfo(image);
  version = info.Version;
  return info.IsPdf;
}

std::size_t FindLateHeaderMarker(std::string_view image) {
  if (image.size() < 2) return std::string_view::npos;
  // Starting at 1 keeps the result above 0, so cutting the image there makes it shorter each time.
  return image.find("%PDF-", 1);
}

std::int64_t FindStartXRef(std::string_view image) {
  const std::size_t size = image.size();
  std::size_t endMark = std::string_view::npos;
  std::string_view tail = image.substr(size > 10 ? size - 10 : 0);
  std::size_t e = tail.find("%%E");
  // A file ending in "%%EO" yields a tail piece that differs from "%%EOF", so the shorter mark is
  // searched for. Otherwise the last full mark counts, however much follows it.
  if (e != std::string_view::npos && tail.substr(e, 5) != "%%EOF") {
    endMark = image.rfind("%%E");  // a truncated end mark
  } else {
    endMark = image.rfind("%%EOF");
  }
  if (endMark == std::string_view::npos) return 0;
  std::size_t start = image.substr(0, endMark).rfind("startxref");
  if (start == std::string_view::npos) return 0;
  std::string_view between = image.substr(start + 9, endMark - (start + 9));

  std::int64_t result = 0;
  bool any = false;
  std::size_t p = 0;
  while (p <= between.size()) {
    // The length is given because the set begins with a NUL, which would end a plain C string and
    // leave the set empty.
    std::size_t q = between.find_first_of(std::string_view("\0\r\n", 3), p);
    if (q == std::string_view::npos) q = between.size();
    std::string_view line = between.substr(p, q - p);
    // After the last line p becomes size + 1, which ends the loop.
    p = q + 1;
    if (line.empty()) continue;
    std::size_t comment = line.find('%');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    // A line that holds only a comment says nothing about the offset.
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    result = FieldNumber(line, 0);
    any = true;
  }
  return any ? result : 0;
}

// ---------------------------------------------------------------------------
// TPDFXRefReader

std::string_view TPDFXRefReader::Window(std::int64_t offset, std::int64_t count) const {
  // A negative offset is moved to 0 without shortening count, and substr cuts the view at the end
  // of the image. Callers must therefore expect fewer bytes than they asked for, or none.
  if (count <= 0) return {};
  if (offset < 0) offset = 0;
  if (static_cast<std::uint64_t>(offset) >= image_.size()) return {};
  return image_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

void TPDFXRefReader::Report(std::int64_t number, std::int64_t generation, char kind, std::int64_t offset) {
  // Numbers no table may hold are dropped here, once for every consumer.
  if (number < 0 || number > kMaxObjectNumber) return;
  // Calling an empty std::function throws, so a handler that was not set is skipped.
  if (OnEntry) OnEntry(number, generation, kind, offset);
}

bool TPDFXRefReader::ReadSection(std::int64_t offset) { return ReadChain(offset, 0); }

bool TPDFXRefReader::ReadChain(std::int64_t offset, int depth) {
  // The /Prev chain is walked in a loop (not by recursion) so that a long
  // chain cannot exhaust the stack; every offset is read at most once.
  std::vector<std::int64_t> chain;
  bool result = false;
  for (;;) {
    // active_ also holds the offsets of outer chains, so an /XRefStm that points back to its own
    // section stops here. For 900, 500, 900 the third pass finds 900 active, and both offsets end
    // up in failed_.
    if (active_.count(offset) != 0 || failed_.count(offset) != 0) break;  // a cycle ends it
    if (done_.count(offset) != 0) {
      result = true;  // read completely through another branch
      break;
    }
    // The limit covers the whole reader, nested chains included. Reaching it fails the chain, but
    // entries already reported are not taken back.
    if (sectionsRead_ >= kMaxXRefSections) break;
    ++sectionsRead_;
    active_.insert(offset);
    chain.push_back(offset);
    std::int64_t next = 0;
    Step step = ReadOne(offset, depth, next);
    if (step == Step::Done) {
      result = true;
      break;
    }
    if (step == Step::Fail) break;
    offset = next;
  }
  // Offsets leave active_ whatever the outcome. They enter done_ only together, because a section
  // counts as read only when everything behind it was read too.
  for (std::int64_t o : chain) {
    active_.erase(o);
    if (result) done_.insert(o);
  }
  // Reaching a failed chain again re-reads nothing.
  if (!result)
    for (std::int64_t o : chain) failed_.insert(o);
  return result;
}

TPDFXRefReader::Step TPDFXRefReader::ReadOne(std::int64_t offset, int depth, std::int64_t& next) {
  if (OnSectionStart) OnSectionStart(offset);
  // Starting 10 bytes early finds the keyword even when the offset points slightly past it: offset
  // 1000 looks at bytes 990 to 1029.
  std::int64_t from = offset < 10 ? 0 : offset - 10;
  std::string_view w = Window(from, 40);
  std::size_t xref = w.find("xref");
  std::size_t txref = w.find("txref");
  // The leading blank keeps "endobj" from matching.
  std::size_t obj = w.find(" obj");
  if (xref != std::string_view::npos && txref != std::string_view::npos && txref + 1 == xref)
    xref = std::string_view::npos;  // the tail of "startxref"
  Step step = Step::Fail;
  if (xref == std::string_view::npos && obj != std::string_view::npos) {
    // " obj" and "xref" are both 4 bytes long, so either reader starts just after its keyword.
    // With neither keyword in the window, step stays Fail.
    step = ReadStream(static_cast<std::size_t>(from) + obj + 4, next);
  } else if (xref != std::string_view::npos && (obj == std::string_view::npos || xref < obj)) {
    step = ReadClassic(static_cast<std::size_t>(from) + xref + 4, depth, next);
  }
  if (step == Step::Fail && OnSectionStart) OnSectionStart(-offset);
  return step;
}

TPDFXRefReader::Step TPDFXRefReader::ReadClassic(std::size_t pos, int depth, std::int64_t& next) {
  const std::size_t size = image_.size();
  for (;;) {
    std::string_view head = Window(static_cast<std::int64_t>(pos), 20);
    if (head.empty()) break;
    if (head.substr(0, 3).find('%') != std::string_view::npos ||
        head.find("trailer") != std::string_view::npos)
      break;
    std::size_t i = 0;
    while (i < head.size() && !IsDigit(head[i])) ++i;
    std::size_t a = i;
    while (i < head.size() && IsDigit(head[i])) ++i;
    // A missing or overlong number becomes -1 here and 0 for count; both end the subsection loop
    // and lead on to the trailer search.
    std::int64_t first = a == i ? -1 : DigitsValue(head.substr(a, i - a));
    while (i < head.size() && !IsDigit(head[i])) ++i;
    std::size_t b = i;
    while (i < head.size() && IsDigit(head[i])) ++i;
    std::int64_t count = b == i ? 0 : std::max<std::int64_t>(DigitsValue(head.substr(b, i - b)), 0);
    while (i < head.size() && !IsDigit(head[i])) ++i;
    // The scan stopped at the next digit, so pos lands on the first entry. For "0 6", a line feed
    // and "0000000000 65535 f", it moves by 4.
    pos += i;
    if (first < 0 || count <= 0) break;
    // Every entry takes at least 18 bytes: no subsection can list more
    // entries than the rest of the file holds.
    const std::int64_t room = static_cast<std::int64_t>((size - std::min(pos, size)) / 18 + 1);
    count = std::min(count, room);

    std::string_view firstEntry = Window(static_cast<std::int64_t>(pos), 18);
    // With "1 6" before "0000000000 65535 f", first drops to 0 and the second entry becomes object
    // 1. The min keeps substr from throwing when fewer than 11 bytes are left.
    if (first == 1 && FieldNumber(firstEntry.substr(0, 10), 0) == 0 &&
        FieldNumber(firstEntry.substr(std::min<std::size_t>(11, firstEntry.size()), 5), 0) == 65535)
      first = 0;  // the free head numbered as object 1

    std::size_t e = pos;
    // An exception thrown by the OnEntry handler also ends up here and fails the section.
    try {
      for (std::int64_t k = 0; k < count && e < size; ++k) {
        // Fixed columns: offset in 0 to 9, generation in 11 to 15, kind in 17. "0000000017 00000
        // n" gives offset 17, generation 0, kind 'n'. An entry cut off by the end of the image
        // gets generation 0 or a blank kind for what it lacks.
        std::string_view entry = image_.substr(e, 18);
        std::int64_t offset = FieldNumber(entry.substr(0, 10), 0);
        std::int64_t generation = entry.size() > 11 ? FieldNumber(entry.substr(11, 5), 0) : 0;
        char kind = entry.size() > 17 ? entry[17] : ' ';
        Report(first + k, generation, kind, offset);
        // Only the 18 bytes are fixed; the loop after them accepts line ends of one byte, two
        // bytes or more.
        e += 18;
        while (e < size && (image_[e] == '\n' || image_[e] == '\r' || image_[e] == ' ')) ++e;
      }
    } catch (...) {
      return Step::Fail;
    }
    pos = std::min(e, size);
  }

  std::size_t trailer = image_.find("trailer", std::min(pos, size));
  // Without the keyword pos is the image size, every window below is empty, and the section fails.
  pos = trailer == std::string_view::npos ? size : trailer;

  // The window grows from 2048 to 10240 bytes, so a small trailer costs little and a dictionary
  // not yet closed gets another try with more text.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    std::string_view text = Window(static_cast<std::int64_t>(pos), 2048 * attempt);
    std::size_t word = text.find("trailer");
    if (word == std::string_view::npos) continue;
    std::string_view rest = text.substr(word + 7);
    if (rest.find("<<") == std::string_view::npos || rest.find(">>") == std::string_view::npos) continue;
    TPDFStructure pool;
    auto* dict = As<TPDFDictionary>(pool.ParseText(rest));
    if (dict == nullptr) continue;
    // Passed on as text because pool lives only for this attempt. It goes out before any linked
    // section is read, so a consumer that keeps the first trailer, as TPDFXRefTable does, keeps
    // the newest.
    if (OnTrailer) OnTrailer(dict->Text());
    if (auto stm = NumberOf(dict->Lookup("XRefStm"))) {
      // The nested chain runs before /Prev is followed, so its entries reach the consumer ahead of
      // those of older sections. This is the only recursion in the reader, and depth bounds it.
      sawXRefStm_ = true;
      // The hidden section of a hybrid file; its result does not matter.
      if (depth < kMaxXRefStmNesting) ReadChain(*stm, depth + 1);
    }
    // Once a trailer parsed, a larger window would give the same trailer:
    // further attempts would only report it again.
    if (auto prev = NumberOf(dict->Lookup("Prev"))) {
      // Catches a section whose /Prev repeats the value that led to it, such as /Prev 500 in the
      // section at 500. Only classic sections update lastPrev_.
      if (*prev == lastPrev_) return Step::Fail;
      lastPrev_ = *prev;
      next = *prev;
      return Step::Follow;
    }
    return Step::Done;
  }
  return Step::Fail;
}

TPDFXRefReader::Step TPDFXRefReader::ReadStream(std::size_t pos, std::int64_t& next) {
  // Set before any check, so it tells that a stream was tried, not that it could be read.
  sawXRefStream_ = true;
  const std::size_t size = image_.size();
  if (pos >= size) return Step::Fail;
  // The dictionary is parsed from the rest of the file: the parse stops at its
  // end, so this reads each byte once however far the keywords are.
  std::string_view rest = image_.substr(pos);
  TPDFStructure pool;
  std::size_t consumed = 0;
  auto* dict = As<TPDFDictionary>(pool.ParseObject(rest, consumed));
  if (dict == nullptr || consumed == 0) return Step::Fail;
  auto* type = As<TPDFName>(dict->Lookup("Type"));
  if (type == nullptr || type->Value() != "XRef") return Step::Fail;
  auto sizeValue = NumberOf(dict->Lookup("Size"));
  // /Size is required even when /Index is present, although its value is used only without /Index.
  if (!sizeValue) return Step::Fail;

  std::vector<std::pair<std::int64_t, std::int64_t>> subsections;
  if (auto* index = As<TPDFArray>(dict->Lookup("Index"))) {
    // /Index [0 3 10 2] gives objects 0 to 2 and 10 to 11; a last number without a partner is
    // ignored.
    for (std::size_t i = 0; i + 1 < index->Count(); i += 2)
      subsections.emplace_back(NumberOf(index->Item(i)).value_or(0),
                               NumberOf(index->Item(i + 1)).value_or(0));
  } else {
    subsections.emplace_back(0, *sizeValue);
  }
  const std::int64_t prev = NumberOf(dict->Lookup("Prev")).value_or(0);

  auto* wArray = As<TPDFArray>(dict->Lookup("W"));
  if (wArray != nullptr && wArray->Count() >= 3) {
    std::int64_t w[3];
    for (int i = 0; i < 3; ++i)
      w[i] = std::clamp<std::int64_t>(NumberOf(wArray->Item(i)).value_or(0), 0, kMaxXRefFieldWidth);
    const std::int64_t entrySize = w[0] + w[1] + w[2];

    std::string body;
    // Starting at consumed skips any "stream" inside the dictionary.
    std::size_t keyword = rest.find("stream", consumed);
    auto length = NumberOf(dict->Lookup("Length"));
    if (keyword != std::string_view::npos && length && *length > 0) {
      std::size_t p = keyword + 6;
      while (p < rest.size() && (rest[p] == '\0' || rest[p] == '\t' || rest[p] == '\f' || rest[p] == ' '))
        ++p;
      // The data starts after CR, LF or CR LF. Without a line end body stays empty: no entries are
      // reported, but the trailer still is.
      bool eol = true;
      if (p < rest.size() && rest[p] == '\r') {
        ++p;
        if (p < rest.size() && rest[p] == '\n') ++p;
      } else if (p < rest.size() && rest[p] == '\n') {
        ++p;
      } else {
        eol = false;
      }
      if (eol)
        body.assign(rest.substr(p, static_cast<std::size_t>(std::min<std::int64_t>(*length, rest.size()))));
    }

    // Without any field width an entry carries no data; reporting entries
    // then would only let a tiny file claim millions of objects.
    if (!body.empty() && entrySize > 0) {
      TPDFStream* stream = pool.NewStreamWith(dict, body);
      const std::string data = stream->Decode();
      std::size_t cursor = 0;
      // Reads big-endian: bytes 01 F4 with width 2 give 500. It moves the shared cursor and checks
      // no bounds, so the fields must be read in order and only after the size check in the loop.
      auto field = [&](std::int64_t width) {
        std::uint32_t v = 0;  // widths above 4 keep the low 32 bits
        for (std::int64_t i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(data[cursor++]);
        return static_cast<std::int64_t>(v);
      };
      try {
        for (const auto& [first, count] : subsections) {
          if (count <= 0) continue;
          for (std::int64_t k = 0; k < count; ++k) {
            // The cursor moves by whole entries only after this check, so the subtraction cannot
            // wrap. It also ends a subsection that claims more entries than the data holds.
            if (data.size() - cursor < static_cast<std::size_t>(entrySize)) break;
            // A type field of width 0 means type 1 for every entry. With widths 1, 2, 1 the bytes
            // 01 01 F4 00 give an object in use at offset 500, generation 0.
            std::int64_t type = w[0] == 0 ? 1 : field(w[0]);
            std::int64_t f2 = field(w[1]);
            std::int64_t f3 = w[2] == 0 ? 0 : field(w[2]);
            // Numbers past the highest accepted one are dropped in Report.
            const std::int64_t number = first + k;
            // f3 goes into the generation slot and f2 into the offset slot. With widths 1, 2, 1
            // the bytes 02 00 0C 03 place the object in stream 12 at index 3.
            switch (type) {
              case 0:
                Report(number, f3, 'f', f2);
                break;
              case 1:
                Report(number, f3, 'n', f2);
                break;
              case 2:
                Report(number, f3, 'c', f2);
                break;
              default:
                // Still reported, because a consumer may need the number itself; TPDFXRefTable
                // raises its highest number before it looks at the kind.
                Report(number, 0, ' ', 0);
                break;
            }
          }
          // The break above leaves one subsection only; this one ends the rest once the data has
          // run out.
          if (data.size() - cursor < static_cast<std::size_t>(entrySize)) break;
        }
      } catch (...) {
        return Step::Fail;
      }
    }
  }

  if (OnTrailer) OnTrailer(dict->Text());
  if (prev < 1) return Step::Done;
  next = prev;
  return Step::Follow;
}

// ---------------------------------------------------------------------------
// Object streams

std::string NullObjectText(std::int32_t objectNumber, std::int32_t generation) {
  // Written as a complete indirect object, so a caller can parse a failed lookup like any other
  // member.
  return std::to_string(objectNumber) + " " + std::to_string(generation) + " obj\rnull\rendobj";
}

TPDFObjectStream* ObjectStreamCache(TPDFStream& stream, const std::function<void(TPDFStream&)>& prepare) {
  if (stream.Cache() != nullptr) return stream.Cache();
  TPDFDictionary* dict = stream.Dictionary();
  if (dict == nullptr || dict->TypeName() != "ObjStm") return nullptr;
  // Must come before Decode, which would otherwise work on bytes not yet decrypted. It runs after
  // the type check, so other streams are left alone.
  if (prepare) prepare(stream);
  auto cache = std::make_unique<TPDFObjectStream>();
  cache->Decoded = stream.Decode();
  cache->First = dict->GetInteger("First", 0);
  cache->N = dict->GetInteger("N", 0);
  // A negative First gives an empty header, and one past the data takes all of it, so the append
  // below stays in range.
  const std::size_t headerBytes = static_cast<std::size_t>(
      std::clamp<std::int64_t>(cache->First, 0, static_cast<std::int64_t>(cache->Decoded.size())));
  // The brackets turn the number pairs into one array: "7 0 9 15 " parses as four items, object 7
  // at 0 and object 9 at 15.
  std::string header = "[ ";
  header.append(cache->Decoded, 0, headerBytes);
  header += " ]";
  TPDFStructure& pool = stream.Pool();
  cache->Offsets = As<TPDFArray>(pool.ParseText(header));
  if (cache->Offsets == nullptr) cache->Offsets = pool.NewArray();
  stream.SetCache(std::move(cache));
  // The local pointer is empty after the move, so the result is taken from the stream.
  return stream.Cache();
}

std::string ObjectStreamMemberText(TPDFObject* container, std::int32_t objectNumber, std::int32_t generation,
                                   std::int32_t index, const std::function<void(TPDFStream&)>& prepare) {
  std::string nullText = NullObjectText(objectNumber, generation);
  auto* stream = As<TPDFStream>(container);
  if (stream == nullptr) return nullText;
  TPDFObjectStream* cache = ObjectStreamCache(*stream, prepare);
  if (cache == nullptr || cache->Offsets == nullptr) return nullText;
  const TPDFArray& offsets = *cache->Offsets;
  const std::int64_t n = cache->N;
  if (cache->First <= 0 || n <= 0 || index < 0 || index >= n) return nullText;
  // Requiring a pair for each of the n members keeps the reads at, at + 1 and at + 3 below inside
  // the array.
  if (static_cast<std::uint64_t>(n) > offsets.Count() / 2) return nullText;
  const std::size_t at = 2 * static_cast<std::size_t>(index);
  auto number = NumberOf(offsets.Item(static_cast<std::ptrdiff_t>(at)));
  auto offset = NumberOf(offsets.Item(static_cast<std::ptrdiff_t>(at + 1)));
  if (!number || *number != objectNumber || !offset || *offset < 0) return nullText;
  const std::int64_t dataSize = static_cast<std::int64_t>(cache->Decoded.size());
  // Offsets count from First. With header "7 0 9 15 " and First 9, index 0 covers bytes 9 to 23,
  // and index 1 runs from 24 to the end of the data.
  const std::int64_t start = cache->First + *offset;
  // A start equal to dataSize is accepted and gives a member with an empty body.
  if (start < 0 || start > dataSize) return nullText;
  std::int64_t end = dataSize;
  if (index < n - 1) {
    if (auto following = NumberOf(offsets.Item(static_cast<std::ptrdiff_t>(at + 3))))
      end = cache->First + *following;
  }
  // A next offset before this member (or past the data) cannot bound it.
  if (end < start || end > dataSize) end = dataSize;
  std::string text = std::to_string(objectNumber) + " " + std::to_string(generation) + " obj\r";
  text.append(cache->Decoded, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  return text;
}

}  // namespace leafcutter::engine
