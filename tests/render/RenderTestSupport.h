// Helpers of the renderer tests: one-page PDF fixtures, loading them, and a
// peer render by mutool for the pixel judges.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/PageRender.h"
#include "tests/objects/PdfFixture.h"

namespace leafcutter::testing {

// A one-page PDF: object 3 is the page (its dictionary gets PageEntries),
// object 4 the content stream; Extra objects are numbered from 5 on.
inline std::string OnePagePdf(const std::string& content,
                              const std::string& pageEntries = "/MediaBox [0 0 200 100]",
                              const std::vector<std::string>& extra = {},
                              const std::string& pagesEntries = "") {
  PdfFixture f;
  f.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.Object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 " + pagesEntries + " >>");
  f.Object(3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Contents 4 0 R >>");
  f.Object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  int n = 5;
  for (const auto& body : extra) f.Object(n++, body);
  return f.Build();
}

// A form XObject's object text.
inline std::string FormObject(const std::string& content, const std::string& entries) {
  return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

inline std::unique_ptr<engine::TPDFDocument> LoadPdf(const std::string& bytes) {
  auto doc = std::make_unique<engine::TPDFDocument>();
  EXPECT_EQ(doc->LoadFromBytes(bytes, u""), engine::kLoadOk);
  return doc;
}

// An 8-bit RGB picture as read from a binary PPM (what mutool writes).
struct RgbImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgb;
};

inline RgbImage ReadPpm(const std::filesystem::path& file) {
  RgbImage img;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> img.Width >> img.Height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255) return {};
  img.Rgb.resize(static_cast<std::size_t>(img.Width) * img.Height * 3);
  in.read(reinterpret_cast<char*>(img.Rgb.data()), static_cast<std::streamsize>(img.Rgb.size()));
  return img;
}

// The most frequent colour (as 0xRRGGBB) and the share of the other pixels in percent.
struct ColourShare {
  std::uint32_t Dominant = 0;
  double OtherPercent = 0;
};

inline ColourShare DominantOf(const RgbImage& img) {
  std::map<std::uint32_t, std::size_t> counts;
  const std::size_t n = static_cast<std::size_t>(img.Width) * img.Height;
  for (std::size_t i = 0; i < n; ++i)
    ++counts[(std::uint32_t{img.Rgb[i * 3]} << 16) | (std::uint32_t{img.Rgb[i * 3 + 1]} << 8) |
             img.Rgb[i * 3 + 2]];
  ColourShare s;
  std::size_t best = 0;
  for (const auto& [colour, count] : counts)
    if (count > best) {
      best = count;
      s.Dominant = colour;
    }
  s.OtherPercent = n == 0 ? 0 : 100.0 * static_cast<double>(n - best) / static_cast<double>(n);
  return s;
}

// mutool's render of page 1 at 72 dpi, or an empty image when mutool fails.
inline RgbImage MutoolRender(const std::filesystem::path& pdf) {
  const auto out = pdf.parent_path() / (pdf.stem().string() + "-mutool.ppm");
  const std::string cmd =
      "mutool draw -q -r 72 -o '" + out.string() + "' '" + pdf.string() + "' 1 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadPpm(out);
}

// pdftoppm's render of page 1 at 72 dpi, or an empty image when it fails.
inline RgbImage PopplerRender(const std::filesystem::path& pdf) {
  const auto stem = pdf.parent_path() / (pdf.stem().string() + "-pdftoppm");
  const std::string cmd =
      "pdftoppm -q -r 72 -singlefile '" + pdf.string() + "' '" + stem.string() + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadPpm(stem.string() + ".ppm");
}

// Our page bitmap (blue, green, red rows) as the RGB picture the judges read.
template <typename Bitmap>
RgbImage PageAsRgb(const Bitmap& page) {
  RgbImage rgb{page.Width, page.Height, {}};
  rgb.Rgb.reserve(static_cast<std::size_t>(page.Width) * page.Height * 3);
  for (int y = 0; y < page.Height; ++y)
    for (int x = 0; x < page.Width; ++x)
      for (int k = 2; k >= 0; --k) rgb.Rgb.push_back(page.Pixels[y * page.Stride + x * 3 + k]);
  return rgb;
}

// Page 1 of a file drawn at 72 dpi by us and by a peer, with the dominant
// colour of each; Ok when both drew pictures of the same size.
struct JudgedPage {
  bool Ok = false;
  RgbImage Mine, Peer;
  ColourShare MineShare, PeerShare;
};

// Writes bytes to file, has the peer (mutool unless given) draw it, and
// draws it ourselves expecting a complete report; a peer that draws
// nothing or a size that differs adds a failure and leaves Ok false.
inline JudgedPage JudgePage(const std::string& bytes, const std::filesystem::path& file,
                            RgbImage (*peer)(const std::filesystem::path&) = MutoolRender) {
  JudgedPage j;
  std::ofstream(file, std::ios::binary) << bytes;
  j.Peer = peer(file);
  if (j.Peer.Width <= 0) {
    ADD_FAILURE() << "the peer drew nothing of " << file;
    return j;
  }
  auto doc = LoadPdf(bytes);
  const engine::render::TPDFPageBitmap ours = engine::render::DrawPage(*doc, 1, 72);
  EXPECT_TRUE(ours.Report.Complete()) << ours.Report.Summary();
  if (ours.Width != j.Peer.Width || ours.Height != j.Peer.Height) {
    ADD_FAILURE() << "our page is " << ours.Width << "x" << ours.Height << ", the peer's " << j.Peer.Width
                  << "x" << j.Peer.Height;
    return j;
  }
  j.Mine = PageAsRgb(ours);
  j.MineShare = DominantOf(j.Mine);
  j.PeerShare = DominantOf(j.Peer);
  j.Ok = true;
  return j;
}

}  // namespace leafcutter::testing
