// Decodes every image of a scanned-JPEG file (made on first use with PIL and
// img2pdf) as the blank-page job sees them at 72 dpi, and runs mutool draw
// -r 72 over the same file in the same run: wall time and peak memory of
// each, in separate processes, and their ratios.
//
//   bench_images [pages=300] [folder [scaled|full]]
//
// Our figures cover image decoding only (the page interpreter comes later);
// mutool's cover whole-page rendering, so the ratio is an upper bound of
// what decoding may cost.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/document/Document.h"
#include "engine/render/images/ImageDecoder.h"

using namespace leafcutter::engine;
using namespace leafcutter::engine::render;

namespace {

struct Measure {
  double Seconds = 0;
  long PeakKiB = 0;
  int Status = 0;
};

// Runs body in a child process; its time and peak resident memory.
template <class Body>
Measure InChild(Body body) {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  Measure m;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.PeakKiB = usage.ru_maxrss;
  m.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// Decodes page images the way the renderer will: drawn at 72 dpi when
// scaled is set, at full size otherwise.
int DecodeAll(const std::string& file, bool scaled) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto start = std::chrono::steady_clock::now();
  TPDFDocument document;
  if (document.LoadFromBytes(std::move(bytes), u"") != kLoadOk) return 2;
  std::printf("  loaded in %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  int decoded = 0, failed = 0;
  std::uint64_t checksum = 0;
  for (std::size_t i = 0; i < document.ObjectCount(); ++i) {
    auto* stream = As<TPDFStream>(document.ObjectAt(i).GetValue());
    if (stream == nullptr || stream->Dictionary()->GetText("Subtype") != "Image") continue;
    TPDFImageHints hints;
    if (scaled) {
      hints.DrawnWidth = 595;  // A4 at 72 dpi
      hints.DrawnHeight = 842;
    }
    TPDFDecodedImage image;
    std::string error;
    if (!DecodeImageXObject(document, *stream, nullptr, hints, image, error)) {
      ++failed;
      continue;
    }
    ++decoded;
    checksum += image.Raster.Pixels[image.Raster.Pixels.size() / 2];
  }
  std::printf("  decoded %d images (%d failed), checksum %llu\n", decoded, failed,
              static_cast<unsigned long long>(checksum));
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 300;
  std::string folder;
  if (argc > 2) {
    folder = argv[2];
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-images-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
  }
  const std::string pdf = folder + "/scans.pdf";
  if (!std::filesystem::exists(pdf)) {
    std::printf("making %d scanned pages in %s ...\n", pages, folder.c_str());
    const std::string make = "/usr/bin/python3 '" LEAFCUTTER_SOURCE_DIR "/bench/images/make_scans.py' '" +
                             folder + "' " + std::to_string(pages);
    if (std::system(make.c_str()) != 0) return 1;
  }
  std::printf("file: %s (%.1f MB)\n", pdf.c_str(), std::filesystem::file_size(pdf) / 1e6);
  // "scaled" or "full" as a third argument: only that decoding, in this
  // process (for profilers).
  if (argc > 3) return DecodeAll(pdf, std::string(argv[3]) == "scaled");

  std::printf("engine, images decoded at full size:\n");
  const Measure full = InChild([&] { return DecodeAll(pdf, false); });
  std::printf("engine, images decoded for 72 dpi (scaled JPEG decoding):\n");
  const Measure scaled = InChild([&] { return DecodeAll(pdf, true); });
  const std::string out = folder + "/mutool";
  std::filesystem::create_directories(out);
  const Measure mutool = InChild([&] {
    ::execlp("mutool", "mutool", "draw", "-q", "-r", "72", "-o", (out + "/page%d.ppm").c_str(), pdf.c_str(),
             static_cast<char*>(nullptr));
    return 127;
  });
  std::filesystem::remove_all(out);

  auto row = [](const char* name, const Measure& m) {
    std::printf("%-34s %8.2f s %9.1f MB  status %d\n", name, m.Seconds, m.PeakKiB / 1024.0, m.Status);
  };
  row("engine decode, full size", full);
  row("engine decode, scaled for 72 dpi", scaled);
  row("mutool draw -r 72", mutool);
  std::printf("ratio to mutool (scaled): time %.2fx, peak memory %.2fx\n", scaled.Seconds / mutool.Seconds,
              static_cast<double>(scaled.PeakKiB) / mutool.PeakKiB);
  if (argc <= 2) std::filesystem::remove_all(folder);
  return full.Status == 0 && scaled.Status == 0 && mutool.Status == 0 ? 0 : 1;
}
