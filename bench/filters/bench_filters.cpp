// Decoder throughput, counted in decoded bytes per second. InflateData is run
// next to a direct zlib inflate of the same data into a buffer of the known
// final size (the best zlib can do), and the ratio of the two is printed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/objects/Flate.h"
#include "engine/objects/TextFilters.h"

using namespace leafcutter::engine;

namespace {

// Size of each decoded sample, 4 MiB. Both generators cut their output to exactly this length.
constexpr std::size_t kDataSize = 4u << 20;

std::string TextLike() {
  static const char* const kWords[] = {"the", "page",   "stream",  "object", "filter", "of",         "and",
                                       "a",   "decode", "content", "font",   "image",  "Leafcutter", "1998"};
  // A fixed seed with mt19937, whose sequence the C++ standard fixes, makes the sample the same on
  // every run.
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < kDataSize) {
    // The 14 must equal the number of entries in kWords: a larger value would read past the array,
    // a smaller one would leave words unused.
    s += kWords[rng() % 14];
    s += (rng() % 11 == 0) ? '\n' : ' ';
  }
  // The loop stops after passing the target, so the last word may be cut short.
  s.resize(kDataSize);
  return s;
}

// Page-content-like: text and path operators with varying coordinates.
std::string ContentLike() {
  std::mt19937 rng(2);
  // The generator's result type can be wider than unsigned, and the %u formats below need exactly
  // unsigned.
  auto R = [&rng] { return static_cast<unsigned>(rng()); };
  std::string s;
  char line[128];
  while (s.size() < kDataSize) {
    switch (R() % 4) {
      case 0:
        std::snprintf(line, sizeof line, "BT /F%u 10 Tf 1 0 0 1 %u.%u %u.%u Tm (Word %u) Tj ET\n", R() % 4,
                      R() % 600, R() % 100, R() % 800, R() % 100, R() % 1000);
        break;
      case 1:
        std::snprintf(line, sizeof line, "%u.%u %u.%u m %u.%u %u.%u l S\n", R() % 600, R() % 10, R() % 800,
                      R() % 10, R() % 600, R() % 10, R() % 800, R() % 10);
        break;
      case 2:
        std::snprintf(line, sizeof line, "q %u %u %u %u re f Q\n", R() % 600, R() % 800, R() % 50, R() % 50);
        break;
      default:
        std::snprintf(line, sizeof line, "0.%u 0.%u 0.%u rg\n", R() % 10, R() % 10, R() % 10);
        break;
    }
    s += line;
  }
  s.resize(kDataSize);
  return s;
}

// Both samples are built on the first call, whichever is asked for, and live until the program
// ends, so the returned references stay valid.
const std::string& Sample(int which) {
  static const std::string text = TextLike();
  static const std::string content = ContentLike();
  return which == 0 ? text : content;
}

// The benchmarks call this before their timed loops, so neither generating nor deflating the
// samples is measured.
const std::string& Compressed(int which) {
  static const std::string text = DeflateData(Sample(0));
  static const std::string content = DeflateData(Sample(1));
  return which == 0 ? text : content;
}

const char* SampleName(int which) { return which == 0 ? "text" : "content"; }

