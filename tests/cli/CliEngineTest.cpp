// leafcutter-cli end to end with the real jobs and engine: removal on real
// files, bad inputs, `info` and `copy-pages`. Inputs never change.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "app/PartPageRemove.h"
#include "cli/RunCli.h"
#include "tests/app/JobFixtures.h"

using namespace leafcutter;
using namespace leafcutter::cli;
using namespace leafcutter::testing;
namespace fs = std::filesystem;

namespace {

struct Result {
    int code;
    std::string out, err;
};

Result Cli(const std::vector<std::string>& args) {
    app::TEngineJobRunner runner;
    std::ostringstream out, err;
    const int code = RunCli(args, runner, out, err);
    return {code, out.str(), err.str()};
}

// Checksums of every file below dir.
std::map<std::string, std::string> Checksums(const fs::path& dir) {
    std::map<std::string, std::string> sums;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) sums[e.path().string()] = Checksum(e.path());
    return sums;
}

class CliEngine : public ::testing::Test {
protected:
    CliEngine() : dir(JobTestDir(std::string("cli-") + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
    std::string P(const std::string& name) const { return (dir / name).string(); }
    void Pdf(const std::string& name, int pages) { WriteBytes(dir / name, PagesDocument(pages)); }
    void Encrypt(const std::string& from, const std::string& to, const std::string& user) {
        ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt '" + user + "' owner 256 -- " + Quote(dir / from) + " " +
                                           Quote(dir / to)),
                  0);
    }
    fs::path dir;
};

TEST_F(CliEngine, RemoveWritesOutputBackupAndReport) {
    Pdf("twelve.pdf", 12);
    Pdf("ten.pdf", 10);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "bak");
    const auto inputs = Checksums(dir);
    const Result r = Cli({"remove", "--pages", "2,5, 9-10", "--output-dir", P("out"), "--backup-dir", P("bak"),
                          "--report", P("out/report.csv"), "--jobs", "2", P("twelve.pdf"), P("ten.pdf")});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, P("twelve.pdf") + "\t4 Page(s) removed!\n" + P("ten.pdf") + "\t4 Page(s) removed!\n");
    EXPECT_TRUE(QpdfCheckPasses(dir / "out/twelve-Clean.pdf"));
    EXPECT_EQ(PdfInfoPages(dir / "out/twelve-Clean.pdf"), 8);
    EXPECT_EQ(PdfInfoPages(dir / "out/ten-Clean.pdf"), 6);
    EXPECT_EQ(PdfInfoPages(dir / "bak/twelve_Deleted.pdf"), 4);
    EXPECT_TRUE(RenderPage(dir / "out/twelve-Clean.pdf", 2) == RenderPage(dir / "twelve.pdf", 3));
    EXPECT_TRUE(RenderPage(dir / "bak/ten_Deleted.pdf", 4) == RenderPage(dir / "ten.pdf", 10));
    const std::string report = ReadBytes(dir / "out/report.csv");
    EXPECT_NE(report.find(",twelve.pdf,4,2;5; 9-10," + P("twelve.pdf") + "\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find(",ten.pdf,4,2;5; 9-10," + P("ten.pdf") + "\r\n"), std::string::npos) << report;
    EXPECT_EQ(Checksums(dir / "bak").size(), 2u);
    for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
}

TEST_F(CliEngine, BadInputsGiveTheirMessageAndChangeNoInput) {
    Pdf("good.pdf", 5);
    WriteBytes(dir / "text.pdf", "just text, not a PDF\n");
    WriteBytes(dir / "damaged.pdf", "%PDF-1.4\nnothing a repair scan could use\n%%EOF\n");
    Encrypt("good.pdf", "locked.pdf", "secret");
    fs::create_directories(dir / "folder");
    const auto inputs = Checksums(dir);
    auto refused = [&](const std::string& name) { return P(name) + "\t" + P(name) + " is secured or not a valid pdf file.\n"; };

    // Refused files keep their place; the good file is still processed.
    Result r = Cli({"remove", "--pages", "2", P("missing.pdf"), P("text.pdf"), P("damaged.pdf"), P("locked.pdf"),
                    P("good.pdf")});
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_EQ(r.out, P("missing.pdf") + "\tNo such file or folder.\n" + refused("text.pdf") + refused("damaged.pdf") +
                         refused("locked.pdf") + P("good.pdf") + "\t1 Page(s) removed!\n");
    fs::remove(dir / "good-Clean.pdf");

    // A folder without PDF files: nothing to do.
    r = Cli({"remove", "--pages", "2", P("folder")});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err, "leafcutter-cli: Please add a file to remove page(s).\n");

    // An output folder that does not exist.
    r = Cli({"remove", "--pages", "2", "--output-dir", P("nowhere"), P("good.pdf")});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err, "leafcutter-cli: Please specify output location.\n");

    // A suffix whose output would replace another input of the run.
    fs::copy_file(dir / "good.pdf", dir / "good-X.pdf");
    r = Cli({"remove", "--pages", "2", "--suffix", "-X", P("good.pdf"), P("good-X.pdf")});
    EXPECT_EQ(r.code, kExitFailed);
    EXPECT_NE(r.err.find("would replace another file of the list"), std::string::npos) << r.err;
    fs::remove(dir / "good-X.pdf");

    // An empty suffix with outputs beside the inputs.
    r = Cli({"remove", "--pages", "2", "--suffix", "", P("good.pdf")});
    EXPECT_NE(r.code, kExitOk);
    EXPECT_FALSE(r.err.empty());

    for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
    EXPECT_EQ(Checksums(dir).size(), inputs.size());  // nothing written beside them
}

