// Saving a document: a full rewrite of every object reachable from the
// trailer, with a classic cross-reference table, or (for files that used
// them, or of version 1.5 and later) with object streams and a
// cross-reference stream.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "engine/document/Document.h"
#include "engine/document/DocumentInfo.h"
#include "engine/document/DocumentLimits.h"
#include "engine/document/RemovedPageLeftovers.h"
#include "engine/objects/Flate.h"
#include "platform/FileSystem.h"

namespace leafcutter::engine {

namespace {

struct TSaveEntry {
  std::uint64_t Offset = 0;     // type 1: file offset; type 2: object-stream number
  std::int32_t Generation = 0;  // type 1: generation; type 2: index in the stream
  std::uint8_t Type = 0;        // 0 free, 1 plain object, 2 in an object stream
};

// What the save compresses itself (object streams, the cross-reference
// stream, streams stored without a filter) is packed as tightly as zlib can:
// the data is small next to what the file holds already compressed.
constexpr int kSaveCompressionLevel = 9;

// An object bound for an object stream.
struct TPackable {
  std::string Kind;
  std::int32_t Number = 0;  // the number in the document
  TPDFIndObj* Obj = nullptr;
};

// What sorts objects of a kind together: the start of the object's text
// without digits and white space (dictionary keys, type names).
std::string MemberKind(std::string_view text) {
  constexpr std::size_t kKindChars = 40;
  std::string kind;
  for (std::size_t i = 0; i < text.size() && kind.size() < kKindChars; ++i) {
    const char c = text[i];
    if ((c >= '0' && c <= '9') || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    kind += c;
  }
  return kind;
}

// Big-endian field of a cross-reference stream row.
void PutField(std::string& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

int BytesFor(std::uint64_t value) {
  int width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

bool VersionBelow15(const std::string& version) {
  int major = 0, minor = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) < 1) return true;
  return major < 1 || (major == 1 && minor < 5);
}

// Streams stored without any filter are written Flate-compressed when that
// makes them smaller; the data they decode to stays the same. Metadata stays
// readable as it is (a convention of archiving formats).
void CompressIfSmaller(TPDFStream& stream) {
  TPDFDictionary* dict = stream.Dictionary();
  if (dict == nullptr || stream.RawData().size() < kCompressStreamsFrom) return;
  if (dict->Lookup("Filter") != nullptr || dict->Lookup("DecodeParms") != nullptr) return;
  if (dict->TypeName() == "Metadata") return;
  std::string packed = DeflateData(stream.RawData(), kSaveCompressionLevel);
  if (packed.empty() || packed.size() >= stream.RawData().size()) return;
  stream.TakeRawData(std::move(packed));
  dict->SetItem("Filter", stream.Pool().NewName("FlateDecode"));
}

bool IsPdfWhiteSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The bytes of an ASCII85 body only when it is strictly well formed (the
// alphabet, "z" between groups, white space, no group above 2^32 - 1, no
// lone final character, the end marker and nothing but white space after
// it), so that every reader decodes it alike; otherwise nothing.
std::optional<std::string> StrictASCII85(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 5 * 4 + 4);
  std::uint64_t group = 0;
  int count = 0;
  std::size_t i = 0;
  for (; i < data.size(); ++i) {
    const char c = data[i];
    if (IsPdfWhiteSpace(c)) continue;
    if (c == '~') break;
    if (c == 'z' && count == 0) {
      out.append(4, '\0');
      continue;
    }
    if (c < '!' || c > 'u') return std::nullopt;
    group = group * 85 + static_cast<std::uint64_t>(c - '!');
    if (++count == 5) {
      if (group > 0xFFFFFFFFull) return std::nullopt;
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((group >> shift) & 0xFF);
      group = 0;
      count = 0;
    }
  }
  if (i + 1 >= data.size() || data[i + 1] != '>' || count == 1) return std::nullopt;
  for (std::size_t k = i + 2; k < data.size(); ++k)
    if (!IsPdfWhiteSpace(data[k])) return std::nullopt;
  if (count > 0) {
    for (int k = count; k < 5; ++k) group = group * 85 + 84;
    if (group > 0xFFFFFFFFull) return std::nullopt;
    for (int k = 0; k < count - 1; ++k) out += static_cast<char>((group >> (24 - 8 * k)) & 0xFF);
  }
  return out;
}

// The bytes of an ASCIIHex body only when it is strictly well formed (hex
// digits in pairs, white space, the end marker and nothing but white space
// after it); otherwise nothing.
std::optional<std::string> StrictASCIIHex(std::string_view data) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(data.size() / 2);
  int high = -1;
  std::size_t i = 0;
  for (; i < data.size() && data[i] != '>'; ++i) {
    if (IsPdfWhiteSpace(data[i])) continue;
    const int d = digit(data[i]);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out += static_cast<char>(high * 16 + d);
      high = -1;
    }
  }
  if (i == data.size() || high >= 0) return std::nullopt;
  for (std::size_t k = i + 1; k < data.size(); ++k)
    if (!IsPdfWhiteSpace(data[k])) return std::nullopt;
  return out;
}

// A stream whose first filters are ASCII85 or ASCIIHex (text forms that
// only spell binary data out at 5/4 or twice its size) is written with those
// layers decoded: the filters after them, and so the data they decode to,
// stay the same. Layers that are not strictly well formed stay.
void StripTextFilters(TPDFStream& stream) {
  TPDFDictionary* dict = stream.Dictionary();
  if (dict == nullptr || dict->TypeName() == "Metadata") return;
  TPDFObject* filter = dict->Lookup("Filter");
  TPDFObject* parms = dict->Lookup("DecodeParms");
  if (filter == nullptr) return;
  auto isText = [](const TPDFObject* name) -> int {
    if (name == nullptr || name->Kind() != TPDFObjectKind::Name) return 0;
    const std::string& v = static_cast<const TPDFName*>(name)->Value();
    if (v == "ASCII85Decode" || v == "A85") return 85;
    if (v == "ASCIIHexDecode" || v == "AHx") return 16;
    return 0;
  };
  auto decode = [&](int kind) {
    return kind == 85 ? StrictASCII85(stream.RawData()) : StrictASCIIHex(stream.RawData());
  };
  if (filter->Kind() == TPDFObjectKind::Name) {
    const int kind = isText(filter);
    if (kind == 0 || (parms != nullptr && parms->Kind() != TPDFObjectKind::Null)) return;
    std::optional<std::string> bytes = decode(kind);
    if (!bytes) return;
    stream.TakeRawData(std::move(*bytes));
    dict->RemoveItem("Filter");
    dict->RemoveItem("DecodeParms");
    return;
  }
  if (filter->Kind() != TPDFObjectKind::Array) return;
  auto* filters = static_cast<TPDFArray*>(filter);
  auto* parmsArray =
      parms != nullptr && parms->Kind() == TPDFObjectKind::Array ? static_cast<TPDFArray*>(parms) : nullptr;
  if (parms != nullptr && parms->Kind() != TPDFObjectKind::Null && parmsArray == nullptr) return;
  bool changed = false;
  while (filters->Count() > 0) {
    const int kind = isText(filters->Item(0));
    if (kind == 0) break;
    if (parmsArray != nullptr && parmsArray->Count() > 0) {
      const TPDFObject* first = parmsArray->Item(0);
      if (first != nullptr && first->Kind() != TPDFObjectKind::Null) break;
    }
    std::optional<std::string> bytes = decode(kind);
    if (!bytes) break;
    stream.TakeRawData(std::move(*bytes));
    filters->Delete(0);
    if (parmsArray != nullptr && parmsArray->Count() > 0) parmsArray->Delete(0);
    changed = true;
  }
  if (!changed) return;
  if (filters->Count() == 0) {
    dict->RemoveItem("Filter");
    dict->RemoveItem("DecodeParms");
  } else if (parmsArray != nullptr) {
    bool allNull = true;
    for (std::size_t i = 0; i < parmsArray->Count(); ++i) {
      const TPDFObject* item = parmsArray->Item(static_cast<std::ptrdiff_t>(i));
      if (item != nullptr && item->Kind() != TPDFObjectKind::Null) allNull = false;
    }
    if (allNull) dict->RemoveItem("DecodeParms");
  }
}

// The rows of a cross-reference stream with fields of 1, w2 and w3 bytes;
// with pngUp each row starts with the PNG Up tag and holds the difference to
// the row above.
std::string XRefStreamRows(const std::vector<TSaveEntry>& entries, int w2, int w3, bool pngUp = true) {
  const std::size_t width = static_cast<std::size_t>(1 + w2 + w3);
  std::string rows, row, above(width, '\0');
  rows.reserve(entries.size() * (width + 1));
  for (const TSaveEntry& e : entries) {
    row.clear();
    PutField(row, e.Type, 1);
    PutField(row, e.Offset, w2);
    PutField(row, e.Type != 0 ? static_cast<std::uint64_t>(e.Generation) : 0, w3);
    if (!pngUp) {
      rows += row;
      continue;
    }
    rows += '\x02';
    for (std::size_t i = 0; i < width; ++i)
      rows += static_cast<char>(static_cast<unsigned char>(row[i]) - static_cast<unsigned char>(above[i]));
    above = row;
  }
  return rows;
}

}  // namespace