void BM_InflateData(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& z = Compressed(which);
  std::size_t produced = 0;
  for (auto _ : state) {
    std::string out = InflateData(z);
    produced = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // Checked once after the loop, against the size from the last iteration. It compares lengths,
  // not contents.
  if (produced != Sample(which).size()) state.SkipWithError("wrong size");
  // The rate counts decoded bytes. It also produces the bytes_per_second counter that RateReporter
  // collects.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
  state.SetLabel(SampleName(which));
}
BENCHMARK(BM_InflateData)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateDirect(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& z = Compressed(which);
  const std::size_t size = Sample(which).size();
  for (auto _ : state) {
    // The buffer is allocated and zero-filled in each iteration, so that cost is part of the
    // measured time.
    std::string out(size, '\0');
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    zs.avail_in = static_cast<uInt>(z.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // The output buffer has exactly the decoded size, so one call with Z_FINISH can complete the
    // stream. Another result than Z_STREAM_END means the data did not end where expected.
    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel(SampleName(which));
}
BENCHMARK(BM_ZlibInflateDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Textbook LZW writer with EarlyChange and a clear code when the table fills.
std::string EncodeLZW(const std::string& data) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  // Codes go out highest bit first and run across byte boundaries. acc holds the bits of the
  // unfinished byte and bits counts them.
  auto put = [&](unsigned code, int width) {
    for (int b = width - 1; b >= 0; --b) {
      acc = (acc << 1) | ((code >> b) & 1);
      if (++bits == 8) {
        out.push_back(static_cast<char>(acc));
        acc = 0;
        bits = 0;
      }
    }
  };
  // Maps a known string's code and one more byte to the code of the longer string. Single bytes
  // stand for themselves, and 256 (clear) and 257 (end) are reserved, so new entries start at 258.
  std::map<std::pair<int, unsigned char>, int> dict;
  int next = 258;
  // The decoder adds each entry one code later than this writer, so when it reads the next code
  // its last entry is next - 2. With EarlyChange the width grows one code early: at next = 511 the
  // last entry is 509 and codes take 9 bits, at 512 it is 510 and they take 10.
  auto width = [&] {
    const int last = next - 2;
    return last >= 2046 ? 12 : last >= 1022 ? 11 : last >= 510 ? 10 : 9;
  };
  put(256, 9);
  int w = -1;
  for (char ch : data) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (w < 0) {
      w = c;
      continue;
    }
    auto it = dict.find({w, c});
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    // The code is written before the new entry is added, because width depends on next.
    put(w, width());
    dict[{w, c}] = next++;
    // The largest code assigned is 4093, so the table is cleared before codes could outgrow 12
    // bits. The clear code itself still goes out at the old width, before next is reset.
    if (next >= 4094) {
      put(256, width());
      dict.clear();
      next = 258;
    }
    // The byte that did not fit starts the next string, also right after a clear, so no input is
    // lost.
    w = c;
  }
  // Writes the string still pending at the end of the input. The data must hold at least one byte,
  // since w is still -1 otherwise.
  put(w, width());
  // The decoder adds an entry after the last data code although none is added here. Counting it
  // keeps the width of the end code in step.
  ++next;
  put(257, width());
  // Moves the leftover bits to the top of the byte and fills the rest with zeros: 3 bits are
  // shifted left by 5.
  if (bits) out.push_back(static_cast<char>(acc << (8 - bits)));
  return out;
}

void BM_DecodeLZW(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  // Both samples are encoded once, on the first run and ahead of the timed loop. The run with the
  // other argument reuses them.
  static const std::string encoded[2] = {EncodeLZW(Sample(0)), EncodeLZW(Sample(1))};
  std::size_t produced = 0;
  for (auto _ : state) {
    std::string out = DecodeLZW(encoded[which], {}, true);
    produced = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  if (produced != Sample(which).size()) state.SkipWithError("wrong size");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
  state.SetLabel(SampleName(which));
}
BENCHMARK(BM_DecodeLZW)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::string EncodeASCII85(const std::string& data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const std::size_t k = std::min<std::size_t>(4, data.size() - i);
    std::uint32_t v = 0;
    // A short last group is filled with zero bytes, and only k + 1 of its five digits are kept.
    // The single byte 65 becomes 65 * 2^24, whose first two base-85 digits are 20 and 75, written
    // as "5l".
    for (std::size_t j = 0; j < 4; ++j) v = (v << 8) | (j < k ? static_cast<unsigned char>(data[i + j]) : 0);
    char d[5];
    for (int j = 4; j >= 0; --j) {
      d[j] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    out.append(d, k + 1);
    // Breaks the line after every 16 full groups, that is after 80 characters.
    if (i % 64 == 60) out += '\n';
  }
  return out + "~>";
}

void BM_DecodeASCII85(benchmark::State& state) {
  // The input is deflated data, so the decoder sees binary content as in a chain of two filters,
  // and the result is compared with the deflated size.
  static const std::string encoded = EncodeASCII85(Compressed(1));
  std::size_t produced = 0;
  for (auto _ : state) {
    std::string out = DecodeASCII85(encoded);
    produced = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  if (produced != Compressed(1).size()) state.SkipWithError("wrong size");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}
BENCHMARK(BM_DecodeASCII85)->Unit(benchmark::kMillisecond);

void BM_DecodeASCIIHex(benchmark::State& state) {
  // Built once before timing starts, with two digits per byte and the closing end marker.
  static const std::string encoded = [] {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : Compressed(1)) {
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
    return s + ">";
  }();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeASCIIHex(encoded).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Compressed(1).size()));
}
BENCHMARK(BM_DecodeASCIIHex)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each benchmark's byte rate.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      // Failed runs are left out, so a rate from a benchmark that called SkipWithError is not
      // kept. The key includes the argument, as in "BM_InflateData/0", which is the form main
      // looks up. A later run with the same name replaces the earlier value.
      if (it != run.counters.end() && !run.error_occurred) rates[run.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nDecoded MB/s (1 MB = 10^6 bytes):\n");
  for (const auto& [name, rate] : reporter.rates) std::printf("  %-30s %9.1f\n", name.c_str(), rate / 1e6);
  // The suffixes are the benchmark arguments, 0 for text and 1 for content as in SampleName.
  for (const char* arg : {"/0", "/1"}) {
    // A missing name gives 0, so a benchmark that was filtered out or failed leads to no ratio
    // line instead of a division by zero.
    auto find = [&](const std::string& name) {
      auto it = reporter.rates.find(name);
      return it == reporter.rates.end() ? 0.0 : it->second;
    };
    const double a = find(std::string("BM_InflateData") + arg);
    const double b = find(std::string("BM_ZlibInflateDirect") + arg);
    if (a > 0 && b > 0)
      std::printf("InflateData / direct zlib inflate (%s): %.3f\n", arg[1] == '0' ? "text" : "content",
                  a / b);
  }
  benchmark::Shutdown();
  return 0;
}
