// Test scaffolding for image decoding: one-image pages written by hand or
// by img2pdf, the image of a page decoded by the engine, and mutool's 72-dpi
// render of the same page as the judge.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "engine/document/Document.h"
#include "engine/objects/Flate.h"
#include "engine/render/images/ImageDecoder.h"
#include "tests/objects/PdfFixture.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace leafcutter::testing {

inline std::filesystem::path ImageScratch() {
  static const std::filesystem::path dir = ProcessScratchDir("images");
  return dir;
}

// The Debian Python with PIL (a user's own python3 may lack it).
inline const char* kPython = "/usr/bin/python3";

// An RGB picture, 3 bytes per pixel, top row first.
struct RgbImage {
  int Width = 0;
  int Height = 0;
  std::string Pixels;
  const unsigned char* At(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(Pixels.data()) +
           (static_cast<std::size_t>(y) * Width + x) * 3;
  }
};

// Reads a binary PPM (P6, maxval 255).
inline bool ReadPpm(const std::string& bytes, RgbImage& image) {
  int w = 0, h = 0, maxval = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255)
    return false;
  image.Width = w;
  image.Height = h;
  image.Pixels = bytes.substr(static_cast<std::size_t>(consumed) + 1);
  return image.Pixels.size() >= static_cast<std::size_t>(w) * h * 3;
}

// mutool's 72-dpi RGB render of page 1.
inline bool MutoolRender(const std::string& pdf, RgbImage& image) {
  static int counter = 0;
  const auto dir = ImageScratch();
  const auto in = dir / ("judge" + std::to_string(++counter) + ".pdf");
  const auto out = dir / ("judge" + std::to_string(counter) + ".ppm");
  WriteBytes(in, pdf);
  std::string log;
  if (Run("mutool draw -q -c rgb -r 72 -o '" + out.string() + "' '" + in.string() + "' 1", &log) != 0) {
    ADD_FAILURE() << log;
    return false;
  }
  return ReadPpm(ReadBytes(out), image);
}

// Our raster composited over white, as a page would show it.
inline RgbImage OverWhite(const engine::render::TPDFDecodedImage& decoded) {
  const auto& r = decoded.Raster;
  RgbImage out;
  out.Width = r.Width;
  out.Height = r.Height;
  out.Pixels.resize(static_cast<std::size_t>(r.Width) * r.Height * 3);
  for (int y = 0; y < r.Height; ++y)
    for (int x = 0; x < r.Width; ++x) {
      unsigned char* p = reinterpret_cast<unsigned char*>(out.Pixels.data()) +
                         (static_cast<std::size_t>(y) * r.Width + x) * 3;
      if (r.PixelFormat == engine::render::TPDFRaster::Format::A8) {
        const unsigned char v = static_cast<unsigned char>(255 - r.Row(y)[x]);  // black where painted
        p[0] = p[1] = p[2] = v;
        continue;
      }
      std::uint32_t word;
      std::memcpy(&word, r.Row(y) + 4 * x, 4);
      const unsigned a = word >> 24;
      p[0] = static_cast<unsigned char>(((word >> 16) & 0xFF) + (255 - a));
      p[1] = static_cast<unsigned char>(((word >> 8) & 0xFF) + (255 - a));
      p[2] = static_cast<unsigned char>((word & 0xFF) + (255 - a));
    }
  return out;
}

// Largest and mean absolute channel difference of two same-sized pictures.
struct Difference {
  int Max = 0;
  double Mean = 0;
};
inline Difference Compare(const RgbImage& a, const RgbImage& b) {
  Difference d;
  if (a.Width != b.Width || a.Height != b.Height) {
    d.Max = 256;
    return d;
  }
  double total = 0;
  for (std::size_t i = 0; i < a.Pixels.size(); ++i) {
    const int v = std::abs(static_cast<unsigned char>(a.Pixels[i]) - static_cast<unsigned char>(b.Pixels[i]));
    d.Max = std::max(d.Max, v);
    total += v;
  }
  d.Mean = a.Pixels.empty() ? 0 : total / a.Pixels.size();
  return d;
}

