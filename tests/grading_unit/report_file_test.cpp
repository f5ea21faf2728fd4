// The -j file as a value: a refused path gives no file and its reason, and a
// report_file moved from one holder to another keeps its temporary file
// until the last holder goes, which removes it once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "report_file.h"

namespace {

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A folder of its own under /tmp, removed with what is left in it.
struct scratch_folder {
    std::string path;
    scratch_folder()
    {
        char name[] = "/tmp/report_file_XXXXXX";
        EXPECT_NE(::mkdtemp(name), nullptr);
        path = name;
    }
    ~scratch_folder() { std::filesystem::remove_all(path); }
    // A file of this folder, with `text` in it.
    std::string file(const std::string& name, const std::string& text) const
    {
        const std::string at = path + "/" + name;
        std::ofstream(at) << text;
        return at;
    }
};

std::string contents(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ReportFile, ARefusedPathGivesNoFileAndItsReason)
{
    const scratch_folder folder;
    std::string fault = "words from before";
    EXPECT_FALSE(open_report_file(folder.path + "/missing/report.json", fault).has_value());
    EXPECT_EQ(fault, "No such file or directory");
    fault = "words from before";
    EXPECT_FALSE(open_report_file(folder.path, fault).has_value());
    EXPECT_EQ(fault, "Is a directory");
}

TEST(ReportFile, AnOpenedFileLeavesTheFaultAsItWas)
{
    const scratch_folder folder;
    const std::string path = folder.file("report.json", "old\n");
    std::string fault = "words from before";
    auto file = open_report_file(path, fault);
    ASSERT_TRUE(file.has_value()) << fault;
    EXPECT_EQ(fault, "words from before");
    EXPECT_EQ(contents(path), "old\n") << "nothing is written before the commit";
    ASSERT_TRUE(commit_report_file(*file, "{}\n", fault)) << fault;
    EXPECT_EQ(contents(path), "{}\n");
}

// The named temporary file (where the file system has no O_TMPFILE) goes
// with the object that holds it: the holder moved from removes nothing, the
// last holder removes it, and one assigned over removes its own first.
TEST(ReportFile, AMovedFileKeepsItsTemporaryFileUntilTheLastHolderGoes)
{
    const scratch_folder folder;
    const std::string first = folder.file("first.tmp", "");
    const std::string second = folder.file("second.tmp", "");
    {
        std::optional<report_file> held;
        {
            report_file made;
            made.path = folder.path + "/report.json";
            made.temporary = first;
            held.emplace(std::move(made));
        }
        EXPECT_TRUE(exists(first)) << "the holder moved from removed the temporary file";
        EXPECT_EQ(held->temporary, first);

        report_file other;
        other.temporary = second;
        *held = std::move(other);
        EXPECT_FALSE(exists(first)) << "the file assigned over kept its temporary file";
        EXPECT_TRUE(exists(second));
    }
    EXPECT_FALSE(exists(second)) << "the last holder left its temporary file";
}

// A report moved before it is committed is still written whole.
TEST(ReportFile, AMovedFileIsCommittedWhole)
{
    const scratch_folder folder;
    const std::string path = folder.path + "/report.json";
    std::string fault;
    std::optional<report_file> opened = open_report_file(path, fault);
    ASSERT_TRUE(opened.has_value()) << fault;
    std::optional<report_file> json;
    json = std::move(opened);
    opened.reset();
    ASSERT_TRUE(json.has_value());
    ASSERT_TRUE(commit_report_file(*json, "{\"moved\": true}\n", fault)) << fault;
    EXPECT_EQ(contents(path), "{\"moved\": true}\n");
}

} // namespace
