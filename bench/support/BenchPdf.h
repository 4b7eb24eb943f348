// Shared by the benchmarks: a small writer of generated PDF files (objects in
// order, a classic cross-reference table, /Root 1 0 R) and a stopwatch.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace leafcutter::bench {

class TBenchPdf {
 public:
  TBenchPdf() { out_ << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"; }
  // Appends the next object (numbered from 1 in call order).
  void Object(const std::string& body) {
    offsets_.push_back(static_cast<std::size_t>(out_.tellp()));
    out_ << offsets_.size() << " 0 obj\n" << body << "\nendobj\n";
  }
  // The file: the objects, the table and a trailer whose /Root is object 1.
  std::string Finish() {
    const std::size_t xref = static_cast<std::size_t>(out_.tellp());
    out_ << "xref\n0 " << offsets_.size() + 1 << "\n0000000000 65535 f \n";
    char entry[32];
    for (std::size_t off : offsets_) {
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
      out_ << entry;
    }
    out_ << "trailer\n<< /Size " << offsets_.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
         << xref << "\n%%EOF\n";
    return out_.str();
  }

 private:
  std::ostringstream out_;
  std::vector<std::size_t> offsets_;
};

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace leafcutter::bench
