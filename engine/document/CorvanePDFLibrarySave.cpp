// Saving a document: a full rewrite with one classic cross-reference table.
#include <cstdio>
#include <sstream>
#include <unordered_set>

#include "engine/document/CorvanePDFLibraryDocument.h"
#include "engine/document/CorvanePDFLibraryInfo.h"
#include "platform/FileSystem.h"

namespace leafcutter::engine {

bool TPDFDocument::SaveToStream(std::ostream& out) {
  try {
    // Without an encryption hook an encrypted document would be written in
    // the clear under its /Encrypt dictionary: refuse instead.
    if (encrypted_ && (!hooks_.EncryptObject || !hooks_.DecryptObject)) return false;
    if (xmp_ && !encrypted_) StoreMetadata();
    const int working = pageTree_->WorkingPageNumber();

    std::uint64_t position = 0;
    auto write = [&](std::string_view bytes) {
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      position += bytes.size();
    };
    write("%PDF-" + Version + "\n");
    write("%\xE2\xE3\xCF\xD3\n");

    std::unordered_set<std::int32_t> containers;
    std::int32_t highest = 0;
    for (const auto& obj : table_) {
      if (obj->InObjectStream) containers.insert(obj->StreamObjNum);
      highest = std::max(highest, obj->ObjectNumber);
    }
    struct Entry {
      std::uint64_t Offset = 0;
      std::int32_t Generation = 0;
      bool InUse = false;
    };
    std::vector<Entry> entries(static_cast<std::size_t>(highest) + 1);
    entries[0].Generation = 65535;

    std::string text;
    for (auto& obj : table_) {
      const std::int32_t number = obj->ObjectNumber;
      if (number <= 0 || containers.count(number) > 0) continue;
      // Of several entries with one number only the one lookups find is
      // written, so that the saved table leads readers to the same object.
      if (FindObject(number) != obj.get()) continue;
      TPDFObject* value = obj->GetValue();
      const bool transform = encrypted_ && value != nullptr && number != encryptObjectNumber_;
      if (transform) hooks_.EncryptObject(*this, *value, number, obj->Generation);
      obj->WriteText(text);
      if (transform) hooks_.DecryptObject(*this, *value, number, obj->Generation);
      Entry& entry = entries[static_cast<std::size_t>(number)];
      entry.Offset = position;
      entry.Generation = std::max(0, obj->Generation);
      entry.InUse = true;
      write(text);
    }

    const std::uint64_t xref = position;
    write("xref\n0 " + std::to_string(entries.size()) + "\n");
    char line[32];
    for (const Entry& e : entries) {
      std::snprintf(line, sizeof line, "%010llu %05d %c \n", static_cast<unsigned long long>(e.Offset),
                    e.Generation, e.InUse ? 'n' : 'f');
      write(std::string_view(line, 20));
    }
    trailer_->RemoveItem("XRefStm");
    std::string trailerText = trailer_->Text();
    if (trailerText.empty() || trailerText.back() != '\n') trailerText += '\n';
    write("trailer\n" + trailerText);
    write("startxref\n" + std::to_string(xref) + "\n%%EOF\n");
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