// The fixtures of make_fixtures.py, made once per build and script version:
// each process that finds none makes them in a private folder and moves it
// into place (the first one to finish wins; the others use its folder).
inline std::filesystem::path Fixtures() {
  static const std::filesystem::path dir = [] {
    namespace fs = std::filesystem;
    const fs::path script = LEAFCUTTER_SOURCE_DIR "/tests/images/make_fixtures.py";
    const std::string text = ReadBytes(script);
    const fs::path final = fs::path(LEAFCUTTER_BINARY_DIR) / "tests" / "images" /
                           ("fixtures-" + std::to_string(std::hash<std::string>{}(text)));
    if (fs::is_directory(final)) return final;
    fs::create_directories(final.parent_path());
    std::string pattern = (final.parent_path() / "making-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no private fixture folder";
      return final;
    }
    std::string log;
    const int status = Run(std::string(kPython) + " '" + script.string() + "' '" + pattern + "'", &log);
    EXPECT_EQ(status, 0) << log;
    std::error_code ec;
    fs::rename(pattern, final, ec);
    if (ec) fs::remove_all(pattern, ec);
    return final;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) { return ReadBytes(Fixtures() / name); }

// A one-page PDF whose page is the image (object 5) at its pixel size.
// extra holds further objects numbered from 6.
inline std::string OneImagePage(int width, int height, const std::string& imageDict, const std::string& data,
                                const std::vector<std::string>& extra = {}) {
  PdfFixture f;
  const std::string w = std::to_string(width), h = std::to_string(height);
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                  "] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>");
  const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
  f.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  f.Object(5, imageDict.substr(0, imageDict.rfind(">>")) + " /Length " + std::to_string(data.size()) +
                  " >>\nstream\n" + data + "\nendstream");
  int n = 6;
  for (const auto& e : extra) f.Object(n++, e);
  return f.Build();
}

// A stream object's text with its data.
inline std::string StreamText(const std::string& dict, const std::string& data) {
  return dict.substr(0, dict.rfind(">>")) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
         data + "\nendstream";
}

// A loaded document and the image /Im0 (or the first image) of its page 1.
struct LoadedImage {
  std::unique_ptr<engine::TPDFDocument> Document = std::make_unique<engine::TPDFDocument>();
  engine::TPDFStream* Image = nullptr;
  engine::TPDFDictionary* Resources = nullptr;
};

inline LoadedImage LoadFirstImage(const std::string& pdf) {
  using namespace engine;
  LoadedImage loaded;
  if (loaded.Document->LoadFromBytes(pdf, u"") != kLoadOk) return loaded;
  TPDFDocument& doc = *loaded.Document;
  TPDFDictionary* node = doc.PagesRoot();
  for (int depth = 0; node != nullptr && depth < 16; ++depth) {
    auto* kids = doc.ResolveAs<TPDFArray>(node->Lookup("Kids"));
    if (kids == nullptr) break;
    node = doc.ResolveAs<TPDFDictionary>(kids->Item(0));
  }
  if (node == nullptr) return loaded;
  loaded.Resources = doc.ResolveAs<TPDFDictionary>(node->Lookup("Resources"));
  if (loaded.Resources == nullptr) return loaded;
  auto* xobjects = doc.ResolveAs<TPDFDictionary>(loaded.Resources->Lookup("XObject"));
  if (xobjects == nullptr || xobjects->Count() == 0) return loaded;
  loaded.Image = doc.ResolveAs<TPDFStream>(xobjects->Pair(0).Value);
  return loaded;
}

// Decodes page 1's image at its own size (no scaling hints).
inline bool DecodeFirstImage(const std::string& pdf, engine::render::TPDFDecodedImage& out,
                             std::string& error, engine::render::TPDFImageHints hints = {}) {
  LoadedImage loaded = LoadFirstImage(pdf);
  if (loaded.Image == nullptr) {
    error = "fixture has no image";
    return false;
  }
  return engine::render::DecodeImageXObject(*loaded.Document, *loaded.Image, loaded.Resources, hints, out,
                                            error);
}

// The ARGB word of a decoded pixel.
inline std::uint32_t Pixel(const engine::render::TPDFDecodedImage& image, int x, int y) {
  std::uint32_t word;
  std::memcpy(&word, image.Raster.Row(y) + 4 * x, 4);
  return word;
}

}  // namespace leafcutter::testing
