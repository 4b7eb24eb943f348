#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Job.h"

using namespace leafcutter::app;

TEST(appOutputPath, FollowsFolderRuleAndSuffix) {
    Job job;
    job.Name = "Report.v2.PDF";
    job.FilePath = "/data/in/Report.v2.PDF";
    RunSettings s;
    s.OutputToInputFolder = true;
    EXPECT_EQ(OutputPath(job, s), "/data/in/Report.v2-Clean.pdf");
    s.OutputToInputFolder = false;
    s.OutputFolder = "/out";
    EXPECT_EQ(OutputPath(job, s), "/out/Report.v2-Clean.pdf");
    s.OutputFolder = "/out/";
    s.OutputSuffix = "";
    EXPECT_EQ(OutputPath(job, s), "/out/Report.v2.pdf");
    job.Name = "noext";
    EXPECT_EQ(OutputPath(job, s), "/out/noext.pdf");
}

TEST(appOutputPath, BackupSuffixIsTrimmedOnlyForBlankPageJobs) {
    Job job;
    job.Name = "a.pdf";
    RunSettings s;
    s.BackupFolder = "/bak";
    s.BackupSuffix = " _Deleted ";
    EXPECT_EQ(BackupPath(job, s, true), "/bak/a_Deleted.pdf");
    EXPECT_EQ(BackupPath(job, s, false), "/bak/a _Deleted .pdf");
}

TEST(appOutputPath, SameFileIgnoresCaseAndResolvesPaths) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(testing::TempDir()) / "appSameFile";
    fs::remove_all(dir);
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    std::ofstream(dir / "real" / "a.pdf") << "x";
    const std::string real = (dir / "real" / "a.pdf").string();
    EXPECT_TRUE(SameFile(real, (dir / "real" / "A.PDF").string()));
    EXPECT_TRUE(SameFile(real, (dir / "real" / "." / "sub" / ".." / "a.pdf").string()));
    EXPECT_TRUE(SameFile(real, (dir / "link" / "a.pdf").string()));
    EXPECT_FALSE(SameFile(real, (dir / "real" / "b.pdf").string()));
    fs::remove_all(dir);
}

TEST(appRunSettings, DefaultToleranceUsesTheDecimalSeparator) {
    EXPECT_EQ(DefaultRunSettings(",").Tolerance, "0,005");
    RunSettings s = DefaultRunSettings(".");
    EXPECT_EQ(s.Tolerance, "0.005");
    EXPECT_EQ(s.OutputSuffix, "-Clean");
    EXPECT_EQ(s.BackupSuffix, "_Deleted");
    EXPECT_FALSE(s.OutputToInputFolder);
}
