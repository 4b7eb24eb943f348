// Saving a document: a full rewrite of every object reachable from the
// trailer, with a classic cross-reference table, or (for files that used
// them, or of version 1.5 and later) with object streams and a
// cross-reference stream.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <unordered_set>

#include "engine/document/CorvanePDFLibraryDocument.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "engine/document/DocumentLimits.h"
#include "engine/document/RemovedPageLeftovers.h"
#include "engine/objects/CorvanePDFLibraryFlate.h"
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
  std::int32_t Number = 0;
  std::string Text;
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
      case TPDFObjectKind::Array: {
        auto* array = static_cast<TPDFArray*>(value);
        for (std::size_t i = 0; i < array->Count(); ++i)
          stack.push_back(array->Item(static_cast<std::ptrdiff_t>(i)));
        break;
      }
      case TPDFObjectKind::Dictionary: {
        auto* dict = static_cast<TPDFDictionary*>(value);
        for (std::size_t i = 0; i < dict->Count(); ++i)
          stack.push_back(dict->Pair(static_cast<std::ptrdiff_t>(i)).Value);
        break;
      }
      case TPDFObjectKind::Stream:
        stack.push_back(static_cast<TPDFStream*>(value)->Dictionary());
        break;
      default:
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
    std::int32_t highest = static_cast<std::int32_t>(reached.size()) - 1;
    std::vector<TSaveEntry> entries(static_cast<std::size_t>(highest) + 1);
    entries[0].Generation = 65535;

    // Objects for object streams, and the members waiting for the current
    // stream: (number, text).
    std::vector<TPackable> packable;
    std::vector<std::pair<std::int32_t, std::string>> members;
    std::size_t memberBytes = 0;
    std::string text;
    auto flushMembers = [&] {
      if (members.empty()) return;
      const std::int32_t number = ++highest;
      entries.resize(static_cast<std::size_t>(highest) + 1);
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
      write(std::to_string(number) + " 0 obj\n" + stream->Text() + "\nendobj\n");
      stream->FreeTree();  // releases the stream itself as well
      members.clear();
      memberBytes = 0;
    };

    for (auto& obj : table_) {
      const std::int32_t number = obj->ObjectNumber;
      if (number <= 0 || number >= static_cast<std::int32_t>(reached.size()) ||
          !reached[static_cast<std::size_t>(number)])
        continue;
      // Of several entries with one number only the one lookups find is
      // written, so that the saved table leads readers to the same object.
      if (FindObject(number) != obj.get()) continue;
      TPDFObject* value = obj->GetValue();
      const std::int32_t generation = std::max(0, obj->Generation);
      const bool isStream = value != nullptr && value->Kind() == TPDFObjectKind::Stream;
      if (packed && !isStream && generation == 0 && number != encryptObjectNumber_) {
        std::string member = value != nullptr ? value->Text() : std::string("null");
        packable.push_back({MemberKind(member), number, std::move(member)});
        continue;
      }
      if (isStream) CompressIfSmaller(*static_cast<TPDFStream*>(value));
      const bool transform = encrypted_ && value != nullptr && number != encryptObjectNumber_;
      if (transform) hooks_.EncryptObject(*this, *value, number, obj->Generation);
      obj->WriteText(text);
      if (transform) hooks_.DecryptObject(*this, *value, number, obj->Generation);
      entries[static_cast<std::size_t>(number)] = TSaveEntry{position, generation, 1};
      write(text);
    }
    // Objects of a kind (fonts, pages, outline items...) are packed side by
    // side: their texts repeat each other, which compresses far better
    // than the order of their numbers.
    std::stable_sort(packable.begin(), packable.end(),
                     [](const TPackable& a, const TPackable& b) { return a.Kind < b.Kind; });
    for (TPackable& p : packable) {
      memberBytes += p.Text.size();
      members.emplace_back(p.Number, std::move(p.Text));
      if (members.size() >= kObjectStreamMembers || memberBytes >= kObjectStreamBytes) flushMembers();
    }
    flushMembers();

    if (packed) {
      // The cross-reference stream carries the trailer; it is never encrypted.
      const std::int32_t number = ++highest;
      entries.resize(static_cast<std::size_t>(highest) + 1);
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
        dict->SetItem(pair.Key->Value(), pool_->ParseText(pair.Value->Text()));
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
      write(std::to_string(number) + " 0 obj\n" + stream->Text() + "\nendobj\n");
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
      std::string trailerText = trailer_->Text();
      if (trailerText.empty() || trailerText.back() != '\n') trailerText += '\n';
      write("trailer\n" + trailerText);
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
