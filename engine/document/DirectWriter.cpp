// Object-by-object PDF writer with a classic cross-reference table.
#include "engine/document/DirectWriter.h"

#include <algorithm>
#include <cstdio>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

void TDirectWriter::WriteHeader(std::string_view version) {
  out_ += "%PDF-";
  out_ += version;
  // The comment line of four bytes above 127 marks the file as binary for tools that would
  // otherwise treat it as text.
  out_ += "\n%\xE2\xE3\xCF\xD3\n";
}

void TDirectWriter::BeginObject(std::int32_t number, std::int32_t generation) {
  // The position is recorded before the object header is appended, because the table entry must
  // point at the object number.
  written_.push_back({number, generation, Offset()});
  out_ += std::to_string(number);
  out_ += ' ';
  out_ += std::to_string(generation);
  out_ += " obj\n";
}

void TDirectWriter::EndObject() {
  if (out_.back() != '\n') out_ += '\n';
  out_ += "endobj\n";
}

void TDirectWriter::WriteObject(std::int32_t number, std::int32_t generation, std::string_view text) {
  BeginObject(number, generation);
  out_ += text;
  if (text.empty()) out_ += '\n';
  EndObject();
}

void TDirectWriter::WriteObject(std::int32_t number, std::int32_t generation, const TPDFObject& object) {
  BeginObject(number, generation);
  object.AppendText(out_);
  EndObject();
}

void TDirectWriter::Flushed() {
  // Call this only once the bytes in out_ have been taken over: they are dropped here, and base_
  // keeps their count so that later offsets still refer to the whole file.
  base_ += out_.size();
  out_.clear();
}

std::int32_t TDirectWriter::HighestNumber() const {
  std::int32_t highest = 0;
  for (const auto& w : written_) highest = std::max(highest, w.Number);
  return highest;
}

void TDirectWriter::WriteTableAndTrailer(std::string_view trailerText) {
  // Taken before the table is appended, since startxref must give the position of the word xref.
  const std::uint64_t xref = Offset();
  const std::int32_t highest = HighestNumber();
  const auto count = static_cast<std::size_t>(highest) + 1;
  std::vector<const Written*> byNumber(count, nullptr);
  // A number written twice keeps its later position.
  for (const auto& w : written_)
    if (w.Number >= 0) byNumber[static_cast<std::size_t>(w.Number)] = &w;
  out_ += "xref\n0 " + std::to_string(count) + "\n";
  // Free entries point to the next free number above them (0 ends the chain).
  std::vector<std::int32_t> nextFree(count, 0);
  std::int32_t following = 0;
  // Walking downwards lets each free entry learn the next free number above it. With 1, 2 and 4
  // written, entry 3 points to 0 and entry 0 points to 3.
  for (std::size_t n = count; n-- > 0;) {
    nextFree[n] = following;
    if (byNumber[n] == nullptr && n != 0) following = static_cast<std::int32_t>(n);
  }
  char line[32];
  for (std::size_t n = 0; n < count; ++n) {
    if (const Written* w = byNumber[n]) {
      // Each entry must be exactly 20 bytes, which the space before the line break completes;
      // readers find entries by multiplying.
      std::snprintf(line, sizeof line, "%010llu %05d n \n", static_cast<unsigned long long>(w->Offset),
                    static_cast<int>(w->Generation));
    } else {
      std::snprintf(line, sizeof line, "%010d %05d f \n", static_cast<int>(nextFree[n]), n == 0 ? 65535 : 1);
    }
    out_ += line;
  }
  out_ += "trailer\n";
  out_ += trailerText;
  if (trailerText.empty() || trailerText.back() != '\n') out_ += '\n';
  out_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace leafcutter::engine
