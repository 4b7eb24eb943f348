// Object parser and writer throughput over generated PDF object text.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/objects/ObjectModel.h"

namespace {

using namespace leafcutter::engine;

// Many page-like dictionaries in one array, about 4 MB.
std::string DictionaryText() {
  // The brackets turn all the dictionaries into one array, so a single ParseObject call can cover
  // the whole text.
  std::string text = "[";
  for (int i = 0; i < 20000; ++i) {
    // Each round varies the references and the title: i = 7 gives /F1 7 0 R, /Contents 12 0 R and
    // (Page \(7\)), whose escaped parentheses exercise string unescaping.
    text +=
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate 0\n"
        "/Resources << /Font << /F1 " +
        std::to_string(i) +
        " 0 R /F2 7 0 R >> "
        "/ProcSet [/PDF /Text /ImageB] >>\n/Contents " +
        std::to_string(i + 5) + " 0 R /Annots [12 0 R 13 0 R] /Title (Page \\(" + std::to_string(i) +
        "\\)) /ID <A1B2C3D4E5F6> >>\n";
  }
  text += "]";
  return text;
}

// Numbers and names as in page content, about 4 MB.
std::string ContentSoupText() {
  std::string text = "[";
  for (int i = 0; i < 100000; ++i) {
    // For i = 613 this adds "0.5 0 0 1 1 72.25 /F1 12 -3.125 /Im4 ", since 613 % 612 is 1 and 613
    // % 7 is 4.
    text += "0.5 0 0 1 " + std::to_string(i % 612) + " 72.25 /F1 12 -3.125 /Im" + std::to_string(i % 7) + " ";
  }
  text += "]";
  return text;
}

// The pool is built and destroyed inside the timed loop, so its teardown counts towards the
// result.
void ParseBench(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    TPDFStructure pool;
    std::size_t consumed = 0;
    TPDFObject* obj = pool.ParseObject(text, consumed);
    benchmark::DoNotOptimize(obj);
    // The text ends at its closing bracket, so a complete parse consumes exactly text.size(); a
    // shorter one is reported as an error.
    if (consumed != text.size()) state.SkipWithError("parse stopped early");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseDictionaries(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the text is built once, before timing starts.
  static const std::string text = DictionaryText();
  ParseBench(state, text);
}
BENCHMARK(BM_ParseDictionaries)->Unit(benchmark::kMillisecond);

void BM_ParseContentSoup(benchmark::State& state) {
  static const std::string text = ContentSoupText();
  ParseBench(state, text);
}
BENCHMARK(BM_ParseContentSoup)->Unit(benchmark::kMillisecond);

// One document-like pool parsing many small objects one by one (as the
// indirect-object loader does), then freeing each tree.
void BM_ParseObjectsOneByOne(benchmark::State& state) {
  static const std::string text = DictionaryText();
  for (auto _ : state) {
    TPDFStructure pool;
    const std::string_view view(text);
    std::size_t pos = 1;  // after "["
    while (pos < view.size() && view[pos] != ']') {
      std::size_t consumed = 0;
      TPDFObject* obj = pool.ParseObject(view.substr(pos), consumed);
      // Without progress pos would never move and the loop would not end.
      if (consumed == 0) break;
      obj->FreeTree();
      // consumed counts from the start of the substring, so it is added to pos.
      pos += consumed;
    }
    benchmark::DoNotOptimize(pool.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseObjectsOneByOne)->Unit(benchmark::kMillisecond);

void BM_WriteDictionaries(benchmark::State& state) {
  static const std::string text = DictionaryText();
  TPDFStructure pool;
  // Parsed once before the loop, so only writing is timed; the pool must outlive obj.
  TPDFObject* obj = pool.ParseText(text);
  std::string out;
  for (auto _ : state) {
    obj->WriteText(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput counts the bytes written, not those of the source text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_WriteDictionaries)->Unit(benchmark::kMillisecond);

// Freeing a large pool object by object: each release must be O(1).
void BM_ReleaseManyObjects(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TPDFStructure pool;
    TPDFArray* array = pool.NewArray();
    for (int i = 0; i < count; ++i) array->Add(pool.NewNumeric(i));
    // With 100000 elements, a linear search at each release would take billions of steps and
    // dominate the time.
    array->FreeTree();
    benchmark::DoNotOptimize(pool.Count());
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReleaseManyObjects)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
