// leafcutter-cli end to end with the real jobs and engine: removal on real
// files, bad inputs, `info` and `copy-pages`. Inputs never change.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/SelectedPagesJob.h"
#include "cli/RunCli.h"
#include "platform/Bmp.h"
#include "tests/app/JobFixtures.h"
#include "tests/cli/CliTestSupport.h"

using namespace leafcutter;
using namespace leafcutter::cli;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

// Checksums of every file below dir.
std::map<std::string, std::string> Checksums(const fs::path& dir) {
  // The keys are full paths, so comparing two of these maps shows a new or missing file as well as
  // a changed one. Folders are not recorded, and the iterator does not follow symbolic links to
  // folders, so a link back to dir cannot make it loop.
  std::map<std::string, std::string> sums;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) sums[e.path().string()] = Checksum(e.path());
  return sums;
}

// Fixture for tests that run real commands on real files. Each test works in a directory named
// after itself, so that the tests, which reuse names such as ten.pdf and twelve.pdf, do not meet
// each other's files.
class CliEngine : public ::testing::Test {
 protected:
  // gtest builds the fixture while its test is the current one, so current_test_info() is set
  // here. The name becomes part of the directory, as in "cli-ReportOverAnInput".
  CliEngine()
      : dir(JobTestDir(std::string("cli-") +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  // Gives a file's path as the command line and the expected messages spell it. P("") gives the
  // directory with a trailing separator, which is why the clash tests can write P("") + "a_X.pdf".
  std::string P(const std::string& name) const { return (dir / name).string(); }
  // The parent folders are made first, so a name such as "tree/sub/a.pdf" works without further
  // setup.
  void Pdf(const std::string& name, int pages) {
    fs::create_directories((dir / name).parent_path());
    WriteBytes(dir / name, PagesDocument(pages));
  }
  // Both names are relative to dir, and the owner password is always "owner". The quotes around
  // user keep an empty password as an argument of its own in the shell; the value itself must not
  // hold a single quote. A failed ASSERT leaves only this helper, so the calling test still goes
  // on.
  void Encrypt(const std::string& from, const std::string& to, const std::string& user) {
    ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt '" + user + "' owner 256 -- " + Quote(dir / from) +
                                       " " + Quote(dir / to)),
              0);
  }
  fs::path dir;
};