TEST_F(CliEngine, InfoDescribesEachFileOrSaysWhyNot) {
    Pdf("seven.pdf", 7);
    Encrypt("seven.pdf", "open.pdf", "");
    Encrypt("seven.pdf", "locked.pdf", "secret");
    WriteBytes(dir / "text.pdf", "text\n");
    const Result r = Cli({"info", P("seven.pdf"), P("open.pdf"), P("locked.pdf"), P("text.pdf"), P("missing.pdf")});
    EXPECT_EQ(r.code, kExitFailed);
    std::ostringstream want;
    want << P("seven.pdf") << "\t7\t" << fs::file_size(dir / "seven.pdf") << "\t1.6\tnone\n"
         << P("open.pdf") << "\t7\t" << fs::file_size(dir / "open.pdf") << "\t" << PdfInfoField(dir / "open.pdf", "PDF version:")
         << "\tAES-256\n"
         << P("locked.pdf") << "\terror: encrypted, a password is required (engine code 404)\n"
         << P("text.pdf") << "\terror: not a valid pdf file (engine code 409)\n"
         << P("missing.pdf") << "\terror: No such file or folder.\n";
    EXPECT_EQ(r.out, want.str());
    EXPECT_EQ(Cli({"info", P("seven.pdf")}).code, kExitOk);
}

TEST_F(CliEngine, CopyPagesWritesTheListedPagesOrFails) {
    Pdf("ten.pdf", 10);
    const std::string before = Checksum(dir / "ten.pdf");
    Result r = Cli({"copy-pages", P("ten.pdf"), "3-4,9", P("part.pdf")});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.out, P("part.pdf") + "\t3 page(s) written\n");
    EXPECT_TRUE(QpdfCheckPasses(dir / "part.pdf"));
    EXPECT_EQ(PdfInfoPages(dir / "part.pdf"), 3);
    EXPECT_TRUE(RenderPage(dir / "part.pdf", 3) == RenderPage(dir / "ten.pdf", 9));

    const std::vector<std::pair<std::vector<std::string>, std::string>> failures = {
        {{"copy-pages", P("ten.pdf"), "50", P("none.pdf")}, "selects no page"},
        {{"copy-pages", P("missing.pdf"), "1", P("none.pdf")}, "engine code 401"},
        {{"copy-pages", P("ten.pdf"), "1", P("ten.pdf")}, "names the input"},
        {{"copy-pages", P("ten.pdf"), "1", P("no/such/folder/x.pdf")}, "could not be written"},
    };
    for (const auto& [args, reason] : failures) {
        r = Cli(args);
        EXPECT_EQ(r.code, kExitFailed) << args[3];
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "none.pdf"));
    EXPECT_EQ(Checksum(dir / "ten.pdf"), before);
}

}  // namespace

namespace {

// --password on qpdf-made files: a user password, an owner-only file (empty
// user password) and one whose permissions forbid page assembly.
TEST_F(CliEngine, PasswordOpensEncryptedFilesAndOutputsStayEncrypted) {
    Pdf("plain.pdf", 4);
    Encrypt("plain.pdf", "user.pdf", "secret");
    Encrypt("plain.pdf", "owneronly.pdf", "");
    ASSERT_EQ(leafcutter::testing::Run("qpdf --encrypt '' owner 256 --assemble=n -- " + Quote(dir / "plain.pdf") +
                                       " " + Quote(dir / "fixed.pdf")),
              0);
    fs::create_directories(dir / "out");
    const auto inputs = Checksums(dir);
    struct Case {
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
        fs::remove(dir / "out" / (fs::path(c.file).stem().string() + "-Clean.pdf"));
        std::vector<std::string> args{"remove", "--pages", "2-3", "--output-dir", P("out")};
        args.insert(args.end(), c.password.begin(), c.password.end());
        args.push_back(P(c.file));
        const Result r = Cli(args);
        EXPECT_EQ(r.out, P(c.file) + c.status) << r.err;
        if (c.status != "\t2 Page(s) removed!\n") continue;
        const fs::path output = dir / "out" / (fs::path(c.file).stem().string() + "-Clean.pdf");
        const std::string pw = c.password[1];
        std::string log;
        EXPECT_EQ(leafcutter::testing::Run("qpdf --check --password='" + pw + "' " + Quote(output), &log), 0) << log;
        EXPECT_NE(log.find("R = 6"), std::string::npos) << "the output keeps the input's encryption: " << log;
        std::string pages;
        leafcutter::testing::Run("qpdf --show-npages --password='" + pw + "' " + Quote(output), &pages);
        EXPECT_EQ(pages, "2\n");
    }
    EXPECT_EQ(Cli({"info", "--password", "secret", P("user.pdf")}).out, P("user.pdf") + "\t4\t" +
                  std::to_string(fs::file_size(dir / "user.pdf")) + "\t1.7\tAES-256\n");
    const Result copy = Cli({"copy-pages", "--password", "secret", P("user.pdf"), "1,4", P("out/copy.pdf")});
    EXPECT_EQ(copy.code, kExitOk) << copy.err;
    for (const auto& [file, sum] : inputs) EXPECT_EQ(Checksum(file), sum) << file;
}

}  // namespace
