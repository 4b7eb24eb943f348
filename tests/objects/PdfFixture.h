// Test helpers: a small PDF-like file image assembled from object texts with
// computed offsets, and a fake document that serves indirect objects from it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::testing {

// Assembles "%PDF-x.y", objects, a classic xref table, trailer, startxref and
// %%EOF. Offsets are 0-based positions of each object's first digit.
class PdfFixture {
 public:
  explicit PdfFixture(std::string_view version = "1.4") {
    image_ = "%PDF-";
    image_ += version;
    image_ += "\n%\xE2\xE3\xCF\xD3\n";
  }

  // Appends "n g obj\n" body "\nendobj\n" and records the offset.
  PdfFixture& Object(int number, std::string_view body, int generation = 0) {
    entries_.push_back({number, generation, image_.size()});
    image_ += std::to_string(number) + " " + std::to_string(generation) + " obj\n";
    image_ += body;
    image_ += "\nendobj\n";
    return *this;
  }

  // Appends bytes verbatim (junk, a hand-written object, a broken header).
  PdfFixture& Raw(std::string_view bytes) {
    image_ += bytes;
    return *this;
  }

  // Records an object at the current end without writing anything (for a
  // hand-written object that follows through Raw).
  PdfFixture& Mark(int number, int generation = 0) {
    entries_.push_back({number, generation, image_.size()});
    return *this;
  }

  // Overrides the offset recorded for an object (to simulate wrong xref data).
  PdfFixture& SetOffset(int number, std::size_t offset) {
    for (auto& e : entries_)
      if (e.number == number) e.offset = offset;
    return *this;
  }

  std::size_t Offset(int number) const {
    for (const auto& e : entries_)
      if (e.number == number) return e.offset;
    return 0;
  }

  // The file image; with a trailer body the xref table, trailer and end marks
  // are added (trailer gets /Size).
  std::string Build(std::string_view trailerEntries = "/Root 1 0 R") const {
    std::string out = image_;
    int size = 1;
    for (const auto& e : entries_) size = std::max(size, e.number + 1);
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    for (int n = 0; n < size; ++n) {
      char line[32];
      const Entry* found = nullptr;
      for (const auto& e : entries_)
        if (e.number == n) found = &e;
      if (found != nullptr)
        std::snprintf(line, sizeof line, "%010zu %05d n \n", found->offset, found->generation);
      else
        std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " ";
    out += trailerEntries;
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  struct Entry {
    int number;
    int generation;
    std::size_t offset;
  };
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::string& Image() const { return image_; }

 private:
  std::string image_;
  std::vector<Entry> entries_;
};

// In-memory spool store.
class MemorySpoolStore : public engine::TPDFSpoolStore {
 public:
  std::uint64_t Put(std::string_view text) override {
    texts_[++last_] = std::string(text);
    return last_;
  }
  std::string Get(std::uint64_t id) override {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  void Discard(std::uint64_t id) override { texts_.erase(id); }
  std::size_t Size() const { return texts_.size(); }

 private:
  std::map<std::uint64_t, std::string> texts_;
  std::uint64_t last_ = 0;
};

// A document stand-in: owns the file image, the pool and one TPDFIndObj per
// entry, with byte ranges running to the next recorded offset.
class FakeDocument : public engine::TPDFIndObjOwner {
 public:
  FakeDocument() = default;
  explicit FakeDocument(std::string image) : image_(std::move(image)) {}

  void SetImage(std::string image) { image_ = std::move(image); }

  engine::TPDFIndObj& Add(int number, int generation, std::size_t start, std::size_t length = 0) {
    auto obj = std::make_unique<engine::TPDFIndObj>(*this, number, generation);
    obj->Start = start;
    obj->Length = length;
    auto& ref = *obj;
    objects_[number] = std::move(obj);
    return ref;
  }

  // One object per fixture entry, ranges from the sorted offsets.
  void AddAll(const PdfFixture& fixture) {
    std::vector<std::size_t> offsets;
    for (const auto& e : fixture.Entries()) offsets.push_back(e.offset);
    std::sort(offsets.begin(), offsets.end());
    for (const auto& e : fixture.Entries()) {
      auto next = std::upper_bound(offsets.begin(), offsets.end(), e.offset);
      std::size_t end = next == offsets.end() ? image_.size() : *next;
      Add(e.number, e.generation, e.offset, end - e.offset);
    }
  }

  engine::TPDFIndObj* Find(int number) {
    auto it = objects_.find(number);
    return it == objects_.end() ? nullptr : it->second.get();
  }

  // Text served for objects marked InObjectStream.
  void SetMemberText(int number, std::string text) { members_[number] = std::move(text); }
  void UseSpool(bool on) { useSpool_ = on; }
  // Promises that the image outlives the values (SetImage then breaks it).
  void BorrowFromImage(bool on) { borrow_ = on; }
  MemorySpoolStore& Spool() { return spool_; }

  std::string_view FileImage() const override { return image_; }
  engine::TPDFStructure& ObjectPool() override { return pool_; }
  engine::TPDFObject* ResolveObjectNumber(std::int32_t number) override {
    engine::TPDFIndObj* obj = Find(number);
    return obj != nullptr ? obj->GetValue() : nullptr;
  }
  std::string ObjectStreamMemberText(const engine::TPDFIndObj& obj) override {
    auto it = members_.find(obj.ObjectNumber);
    if (it != members_.end()) return it->second;
    return std::to_string(obj.ObjectNumber) + " " + std::to_string(obj.Generation) + " obj\rnull\rendobj";
  }
  engine::TPDFSpoolStore* SpoolStore() override { return useSpool_ ? &spool_ : nullptr; }
  bool FileImageOutlivesValues() const override { return borrow_; }

  engine::TPDFStructure& Pool() { return pool_; }

 private:
  // Declared before the objects, which use them while being destroyed.
  std::string image_;
  engine::TPDFStructure pool_;
  MemorySpoolStore spool_;
  bool useSpool_ = false;
  bool borrow_ = false;
  std::map<int, std::string> members_;
  std::map<int, std::unique_ptr<engine::TPDFIndObj>> objects_;
};

}  // namespace leafcutter::testing
