// Fuzz entry points of the object layer, shared by the libFuzzer targets and
// the regression test that replays saved inputs. Any crash, hang, sanitizer
// report or abort here is a bug.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/objects/ObjectModel.h"
#include "engine/objects/PdfLexer.h"
#include "tests/objects/PdfFixture.h"

namespace leafcutter::fuzzing {

// Parses every object of the input in turn; each must write a text that
// parses back to the same text.
inline void FuzzParseObject(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  engine::TPDFStructure pool;
  std::size_t pos = 0;
  for (int round = 0; round < 1000 && pos < text.size(); ++round) {
    std::size_t consumed = 0;
    engine::TPDFObject* obj = pool.ParseObject(text.substr(pos), consumed);
    std::string written = obj->Text();
    engine::TPDFStructure copy;
    std::string again = copy.ParseText(written)->Text();
    if (again != written) std::abort();  // the text form must be stable
    (void)obj->IsChanged();
    obj->ShiftObjectNumbers(1);
    obj->FreeTree();
    pos += consumed > 0 ? consumed : 1;
  }
}

// The input is a file image; the first bytes choose how offsets are
// disturbed. Every "n g obj" found becomes an indirect object that is loaded,
// written, unloaded and loaded again.
inline void FuzzIndirectObject(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const int shift = static_cast<std::int8_t>(data[0]) % 8;
  const std::uint8_t mode = data[1];
  std::string image(reinterpret_cast<const char*>(data + 2), size - 2);
  testing::FakeDocument doc(image);
  doc.UseSpool((mode & 1) != 0);

  struct Found {
    int number, generation;
    std::size_t offset;
  };
  std::vector<Found> found;
  for (std::size_t p = image.find("obj"); p != std::string::npos && found.size() < 64;
       p = image.find("obj", p + 1)) {
    std::size_t q = p;
    auto digitsBack = [&](std::size_t& at, long& value) {
      std::size_t end = at;
      while (at > 0 && engine::pdflex::IsDigit(image[at - 1]) && end - at < 7) --at;
      if (at == end) return false;
      value = std::strtol(image.substr(at, end - at).c_str(), nullptr, 10);
      return true;
    };
    while (q > 0 && engine::pdflex::IsWhitespace(image[q - 1])) --q;
    long gen = 0, num = 0;
    if (!digitsBack(q, gen)) continue;
    while (q > 0 && engine::pdflex::IsWhitespace(image[q - 1])) --q;
    if (!digitsBack(q, num)) continue;
    found.push_back({static_cast<int>(num), static_cast<int>(gen), q});
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::size_t end = i + 1 < found.size() ? found[i + 1].offset : image.size();
    std::size_t start =
        static_cast<std::size_t>(std::max<long>(0, static_cast<long>(found[i].offset) + shift));
    std::size_t length = (mode & 2) != 0 || end <= start ? 0 : end - start;
    engine::TPDFIndObj& obj = doc.Add(found[i].number, found[i].generation, start, length);
    obj.InObjectStream = (mode & 4) != 0 && i % 3 == 2;
    if (obj.InObjectStream)
      doc.SetMemberText(found[i].number, image.substr(found[i].offset, end - found[i].offset));
  }
  for (const Found& f : found) {
    engine::TPDFIndObj* obj = doc.Find(f.number);
    if (obj == nullptr) continue;
    if (obj->GetValue() == nullptr) std::abort();
    std::string text, raw;
    obj->WriteText(text);
    obj->RawText(raw);
    obj->Unload();
    engine::TPDFObject* again = obj->GetValue();
    if (again == nullptr) std::abort();
    std::string text2;
    obj->WriteText(text2);
    if (text2 != text) std::abort();  // unloading must not change the object
  }
}

}  // namespace leafcutter::fuzzing
