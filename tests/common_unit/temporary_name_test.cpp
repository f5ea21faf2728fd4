// The temporary name beside a file: in the file's own folder, its name and
// ".tmp.XXXXXX", cut so that the name stays within NAME_MAX.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "temporary_name.h"

namespace {

std::string last_part(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

TEST(TemporaryName, BesideTheFileInItsFolder)
{
    EXPECT_EQ(temporary_template("report.json"), "report.json.tmp.XXXXXX");
    EXPECT_EQ(temporary_template("/tmp/class/report.json"), "/tmp/class/report.json.tmp.XXXXXX");
    EXPECT_EQ(temporary_template("dir.d/x"), "dir.d/x.tmp.XXXXXX");
}

// Names of 244 bytes and less are kept whole; longer ones are cut to 244,
// so that the temporary name is NAME_MAX at most; the folder is never cut.
TEST(TemporaryName, CutToStayWithinNameMax)
{
    const std::string folder = "/" + std::string(300, 'd') + "/";
    for (std::size_t length : {1u, 200u, 244u, 245u, 250u, 255u}) {
        const std::string name(length, 'm');
        const std::string made = temporary_template(folder + name);
        EXPECT_EQ(made.substr(0, folder.size()), folder) << length;
        EXPECT_LE(last_part(made).size(), std::size_t{NAME_MAX}) << length;
        EXPECT_EQ(last_part(made), name.substr(0, 244) + ".tmp.XXXXXX") << length;
    }
}

} // namespace