// One selection is applied to two files of different length. "2,5, 9-10" names pages 2, 5, 9 and
// 10, so both lose four pages: 12 leaves 8 and 10 leaves 6, with four in each backup.
TEST_F(CliEngine, RemoveWritesOutputBackupAndReport) {
  Pdf("twelve.pdf", 12);
  Pdf("ten.pdf", 10);
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "bak");
  // Taken before the run, so the map holds just the two source files; the outputs, the backups and
  // the report written later are not in it.
  const auto inputs = Checksums(dir);
  const Result r = Cli({"remove", "--pages", "2,5, 9-10", "--output-dir", P("out"), "--backup-dir", P("bak"),
                        "--report", P("out/report.csv"), "--jobs", "2", P("twelve.pdf"), P("ten.pdf")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // The lines must come in the order of the arguments, even though two jobs are allowed to run.
  EXPECT_EQ(r.out, P("twelve.pdf") + "\t4 Page(s) removed!\n" + P("ten.pdf") + "\t4 Page(s) removed!\n");
  EXPECT_TRUE(QpdfCheckPasses(dir / "out/twelve-Clean.pdf"));
  EXPECT_EQ(PdfInfoPages(dir / "out/twelve-Clean.pdf"), 8);
  EXPECT_EQ(PdfInfoPages(dir / "out/ten-Clean.pdf"), 6);
  EXPECT_EQ(PdfInfoPages(dir / "bak/twelve_Deleted.pdf"), 4);
  // Comparing rendered pages shows that the right pages were taken, not just the right number. The
  // output keeps 1, 3, 4, 6 and so on, so its page 2 is input page 3; the backup holds 2, 5, 9,
  // 10, so its page 4 is input page 10.
  EXPECT_TRUE(RenderPage(dir / "out/twelve-Clean.pdf", 2) == RenderPage(dir / "twelve.pdf", 3));
  EXPECT_TRUE(RenderPage(dir / "bak/ten_Deleted.pdf", 4) == RenderPage(dir / "ten.pdf", 10));
  const std::string report = ReadBytes(dir / "out/report.csv");
  // The commas of the selection appear as semicolons in the report, so the selection stays within
  // one CSV field, and its space is kept. A row ends in CR LF. The search starts at a comma
  // because what comes before the file name is not checked.
  EXPECT_NE(report.find(",twelve.pdf,4,2;5; 9-10," + P("twelve.pdf") + "\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find(",ten.pdf,4,2;5; 9-10," + P("ten.pdf") + "\r\n"), std::string::npos) << report;
  EXPECT_EQ(Checksums(dir / "bak").size(), 2u);
  for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
}

TEST_F(CliEngine, BadInputsGiveTheirMessageAndChangeNoInput) {
  Pdf("good.pdf", 5);
  WriteBytes(dir / "text.pdf", "just text, not a PDF\n");
  WriteBytes(dir / "damaged.pdf", "%PDF-1.4\nnothing a repair scan could use\n%%EOF\n");
  // No --password is given in this test, so a file with a non-empty user password has to be
  // refused like the invalid ones.
  Encrypt("good.pdf", "locked.pdf", "secret");
  fs::create_directories(dir / "folder");
  const auto inputs = Checksums(dir);
  // The path appears twice in such a line: first as the file column, then again inside the
  // message.
  auto refused = [&](const std::string& name) {
    return P(name) + "\t" + P(name) + " is secured or not a valid pdf file.\n";
  };

  // Refused files keep their place; the good file is still processed.
  Result r = Cli({"remove", "--pages", "2", P("missing.pdf"), P("text.pdf"), P("damaged.pdf"),
                  P("locked.pdf"), P("good.pdf")});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_EQ(r.out, P("missing.pdf") + "\tNo such file or folder.\n" + refused("text.pdf") +
                       refused("damaged.pdf") + refused("locked.pdf") + P("good.pdf") +
                       "\t1 Page(s) removed!\n");
  // Without --output-dir the output lands beside its input. It is deleted here so that the file
  // count at the end of the test can equal the count taken before the first run.
  fs::remove(dir / "good-Clean.pdf");

  // A folder without PDF files: nothing to do.
  r = Cli({"remove", "--pages", "2", P("folder")});
  // Having nothing to process counts as a usage error, unlike the run above, where single files
  // failed and the status was kExitFailed.
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "leafcutter-cli: Please add a file to remove page(s).\n");

  // An output folder that does not exist.
  r = Cli({"remove", "--pages", "2", "--output-dir", P("nowhere"), P("good.pdf")});
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_EQ(r.err, "leafcutter-cli: Please specify output location.\n");

  // An empty suffix with outputs beside the inputs.
  r = Cli({"remove", "--pages", "2", "--suffix", "", P("good.pdf")});
  // With no suffix and no output folder, the output name for good.pdf would be good.pdf itself, so
  // the run has to stop before writing.
  EXPECT_EQ(r.code, kExitUsage);
  EXPECT_NE(r.err.find("would replace that input"), std::string::npos) << r.err;

  for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
  EXPECT_EQ(Checksums(dir).size(), inputs.size());  // nothing written beside them
}

TEST_F(CliEngine, InfoDescribesEachFileOrSaysWhyNot) {
  Pdf("seven.pdf", 7);
  // An empty user password lets info open the file without --password, and it still reports the
  // encryption. The remove command is stricter: the password test below expects it to refuse such
  // a file until --password "" is given.
  Encrypt("seven.pdf", "open.pdf", "");
  Encrypt("seven.pdf", "locked.pdf", "secret");
  WriteBytes(dir / "text.pdf", "text\n");
  const Result r =
      Cli({"info", P("seven.pdf"), P("open.pdf"), P("locked.pdf"), P("text.pdf"), P("missing.pdf")});
  // One unreadable file is enough for kExitFailed, yet the lines of the readable files are still
  // expected. The last check of this test shows that a good file alone gives kExitOk.
  EXPECT_EQ(r.code, kExitFailed);
  std::ostringstream want;
  // The columns are file, pages, size in bytes, version and encryption, separated by tabs. The
  // version of open.pdf is read from the file, because qpdf may raise it when it encrypts; the
  // unencrypted file keeps 1.6.
  want << P("seven.pdf") << "\t7\t" << fs::file_size(dir / "seven.pdf") << "\t1.6\tnone\n"
       << P("open.pdf") << "\t7\t" << fs::file_size(dir / "open.pdf") << "\t"
       << PdfInfoField(dir / "open.pdf", "PDF version:") << "\tAES-256\n"
       << P("locked.pdf") << "\terror: encrypted, a password is required (engine code 404)\n"
       << P("text.pdf") << "\terror: not a valid pdf file (engine code 409)\n"
       << P("missing.pdf") << "\terror: No such file or folder.\n";
  EXPECT_EQ(r.out, want.str());
  EXPECT_EQ(Cli({"info", P("seven.pdf")}).code, kExitOk);
}

// --json: the same facts as JSON Lines. File names are escaped, and bytes
// that are not UTF-8 become U+FFFD so the line stays valid JSON.
TEST_F(CliEngine, InfoJsonGivesOneObjectPerFile) {
  // A hex escape takes in every hex digit that follows it, so the character after \xa9 matters:
  // the dot ends the escape, where a letter from a to f would be swallowed.
  const std::string odd = "q\"b\\c\t\xc3\xa9.pdf";  // quote, backslash, tab, e-acute
  Pdf(odd, 3);
  WriteBytes(dir / "text.pdf", "text\n");
  // The file with the \xff byte is never created. Its error line is enough to show how an invalid
  // byte in a name is replaced.
  const Result r = Cli({"info", "--json", P(odd), P("text.pdf"), P("gone\xff.pdf")});
  EXPECT_EQ(r.code, kExitFailed);
  std::ostringstream want;
  want << "{\"file\":\"" << dir.string()
       << "/q\\\"b\\\\c\\u0009\xc3\xa9.pdf\",\"pages\":3,\"size\":" << fs::file_size(dir / odd)
       << ",\"version\":\"1.6\",\"encryption\":\"none\"}\n"
       << "{\"file\":\"" << dir.string()
       << "/text.pdf\",\"error\":\"not a valid pdf file (engine code 409)\"}\n"
       << "{\"file\":\"" << dir.string()
       << "/gone\xef\xbf\xbd.pdf\",\"error\":\"No such file or folder.\"}\n";
  EXPECT_EQ(r.out, want.str());
}

// --verbose adds what the engine repaired or skipped, one line each after
// the file's line (a list in JSON); scan says the same on stderr and keeps
// its lines as they are.
TEST_F(CliEngine, VerboseInfoAndScanTellWhatWasRepaired) {
  Pdf("sound.pdf", 2);
  std::string damaged = PagesDocument(3);
  // "startxref\n" is 10 characters long, so at is the first digit of the offset that follows it.
  // rfind picks the last such keyword in the document.
  const std::size_t at = damaged.rfind("startxref\n") + 10;
  // Only the digits up to the line end are replaced. Offset 12 holds no cross-reference data, so
  // the engine has to rebuild the table, and the same 12 must come back as the byte position in
  // the diagnostics.
  damaged.replace(at, damaged.find('\n', at) - at, "12");  // inside the header
  WriteBytes(dir / "damaged.pdf", damaged);
  // The text stops at the opening bracket, so the number of objects found, which depends on the
  // generated document, is not fixed here.
  const std::string repaired =
      "repaired: the cross-reference data cannot be read; the table was rebuilt by "
      "scanning the file (";

  Result r = Cli({"info", "--verbose", P("sound.pdf"), P("damaged.pdf")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  std::ostringstream head;
  // damaged.size() is the length after the edit; replacing the offset with two digits may have
  // shortened the document.
  head << P("sound.pdf") << "\t2\t" << fs::file_size(dir / "sound.pdf") << "\t1.6\tnone\n"
       << P("damaged.pdf") << "\t3\t" << damaged.size() << "\t1.6\tnone\n"
       << P("damaged.pdf") << "\t" << repaired;
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with head.
  EXPECT_EQ(r.out.rfind(head.str(), 0), 0u) << r.out;
  // Three lines: one for the sound file, one for the damaged file and one for its single repair.
  // The sound file must add no line of its own.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  EXPECT_NE(r.out.find("objects found) (byte 12)\n"), std::string::npos) << r.out;

  r = Cli({"info", "--json", "--verbose", P("sound.pdf"), P("damaged.pdf")});
  // A file with nothing to report still carries the key, with an empty list, so a reader of the
  // JSON need not treat it as a special case.
  EXPECT_NE(r.out.find("\"encryption\":\"none\",\"diagnostics\":[]}\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"diagnostics\":[{\"kind\":\"repaired\",\"offset\":12,\"message\":\"the "
                       "cross-reference data cannot be read;"),
            std::string::npos)
      << r.out;

  r = Cli({"scan", P("sound.pdf"), P("damaged.pdf")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // scan prints one line per page: 2 for sound.pdf and 3 for damaged.pdf. The repair message must
  // not add to them, since it goes to stderr.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
  EXPECT_EQ(r.err.find("sound.pdf"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("leafcutter-cli: " + P("damaged.pdf") + ": " + repaired), std::string::npos) << r.err;
}

TEST_F(CliEngine, CopyPagesWritesTheListedPagesOrFails) {
  Pdf("ten.pdf", 10);
  const std::string before = Checksum(dir / "ten.pdf");
  // "3-4,9" names three pages, so page 3 of the copy has to be page 9 of the input.
  Result r = Cli({"copy-pages", P("ten.pdf"), "3-4,9", P("part.pdf")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, P("part.pdf") + "\t3 page(s) written\n");
  EXPECT_TRUE(QpdfCheckPasses(dir / "part.pdf"));
  EXPECT_EQ(PdfInfoPages(dir / "part.pdf"), 3);
  EXPECT_TRUE(RenderPage(dir / "part.pdf", 3) == RenderPage(dir / "ten.pdf", 9));

  // The strict reading: "z" and "N-" name the last pages, a backward range counts down.
  r = Cli({"copy-pages", P("ten.pdf"), "z, 3 - 1, 9-", P("more.pdf")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(PdfInfoPages(dir / "more.pdf"), 6);
  EXPECT_TRUE(RenderPage(dir / "more.pdf", 1) == RenderPage(dir / "ten.pdf", 10));
  EXPECT_TRUE(RenderPage(dir / "more.pdf", 4) == RenderPage(dir / "ten.pdf", 1));

  // Each row holds the arguments, the exit status and the whole of stderr. Text that cannot be
  // read as a range is a usage error, even if another item in the list is valid, as in "abc,2".
  // What only shows up against the files, such as page 50 of a 10-page document, is kExitFailed.
  const std::vector<std::tuple<std::vector<std::string>, int, std::string>> failures = {
      {{"copy-pages", P("ten.pdf"), "50", P("none.pdf")},
       kExitFailed,
       "leafcutter-cli: the range list names no page of " + P("ten.pdf") + " (it has 10 page(s))\n"},
      {{"copy-pages", P("missing.pdf"), "1", P("none.pdf")},
       kExitFailed,
       "leafcutter-cli: cannot open " + P("missing.pdf") + ": No such file or directory (engine code 401)\n"},
      {{"copy-pages", P("ten.pdf"), "1", P("ten.pdf")},
       kExitFailed,
       "leafcutter-cli: the output file " + P("ten.pdf") + " names the input file\n"},
      {{"copy-pages", P("ten.pdf"), "1", P("no/such/folder/x.pdf")},
       kExitFailed,
       "leafcutter-cli: cannot create " + P("no/such/folder/x.pdf") + ": No such file or directory\n"},
      {{"copy-pages", P("ten.pdf"), "abc,2", P("none.pdf")},
       kExitUsage,
       "leafcutter-cli: RANGES: 'abc' is not a page number or a range such as 9-10\n"},
      {{"copy-pages", P("ten.pdf"), "2x", P("none.pdf")},
       kExitUsage,
       "leafcutter-cli: RANGES: '2x' is not a page number or a range such as 9-10\n"},
  };
  for (const auto& [args, code, message] : failures) {
    r = Cli(args);
    // args[2] is the range list, which labels the failing row.
    EXPECT_EQ(r.code, code) << args[2];
    EXPECT_EQ(r.err, message);
    EXPECT_EQ(r.out, "");
  }
  // No refused run may leave an output behind. The checksum after it covers the row that names
  // ten.pdf as its own output.
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
  EXPECT_EQ(Checksum(dir / "ten.pdf"), before);
}

// One selection on a 12-page file, with a backup, through the whole command
// line: the status count, the pages of the output and of the backup (pdfinfo)
// and the exit status all agree, and what is refused writes nothing.
TEST_F(CliEngine, SelectionDecidesCountOutputBackupAndExitStatus) {
  Pdf("twelve.pdf", 12);
  const std::string before = Checksum(dir / "twelve.pdf");
  // The expected results of one selection. The page counts refer to the one 12-page input, so
  // output and backup add up to 12 whenever both are written.
  struct Case {
    std::string selection;
    std::string status;  // empty: refused as a usage error, no line
    int output, backup;  // pages; 0: not written
    int exit;
    std::string err;  // a part of stderr
  };
  // Pages form a set: "5,2,2-3" is 2, 3 and 5, so three are removed, and "3,50" removes only page
  // 3 because 50 does not exist. A selection that leaves no page to remove, or no page to keep,
  // fails without writing. Unlike copy-pages, remove refuses a backward range, and the whole list
  // with it.
  const std::vector<Case> cases = {
      {"2,5, 9-10", "4 Page(s) removed!", 8, 4, kExitOk, ""},
      {"3-5,2", "4 Page(s) removed!", 8, 4, kExitOk, ""},
      {"1 - 3 , 5", "4 Page(s) removed!", 8, 4, kExitOk, ""},
      {"5,2,2-3", "3 Page(s) removed!", 9, 3, kExitOk, ""},
      {"10-", "3 Page(s) removed!", 9, 3, kExitOk, ""},
      {"z", "1 Page(s) removed!", 11, 1, kExitOk, ""},
      {"last,1", "2 Page(s) removed!", 10, 2, kExitOk, ""},
      {"3,50", "1 Page(s) removed!", 11, 1, kExitOk, ""},
      {"13", "0 Page(s) removed!", 0, 0, kExitFailed, "warning: the selection names no page of the file"},
      {"0", "0 Page(s) removed!", 0, 0, kExitFailed, "warning: the selection names no page of the file"},
      {"1-12", "Failed!", 0, 0, kExitFailed, "the selection names every page"},
      {"2-z,1", "Failed!", 0, 0, kExitFailed, "the selection names every page"},
      {"12-1", "", 0, 0, kExitUsage, "'12-1' runs backwards"},
      {"5-3,2", "", 0, 0, kExitUsage, "'5-3' runs backwards"},
      {"2 5", "", 0, 0, kExitUsage, "'2 5' is not a page number"},
      {"1-3-9", "", 0, 0, kExitUsage, "'1-3-9' has more than one '-'"},
      {"abc", "", 0, 0, kExitUsage, "'abc' is not a page number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    // Both folders are emptied for each case. Otherwise the files of an earlier selection would
    // break the is_empty checks or stand in for an output that was not written.
    fs::remove_all(dir / "out");
    fs::remove_all(dir / "bak");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "bak");
    const Result r = Cli({"remove", "--pages", c.selection, "--output-dir", P("out"), "--backup-dir",
                          P("bak"), P("twelve.pdf")});
    EXPECT_EQ(r.code, c.exit) << r.err;
    EXPECT_EQ(r.out, c.status.empty() ? "" : P("twelve.pdf") + "\t" + c.status + "\n");
    // An empty err is found in any text, so this line proves nothing for the successful cases; the
    // exact comparison below covers them.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
    if (c.output == 0) {
      EXPECT_TRUE(fs::is_empty(dir / "out"));
    } else {
      EXPECT_TRUE(QpdfCheckPasses(dir / "out/twelve-Clean.pdf"));
      EXPECT_EQ(PdfInfoPages(dir / "out/twelve-Clean.pdf"), c.output);
      // The count is always input pages minus output pages.
      EXPECT_EQ(c.status, std::to_string(12 - c.output) + " Page(s) removed!");
    }
    if (c.backup == 0)
      EXPECT_TRUE(fs::is_empty(dir / "bak"));
    else
      EXPECT_EQ(PdfInfoPages(dir / "bak/twelve_Deleted.pdf"), c.backup);
  }
  EXPECT_EQ(Checksum(dir / "twelve.pdf"), before);
}

// A run whose files would clash is refused before anything is written: the
// exit status is 2, one line names both files, and every input is unchanged.
class CliClash : public CliEngine {
 protected:
  // Runs args and expects a usage error with exactly one line on stderr. The two maps are compared
  // whole, so an added file fails the check just as a changed one does; a new empty folder would
  // not be noticed.
  void ExpectRefusedAndUntouched(const std::vector<std::string>& args, const std::string& reason) {
    const auto before = Checksums(dir);
    const Result r = Cli(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err, "leafcutter-cli: " + reason + "\n");
    EXPECT_EQ(Checksums(dir), before);  // every input unchanged, nothing new written
  }
};

TEST_F(CliClash, ReportOverAnInput) {
  Pdf("a.pdf", 3);
  ExpectRefusedAndUntouched({"remove", "--pages", "2", "--report", P("a.pdf"), P("a.pdf")},
                            "the report " + P("a.pdf") + " would replace the input " + P("a.pdf") +
                                "; choose another --report file");
  // Also through "..", a symbolic link and a relative name.
  fs::create_directories(dir / "sub");
  // The link points back to dir, so from dir/sub the path "../link/sub/../a.pdf" goes up to dir,
  // through the link to dir again, into sub and out of it, and ends at the input a.pdf.
  fs::create_directory_symlink(dir, dir / "link");
  // The working directory belongs to the whole process, so it is put back at the end for the tests
  // that follow. While it is changed, the paths from P() must still resolve, which requires dir to
  // be absolute.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir / "sub");
  // The clash is found on the resolved file, but the message repeats the report path as it was
  // typed.
  ExpectRefusedAndUntouched({"remove", "--pages", "2", "--report", "../link/sub/../a.pdf", P("a.pdf")},
                            "the report ../link/sub/../a.pdf would replace the input " + P("a.pdf") +
                                "; choose another --report file");
  fs::current_path(cwd);
}

TEST_F(CliClash, TwoOutputsOfTheSameNameWithRecursive) {
  Pdf("tree/a.pdf", 3);
  Pdf("tree/sub/a.pdf", 4);
  fs::create_directories(dir / "out");
  // Without the folder structure both inputs map to out/a-Clean.pdf. The message names the file in
  // the subfolder as the one that would replace the output of tree/a.pdf.
  ExpectRefusedAndUntouched({"remove", "--pages", "2", "--output-dir", P("out"), "--recursive", P("tree")},
                            "the output " + P("out") + "/a-Clean.pdf of " + P("tree/sub/a.pdf") +
                                " would replace the output " + P("out") + "/a-Clean.pdf of " +
                                P("tree/a.pdf") +
                                "; use --keep-structure to keep files of different subfolders apart");
  // With the structure kept, each gets its own.
  const Result r =
      Cli({"remove", "--pages", "2", "--output-dir", P("out"), "--recursive", "--keep-structure", P("tree")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // One page is removed from each: 3 leaves 2, and 4 leaves 3. The sub folder below out was not
  // created by the test, so the run has to make it.
  EXPECT_EQ(PdfInfoPages(dir / "out/a-Clean.pdf"), 2);
  EXPECT_EQ(PdfInfoPages(dir / "out/sub/a-Clean.pdf"), 3);
}

TEST_F(CliClash, BackupOverItsOutputThroughEqualSuffixes) {
  Pdf("a.pdf", 3);
  // The backup folder is the input's own folder, where the output also goes by default. With "_X"
  // as both suffixes, the output and the backup would both be a_X.pdf.
  ExpectRefusedAndUntouched(
      {"remove", "--pages", "2", "--suffix", "_X", "--backup-dir", P(""), "--backup-suffix", "_X",
       P("a.pdf")},
      "the backup " + P("") + "a_X.pdf of " + P("a.pdf") + " would replace the output " + P("a_X.pdf") +
          " of " + P("a.pdf") +
          "; give --suffix and --backup-suffix different values, or a --backup-dir apart "
          "from the outputs");
}

// A backup that would be the input itself is skipped; the row and the exit
// status say so.
TEST_F(CliEngine, BackupNamingTheInputIsSkippedAndSaidSo) {
  Pdf("a.pdf", 3);
  const std::string before = Checksum(dir / "a.pdf");
  // An empty backup suffix in the input's own folder makes the backup name a.pdf, the input
  // itself. The output is a different file and is still written, so this is not refused up front
  // like the clashes above; the missing backup turns the status into kExitFailed.
  const Result r = Cli({"remove", "--pages", "2", "--backup-dir", P(""), "--backup-suffix", "", P("a.pdf")});
  EXPECT_EQ(r.code, kExitFailed);
  EXPECT_EQ(r.out, P("a.pdf") + "\t1 Page(s) removed! No backup written: it would replace the input.\n");
  EXPECT_EQ(r.err,
            P("a.pdf") + ": no backup written: the backup file " + P("") + "a.pdf would replace the input\n");
  EXPECT_EQ(Checksum(dir / "a.pdf"), before);
  EXPECT_EQ(PdfInfoPages(dir / "a-Clean.pdf"), 2);
}

}  // namespace

namespace {

// --password on qpdf-made files: a user password, an owner-only file (empty
// user password) and one whose permissions forbid page assembly.
TEST_F(CliEngine, PasswordOpensEncryptedFilesAndOutputsStayEncrypted) {
  Pdf("plain.pdf", 4);
  Encrypt("plain.pdf", "user.pdf", "secret");
  Encrypt("plain.pdf", "owneronly.pdf", "");
  // Encrypt() takes no permission options, so qpdf is called directly. With the empty user
  // password the ban on assembly applies and remove must refuse; the owner password lifts it, as
  // the last two cases show.
  ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt '' owner 256 --assemble=n -- " +
                                     Quote(dir / "plain.pdf") + " " + Quote(dir / "fixed.pdf")),
            0);
  fs::create_directories(dir / "out");
  const auto inputs = Checksums(dir);
  struct Case {
    // Either empty or the option and its value. This keeps "no --password" apart from an empty
    // password, which give different results for owneronly.pdf.
    std::vector<std::string> password;  // the option, when given
    std::string file, status;
  } cases[] = {
      {{"--password", "secret"}, "user.pdf", "\t2 Page(s) removed!\n"},
      {{}, "user.pdf", "\t" + P("user.pdf") + " is secured or not a valid pdf file.\n"},
      {{"--password", "wrong"}, "user.pdf", "\t" + P("user.pdf") + " is secured or not a valid pdf file.\n"},
      {{}, "owneronly.pdf", "\t" + P("owneronly.pdf") + " is secured or not a valid pdf file.\n"},
      {{"--password", ""}, "owneronly.pdf", "\t2 Page(s) removed!\n"},
      {{"--password", ""}, "fixed.pdf", "\t" + P("fixed.pdf") + " is protected against page changes.\n"},
      {{"--password", "owner"}, "fixed.pdf", "\t2 Page(s) removed!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.password.empty() ? "" : " with '" + c.password[1] + "'"));
    // Removes what an earlier case wrote for the same file, so the checks below cannot pass on an
    // old output. It does no harm when the file does not exist.
    fs::remove(dir / "out" / (fs::path(c.file).stem().string() + "-Clean.pdf"));
    std::vector<std::string> args{"remove", "--pages", "2-3", "--output-dir", P("out")};
    args.insert(args.end(), c.password.begin(), c.password.end());
    args.push_back(P(c.file));
    const Result r = Cli(args);
    EXPECT_EQ(r.out, P(c.file) + c.status) << r.err;
    // The refused cases end here. Those that go on all have a password, which the access to
    // c.password[1] below relies on.
    if (c.status != "\t2 Page(s) removed!\n") continue;
    const fs::path output = dir / "out" / (fs::path(c.file).stem().string() + "-Clean.pdf");
    const std::string pw = c.password[1];
    std::string log;
    EXPECT_EQ(leafcutter::testing::Run("qpdf --check --password='" + pw + "' " + Quote(output), &log), 0)
        << log;
    // qpdf prints the revision of the security handler; revision 6 is the one used with AES-256
    // keys.
    EXPECT_NE(log.find("R = 6"), std::string::npos) << "the output keeps the input's encryption: " << log;
    std::string pages;
    leafcutter::testing::Run("qpdf --show-npages --password='" + pw + "' " + Quote(output), &pages);
    EXPECT_EQ(pages, "2\n");
  }
  // The removed pages go into a backup encrypted as the input and the output are.
  fs::create_directories(dir / "bak");
  fs::remove(dir / "out" / "user-Clean.pdf");
  const Result withBackup = Cli({"remove", "--pages", "2-3", "--output-dir", P("out"), "--backup-dir",
                                 P("bak"), "--password", "secret", P("user.pdf")});
  EXPECT_EQ(withBackup.code, kExitOk) << withBackup.err;
  EXPECT_EQ(withBackup.out, P("user.pdf") + "\t2 Page(s) removed!\n");
  // The backup is found by listing the folder instead of by its name, and the size check also
  // makes sure that nothing else was written there.
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(dir / "bak")) backups.push_back(entry.path());
  ASSERT_EQ(backups.size(), 1u);
  std::string backupPages;
  EXPECT_EQ(
      leafcutter::testing::Run("qpdf --show-npages --password=secret " + Quote(backups[0]), &backupPages), 0);
  EXPECT_EQ(backupPages, "2\n");
  // The same command without the password has to fail, which proves that the backup is really
  // encrypted. stderr is captured so that a failure can show what qpdf said.
  std::string noPassword;
  EXPECT_NE(leafcutter::testing::Run("qpdf --show-npages " + Quote(backups[0]) + " 2>&1", &noPassword), 0)
      << "the backup is encrypted: " << noPassword;
  EXPECT_EQ(Cli({"info", "--password", "secret", P("user.pdf")}).out,
            P("user.pdf") + "\t4\t" + std::to_string(fs::file_size(dir / "user.pdf")) + "\t1.7\tAES-256\n");
  const Result copy = Cli({"copy-pages", "--password", "secret", P("user.pdf"), "1,4", P("out/copy.pdf")});
  EXPECT_EQ(copy.code, kExitOk) << copy.err;
  EXPECT_EQ(copy.out, P("out/copy.pdf") + "\t2 page(s) written\n");
  // The copy keeps the input's encryption: qpdf opens it with the same
  // password and reports the same handler and permissions.
  auto encryption = [](const fs::path& file) {
    std::string out;
    leafcutter::testing::Run("(qpdf --show-encryption --password=secret " + Quote(file) + " 2>/dev/null)",
                             &out);
    return out;
  };
  // This has to hold for the comparisons below to mean anything: if qpdf failed on both files, two
  // empty texts would count as equal.
  EXPECT_NE(encryption(dir / "user.pdf").find("R = 6"), std::string::npos);
  EXPECT_EQ(encryption(dir / "out/copy.pdf"), encryption(dir / "user.pdf"));
  EXPECT_EQ(encryption(backups[0]), encryption(dir / "user.pdf"));
  EXPECT_EQ(encryption(dir / "out/user-Clean.pdf"), encryption(dir / "user.pdf"));
  std::string log;
  EXPECT_EQ(leafcutter::testing::Run("qpdf --check --password=secret " + Quote(dir / "out/copy.pdf"), &log),
            0)
      << log;
  EXPECT_NE(leafcutter::testing::Run("qpdf --check " + Quote(dir / "out/copy.pdf"), &log), 0);
  for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
}

}  // namespace

namespace {

// A file named with Latin-1 bytes ("\xe9" is e-acute there, and no UTF-8).
constexpr const char* kLatin1Name = "lat\xe9";

}  // namespace

// File names are bytes: every command opens a Latin-1 name as it stands,
// and what it writes keeps those bytes in its name; JSON shows U+FFFD.
TEST_F(CliEngine, FileNamesThatAreNotUtf8WorkInEveryCommand) {
  const std::string name = std::string(kLatin1Name) + ".pdf";
  Pdf(name, 4);
  const std::string in = P(name);
  const auto inputs = Checksums(dir);

  Result r = Cli({"info", in});
  EXPECT_EQ(r.code, kExitOk) << r.out;
  // The 3 extra characters are a tab, the page count "4" and another tab.
  EXPECT_EQ(r.out.substr(0, in.size() + 3), in + "\t4\t");
  r = Cli({"info", "--json", in});
  EXPECT_NE(r.out.find("lat\xef\xbf\xbd.pdf\",\"pages\":4"), std::string::npos) << r.out;

  fs::create_directories(dir / "bak");
  // No --output-dir is given, so the output is expected beside the input, with the suffix added
  // after the raw \xe9 byte. The report's own name holds such a byte too.
  r = Cli({"remove", "--pages", "2", "--backup-dir", P("bak"), "--report", P("r\xe9.csv"), in});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(r.out, in + "\t1 Page(s) removed!\n");
  EXPECT_EQ(PdfInfoPages(dir / (std::string(kLatin1Name) + "-Clean.pdf")), 3);
  EXPECT_EQ(PdfInfoPages(dir / "bak" / (std::string(kLatin1Name) + "_Deleted.pdf")), 1);
  // The report holds the name byte for byte, unlike the JSON above.
  EXPECT_NE(ReadBytes(dir / "r\xe9.csv").find(name), std::string::npos);

  r = Cli({"scan", in});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
  EXPECT_EQ(r.out.rfind(in + "\t1\t", 0), 0u) << r.out;

  // "z-3" counts down from the last page, giving 4 and 3, so the first page of the copy is input
  // page 4.
  r = Cli({"copy-pages", in, "z-3", P("c\xe9.pdf")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  EXPECT_TRUE(RenderPage(dir / "c\xe9.pdf", 1) == RenderPage(dir / name, 4));

  r = Cli({"render", in, "--page", "last", "--dpi", "20", "--output", P("p\xe9.png")});
  EXPECT_EQ(r.code, kExitOk) << r.err;
  // These eight bytes are the PNG signature.
  EXPECT_EQ(ReadBytes(dir / "p\xe9.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

  for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
}

// render writes the type the name or --format asks for: a PNG whose pixels
// are those of the BMP, and a BMP on standard output.
TEST_F(CliEngine, RenderWritesPngOrBmp) {
  Pdf("three.pdf", 3);
  Result r = Cli({"render", P("three.pdf"), "--page", "2", "--dpi", "30", "--output", P("p.png")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  // The extension is in capitals on purpose: the type must be recognised whatever its case. The
  // comparison with standard output below relies on this file being a BMP.
  r = Cli({"render", P("three.pdf"), "--page", "2", "--dpi", "30", "--output", P("p.BMP")});
  ASSERT_EQ(r.code, kExitOk) << r.err;
  const Result stdoutBmp = Cli({"render", P("three.pdf"), "--page", "2", "--dpi", "30", "--output", "-"});
  EXPECT_EQ(stdoutBmp.out, ReadBytes(dir / "p.BMP"));
  const Result stdoutPng =
      Cli({"render", P("three.pdf"), "--page", "2", "--dpi", "30", "--output", "-", "--format", "png"});
  EXPECT_EQ(stdoutPng.out, ReadBytes(dir / "p.png"));
  // Here the name says PNG and the option says BMP; the option has to win, as the "BM" at the
  // start of the file shows.
  r = Cli(
      {"render", P("three.pdf"), "--page", "2", "--dpi", "30", "--output", P("bmp.png"), "--format", "bmp"});
  EXPECT_EQ(ReadBytes(dir / "bmp.png").substr(0, 2), "BM");
  // The same pixels: the PNG read back by libpng, the BMP by our reader.
  const std::string pngBytes = ReadBytes(dir / "p.png");
  // libpng's simplified API needs the structure zeroed and its version set before the first call.
  // The read from memory does not copy the data, so pngBytes has to live until
  // png_image_finish_read returns.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, pngBytes.data(), pngBytes.size()));
  // Asks for three bytes per pixel in blue, green, red order, the order a BMP uses. It must be set
  // before PNG_IMAGE_SIZE, which computes the buffer size from the format.
  image.format = PNG_FORMAT_BGR;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  const std::string bmpBytes = ReadBytes(dir / "p.BMP");
  const platform::BmpImage bmp =
      platform::DecodeBmp(std::span(reinterpret_cast<const std::uint8_t*>(bmpBytes.data()), bmpBytes.size()));
  // Fatal checks, because the loop below uses the BMP's width and height to read both buffers and
  // could run past the end of the PNG's if the sizes differed.
  ASSERT_EQ(static_cast<int>(image.width), bmp.width);
  ASSERT_EQ(static_cast<int>(image.height), bmp.height);
  // The bytes of real pixels in a row. The PNG rows are packed, since a stride of 0 was passed,
  // while BMP rows may end in padding; so the BMP advances by its stride and only these bytes are
  // compared.
  const std::size_t row = static_cast<std::size_t>(bmp.width) * 3;
  for (int y = 0; y < bmp.height; ++y)
    ASSERT_EQ(0, std::memcmp(pixels.data() + y * row, bmp.pixels.data() + y * bmp.stride, row))
        << "row " << y;
}