std::vector<bool> TPDFDocument::ReachableObjects() {
  std::int32_t highest = 0;
  for (const auto& obj : table_) highest = std::max(highest, obj->ObjectNumber);
  std::vector<bool> reached(static_cast<std::size_t>(highest) + 1, false);
  std::vector<TPDFObject*> stack{trailer_};
  // Direct values are visited once per walk even when shared.
  std::unordered_set<const TPDFObject*> seen;
  while (!stack.empty()) {
    TPDFObject* value = stack.back();
    stack.pop_back();
    if (value == nullptr || !seen.insert(value).second) continue;
    switch (value->Kind()) {
      case TPDFObjectKind::IndRef: {
        const std::int32_t number = static_cast<TPDFIndRef*>(value)->RefObjectNumber();
        if (number <= 0 || number > highest || reached[static_cast<std::size_t>(number)]) break;
        TPDFIndObj* obj = FindObject(number);
        if (obj == nullptr) break;
        reached[static_cast<std::size_t>(number)] = true;
        stack.push_back(obj->GetValue());
        break;
      }
      default:
        AppendHeldValues(value, stack);
        break;
    }
  }
  return reached;
}

bool TPDFDocument::SaveToStream(std::ostream& out) {
  try {
    // Without an encryption hook an encrypted document would be written in
    // the clear under its /Encrypt dictionary: refuse instead.
    if (encrypted_ && (!hooks_.EncryptObject || !hooks_.DecryptObject)) return false;
    // Nothing of a page taken out of the tree is written.
    RemovePageLeftovers(*this);
    if (xmp_ && !encrypted_) StoreMetadata();
    const int working = pageTree_->WorkingPageNumber();

    const bool packed = usedObjectStreams_ || !VersionBelow15(Version);
    std::uint64_t position = 0;
    auto write = [&](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      position += bytes.size();
    };
    write("%PDF-" + (packed && VersionBelow15(Version) ? std::string("1.5") : Version) + "\n");
    write("%\xE2\xE3\xCF\xD3\n");

    trailer_->RemoveItem("XRefStm");
    // Only what the trailer leads to is written: deleted pages, purged
    // resources and the streams of the loaded file's own structure go.
    const std::vector<bool> reached = ReachableObjects();

    // What is written, in order: the objects that stand alone (streams, and
    // everything when there are no object streams) in table order, then the
    // members of object streams. Objects of a kind (fonts, pages, outline
    // items...) are packed side by side: their texts repeat each other, which
    // compresses far better than the order of their numbers. They are
    // numbered 1, 2, ... in that order (generation 0): no free rows, short
    // references, and cross-reference rows that differ little from the one
    // above.
    std::vector<TPDFIndObj*> alone;
    std::vector<TPackable> packable;
    std::string text;
    for (auto& obj : table_) {
      const std::int32_t number = obj->ObjectNumber;
      if (number <= 0 || number >= static_cast<std::int32_t>(reached.size()) ||
          !reached[static_cast<std::size_t>(number)])
        continue;
      // Of several entries with one number only the one lookups find is
      // written, so that the saved table leads readers to the same object.
      if (FindObject(number) != obj.get()) continue;
      TPDFObject* value = obj->GetValue();
      const bool isStream = value != nullptr && value->Kind() == TPDFObjectKind::Stream;
      if (packed && !isStream && number != encryptObjectNumber_) {
        if (value != nullptr)
          value->WriteCompactText(text);
        else
          text = "null";
        packable.push_back({MemberKind(text), number, obj.get()});
        continue;
      }
      alone.push_back(obj.get());
    }
    std::stable_sort(packable.begin(), packable.end(),
                     [](const TPackable& a, const TPackable& b) { return a.Kind < b.Kind; });
    std::vector<std::int32_t> renumber(reached.size(), 0);
    std::int32_t highest = 0;
    // The encryption dictionary keeps its number: the security handler knows
    // it by that number as the one object it never encrypts.
    const std::int32_t keptNumber = encrypted_ ? std::max(0, encryptObjectNumber_) : 0;
    auto nextNumber = [&] {
      if (++highest == keptNumber) ++highest;
      return highest;
    };
    for (TPDFIndObj* obj : alone)
      renumber[static_cast<std::size_t>(obj->ObjectNumber)] =
          keptNumber > 0 && obj->ObjectNumber == keptNumber ? keptNumber : nextNumber();
    for (const TPackable& p : packable) renumber[static_cast<std::size_t>(p.Number)] = nextNumber();
    std::vector<TSaveEntry> entries(static_cast<std::size_t>(std::max(highest, keptNumber)) + 1);
    entries[0].Generation = 65535;

    // The members waiting for the current object stream: (number, text).
    std::vector<std::pair<std::int32_t, std::string>> members;
    std::size_t memberBytes = 0;
    auto flushMembers = [&] {
      if (members.empty()) return;
      const std::int32_t number = nextNumber();
      entries.resize(std::max(entries.size(), static_cast<std::size_t>(number) + 1));
      std::string head, body;
      for (std::size_t i = 0; i < members.size(); ++i) {
        head += std::to_string(members[i].first) + " " + std::to_string(body.size()) + " ";
        body += members[i].second;
        body += '\n';
        TSaveEntry& e = entries[static_cast<std::size_t>(members[i].first)];
        e = TSaveEntry{static_cast<std::uint64_t>(number), static_cast<std::int32_t>(i), 2};
      }
      TPDFDictionary* dict = pool_->NewDictionary();
      dict->SetItem("Type", pool_->NewName("ObjStm"));
      dict->SetItem("N", pool_->NewNumeric(static_cast<double>(members.size())));
      dict->SetItem("First", pool_->NewNumeric(static_cast<double>(head.size())));
      TPDFStream* stream = pool_->NewStreamWith(dict, {});
      std::string packedMembers = DeflateData(head + body, kSaveCompressionLevel);
      if (packedMembers.empty()) {
        stream->SetData(head + body, false);
      } else {
        stream->TakeRawData(std::move(packedMembers));
        dict->SetItem("Filter", pool_->NewName("FlateDecode"));
      }
      // The stream is encrypted as a whole; its members are written plain.
      if (encrypted_) hooks_.EncryptObject(*this, *stream, number, 0);
      entries[static_cast<std::size_t>(number)] = TSaveEntry{position, 0, 1};
      stream->WriteCompactText(text);
      write(std::to_string(number) + " 0 obj\n" + text + "\nendobj\n");
      stream->FreeTree();  // releases the stream itself as well
      members.clear();
      memberBytes = 0;
    };

    for (TPDFIndObj* obj : alone) {
      const std::int32_t number = renumber[static_cast<std::size_t>(obj->ObjectNumber)];
      TPDFObject* value = obj->GetValue();
      if (value != nullptr && value->Kind() == TPDFObjectKind::Stream) {
        StripTextFilters(*static_cast<TPDFStream*>(value));
        CompressIfSmaller(*static_cast<TPDFStream*>(value));
      }
      const bool transform = encrypted_ && value != nullptr && obj->ObjectNumber != encryptObjectNumber_;
      if (transform) hooks_.EncryptObject(*this, *value, number, 0);
      if (value != nullptr)
        value->WriteCompactText(text, &renumber);
      else
        text = "null";
      if (transform) hooks_.DecryptObject(*this, *value, number, 0);
      entries[static_cast<std::size_t>(number)] = TSaveEntry{position, 0, 1};
      write(std::to_string(number) + " 0 obj\n" + text + "\nendobj\n");
    }
    for (TPackable& p : packable) {
      TPDFObject* value = p.Obj->GetValue();
      if (value != nullptr)
        value->WriteCompactText(text, &renumber);
      else
        text = "null";
      memberBytes += text.size();
      members.emplace_back(renumber[static_cast<std::size_t>(p.Number)], text);
      if (members.size() >= kObjectStreamMembers || memberBytes >= kObjectStreamBytes) flushMembers();
    }
    flushMembers();

    if (packed) {
      // The cross-reference stream carries the trailer; it is never encrypted.
      const std::int32_t number = nextNumber();
      entries.resize(std::max(entries.size(), static_cast<std::size_t>(number) + 1));
      const std::uint64_t xref = position;
      entries[static_cast<std::size_t>(number)] = TSaveEntry{xref, 0, 1};
      // The narrowest fields that hold every row; the free head's
      // generation is written as 0 (it is never reused).
      std::uint64_t largest = 0, largestThird = 0;
      for (const TSaveEntry& e : entries) {
        largest = std::max(largest, e.Offset);
        if (e.Type != 0) largestThird = std::max(largestThird, static_cast<std::uint64_t>(e.Generation));
      }
      const int w2 = BytesFor(largest);
      const int w3 = BytesFor(largestThird);
      const std::string rows = XRefStreamRows(entries, w2, w3);
      TPDFDictionary* dict = pool_->NewDictionary();
      dict->SetItem("Type", pool_->NewName("XRef"));
      dict->SetItem("Size", pool_->NewNumeric(static_cast<double>(entries.size())));
      const std::int64_t widths[] = {1, w2, w3};
      dict->SetItem("W", pool_->NewArrayOfIntegers(widths));
      for (std::size_t i = 0; i < trailer_->Count(); ++i) {
        const TPDFPair pair = trailer_->Pair(static_cast<std::ptrdiff_t>(i));
        if (pair.Key == nullptr) continue;
        // Keys that describe a cross-reference stream are ours to set.
        static constexpr std::string_view kOwn[] = {"Size",   "Type",   "W",           "Index",  "Prev",
                                                    "Length", "Filter", "DecodeParms", "XRefStm"};
        if (std::find(std::begin(kOwn), std::end(kOwn), pair.Key->Value()) != std::end(kOwn)) continue;
        pair.Value->WriteCompactText(text, &renumber);
        dict->SetItem(pair.Key->Value(), pool_->ParseText(text));
      }
      TPDFStream* stream = pool_->NewStreamWith(dict, {});
      // Rows differ little from the one above: PNG Up rows compress best.
      std::string packedRows = DeflateData(rows, kSaveCompressionLevel);
      if (packedRows.empty()) {
        stream->SetData(XRefStreamRows(entries, w2, w3, false), false);
      } else {
        stream->TakeRawData(std::move(packedRows));
        dict->SetItem("Filter", pool_->NewName("FlateDecode"));
        TPDFDictionary* parms = pool_->NewDictionary();
        parms->SetItem("Columns", pool_->NewNumeric(1 + w2 + w3));
        parms->SetItem("Predictor", pool_->NewNumeric(12));
        dict->SetItem("DecodeParms", parms);
      }
      stream->WriteCompactText(text);
      write(std::to_string(number) + " 0 obj\n" + text + "\nendobj\n");
      stream->FreeTree();  // releases the stream itself as well
      write("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    } else {
      const std::uint64_t xref = position;
      trailer_->SetItem("Size", pool_->NewNumeric(static_cast<double>(entries.size())));
      write("xref\n0 " + std::to_string(entries.size()) + "\n");
      char line[32];
      for (const TSaveEntry& e : entries) {
        std::snprintf(line, sizeof line, "%010llu %05d %c \n", static_cast<unsigned long long>(e.Offset),
                      e.Generation, e.Type != 0 ? 'n' : 'f');
        write(std::string_view(line, 20));
      }
      trailer_->WriteCompactText(text, &renumber);
      write("trailer\n" + text + "\n");
      write("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
    }
    if (working > 0) pageTree_->SelectWorkingPage(working);
    out.flush();
    return static_cast<bool>(out);
  } catch (...) {
    return false;
  }
}

std::string TPDFDocument::SaveToString() {
  std::ostringstream out;
  if (!SaveToStream(out)) return {};
  return std::move(out).str();
}

bool TPDFDocument::SaveToFile(const std::string& fileName) {
  std::string bytes = SaveToString();
  if (bytes.empty()) return false;
  try {
    platform::WriteFileAtomically(fileName, bytes);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace leafcutter::engine
