// `leafcutter-cli render` end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/SelectedPagesJob.h"
#include "cli/RunCli.h"
#include "platform/Bmp.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/ScratchDir.h"

namespace leafcutter::cli {
namespace {

// Drives the render command in process and checks what a caller of the tool would see: exit code,
// both text streams and the picture file. Cli runs one command line and hands back a Result;
// ReadAll loads what was written so it can be decoded or compared byte for byte. Each test first
// writes its PDF into its own scratch folder, and the refusal cases share that one PDF, so it has
// to survive each call unchanged.
struct Result {
  int Code;
  std::string Out, Err;
};

// The arguments start at the subcommand, with no program name in front. Runner and streams are new
// on each call, so text of an earlier run cannot satisfy a later check.
Result Cli(const std::vector<std::string>& args) {
  app::TEngineJobRunner runner;
  std::ostringstream out, err;
  const int code = RunCli(args, runner, out, err);
  return {code, out.str(), err.str()};
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RenderCommand, WritesTheBmpToAFileOrStandardOutput) {
  const auto dir = testing::ProcessScratchDir("render-cli");
  const auto pdf = dir / "in.pdf";
  std::ofstream(pdf, std::ios::binary) << testing::OnePagePdf("0 0 10 10 re f", "/MediaBox [0 0 100 50]");
  const auto bmpFile = dir / "out.bmp";

  // The page is 100 x 50 points at 72 to the inch, so 144 dpi doubles it to 200 x 100 pixels.
  Result r = Cli({"render", pdf.string(), "--page", "1", "--dpi", "144", "--output", bmpFile.string()});
  EXPECT_EQ(r.Code, kExitOk) << r.Err;
  EXPECT_EQ(r.Err, "");
  const auto bytes = ReadAll(bmpFile);
  const platform::BmpImage img = platform::DecodeBmp(bytes);
  EXPECT_EQ(img.width, 200);
  EXPECT_EQ(img.height, 100);

  // With - the picture itself goes to standard output, so one stray message there would break the
  // byte comparison with the file.
  r = Cli({"render", pdf.string(), "--page", "1", "--dpi", "144", "--output", "-"});
  EXPECT_EQ(r.Code, kExitOk);
  EXPECT_EQ(std::vector<std::uint8_t>(r.Out.begin(), r.Out.end()), bytes);
}

TEST(RenderCommand, SaysWhatWasNotDrawnAndRefusesBadInput) {
  const auto dir = testing::ProcessScratchDir("render-cli-bad");
  const auto pdf = dir / "shaded.pdf";
  std::ofstream(pdf, std::ios::binary) << testing::OnePagePdf("/Sh1 sh", "/MediaBox [0 0 100 50]");
  Result r = Cli({"render", pdf.string(), "--page", "1", "--output", (dir / "o.bmp").string()});
  EXPECT_EQ(r.Code, kExitOk);
  EXPECT_NE(r.Err.find("page 1: not drawn: shading: shading /Sh1 not drawn"), std::string::npos) << r.Err;

  r = Cli({"render", pdf.string(), "--page", "2", "--output", (dir / "o.bmp").string()});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_NE(r.Err.find("beyond the last page"), std::string::npos) << r.Err;

  r = Cli({"render", (dir / "missing.pdf").string(), "--page", "1", "--output", (dir / "o.bmp").string()});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.bmp"));

  // An output naming the input (here through "..") is refused; the input stays.
  const std::string before = testing::OnePagePdf("/Sh1 sh", "/MediaBox [0 0 100 50]");
  const std::string sameFile = (dir / ".." / dir.filename() / "shaded.pdf").string();
  r = Cli({"render", pdf.string(), "--page", "1", "--output", sameFile});
  EXPECT_EQ(r.Code, kExitUsage);
  EXPECT_NE(r.Err.find("unknown picture type '.pdf'"), std::string::npos) << r.Err;
  // Naming the format gets past the file-type refusal above, so this call reaches the check
  // against the input path.
  r = Cli({"render", pdf.string(), "--page", "1", "--output", sameFile, "--format", "bmp"});
  EXPECT_EQ(r.Code, kExitUsage);
  EXPECT_NE(r.Err.find("names the input file"), std::string::npos) << r.Err;
  std::ifstream in(pdf, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);

  // A folder that does not exist: the reason names the file.
  r = Cli({"render", pdf.string(), "--page", "1", "--output", (dir / "no" / "o.bmp").string()});
  EXPECT_EQ(r.Code, kExitFailed);
  EXPECT_NE(r.Err.find((dir / "no" / "o.bmp").string()), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace leafcutter::cli
