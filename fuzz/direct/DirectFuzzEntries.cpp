// Bodies of the direct-access fuzz targets.
#include "fuzz/direct/DirectFuzzEntries.h"

#include <string>
#include <string_view>

#include "engine/document/FileAnalysis.h"

namespace leafcutter::fuzzing {

void FuzzDirectReader(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  engine::TDirectReader reader(bytes);
  if (reader.State() != engine::TDirectReader::kStateReadable) return;
  reader.TrailerDictionary("Root");
  reader.TrailerDictionary("Info");
  // The loop includes number 0 and stops after 4095, so a highest number of 10,000 still costs
  // 4096 rounds.
  const std::int32_t highest = reader.HighestObjectNumber();
  // Sparse tables can be large; a few thousand objects show the behaviour.
  for (std::int32_t n = 0; n <= highest && n < 4096; ++n) {
    if (engine::TPDFObject* obj = reader.ReadObject(n)) (void)obj->Text();
    // A fresh pool for each number keeps objects parsed for earlier numbers out of this read; it
    // is declared before the read so that it outlives the object's use.
    engine::TPDFStructure pool;
    reader.AttachResolver(pool);
    if (engine::TPDFObject* obj = reader.ReadObject(n, &pool)) (void)obj->Text();
  }
}

void FuzzFileAnalysis(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  engine::TFileAnalysisRecord record;
  engine::AnalyseBytes(bytes, u"", record);
  std::string out;
  engine::TDirectCopyOptions options;
  // A constant identifier lets the same input replay alike.
  options.NewIdentifier = [] { return std::string(16, 'x'); };
  // The list has a descending range and names page 2 twice; the result is ignored, so a refused
  // file passes.
  engine::DirectCopyPages(bytes, u"", u"1,3-2,2", out, options);
}

}  // namespace leafcutter::fuzzing
