// The class file: its students in order, their folders read from the class
// file's own folder, the login table's ports, and the lines it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "class_file.h"
#include "port.h"

namespace {

// A class file of `text` in a folder of its own; removed at the end.
struct class_fixture {
    std::filesystem::path folder;
    std::filesystem::path file;
    // Puts the class file in a fresh folder, so a relative student folder has a known base to be
    // resolved against.
    explicit class_fixture(const std::string& text)
    {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // rather than a pointer to a literal.
        char pattern[] = "/tmp/class-file-test.XXXXXX";
        folder = mkdtemp(pattern);
        file = folder / "class.txt";
        // The unnamed stream closes at the end of this statement, so the text is on disk before a
        // test reads the file. Binary mode keeps line ends exactly as given.
        std::ofstream(file, std::ios::binary) << text;
    }
    ~class_fixture() { std::filesystem::remove_all(folder); }
};

// The first name in the login table file, without its comment and surrounding blanks; empty when
// the file cannot be opened or no line holds a name.
std::string first_login()
{
    std::ifstream list(LOGIN_NAMES_FILE);
    for (std::string line; std::getline(list, line);) {
        // With no '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        const auto start = line.find_first_not_of(" \t");
        // For "  ab \r" the name starts at 2 and its last character is at 3, so 3 - 2 + 1 = 2
        // characters are kept.
        if (start != std::string::npos)
            return line.substr(start, line.find_last_not_of(" \t\r") - start + 1);
    }
    return "";
}

TEST(ClassFile, ReadsStudentsInOrder)
{
    const std::string login = first_login();
    class_fixture fixture("# the class\n\n" + login + "  sub/a   # first\n" +
                          "zz-nobody\t/abs/b stays-up\r\n   \n" + "c_3 c");
    std::vector<student_entry> students;
    ASSERT_TRUE(read_class_file(fixture.file.string(), students));
    ASSERT_EQ(students.size(), 3u);
    EXPECT_EQ(students[0].login, login);
    EXPECT_EQ(students[0].folder, "sub/a");
    EXPECT_EQ(students[0].folder_path, (fixture.folder / "sub/a").string());
    EXPECT_EQ(students[0].line, 3u);
    EXPECT_FALSE(students[0].dns_stays_up);
    EXPECT_EQ(students[0].port, get_port_of(login).port);
    // Without this check, the comparison above would also pass if both ports were absent.
    EXPECT_TRUE(students[0].port.has_value());
    EXPECT_EQ(students[1].folder_path, "/abs/b");
    EXPECT_TRUE(students[1].dns_stays_up);
    EXPECT_EQ(students[1].port, std::nullopt); // kept, to be graded as not in the table
    EXPECT_EQ(students[2].login, "c_3");
    EXPECT_EQ(students[2].line, 6u);
}

struct refusal_case {
    const char* text;
    // Begins with ":" and a line number, or with a space when the fault belongs to the whole file,
    // because it is joined directly to the path.
    const char* line; // after "grade-class: FILE"
};

class ClassFileRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(ClassFileRefusal, IsOneLine)
{
    class_fixture fixture(GetParam().text);
    std::vector<student_entry> students;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_class_file(fixture.file.string(), students));
    // All of standard error is compared, so an additional message fails the test as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "grade-class: " + fixture.file.string() + GetParam().line + "\n");
}

// In the first case another student stands between the two a's, so a repeat must be found against
// all earlier lines, not just the previous one.
INSTANTIATE_TEST_SUITE_P(Refusals, ClassFileRefusal, testing::Values(
    refusal_case{"a x\nb y\na z\n", ":3: login a is listed twice (first on line 1)"},
    refusal_case{"a\n", ":1: expected LOGIN FOLDER [stays-up], not 'a'"},
    refusal_case{"a x y\n", ":1: expected LOGIN FOLDER [stays-up], not 'a x y'"},
    refusal_case{"a x stays-up more\n", ":1: expected LOGIN FOLDER [stays-up], not 'a x stays-up more'"},
    refusal_case{"Alice x\n", ":1: 'Alice' is not a login name: lower-case letters, digits, '_' and '-', "
                              "beginning with a letter or '_', at most 32"},
    refusal_case{"../up x\n", ":1: '../up' is not a login name: lower-case letters, digits, '_' and '-', "
                              "beginning with a letter or '_', at most 32"},
    refusal_case{"# none\n", " names no student: one a line, LOGIN FOLDER"}));

TEST(ClassFile, AMissingFileIsOneLine)
{
    std::vector<student_entry> students;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_class_file("/nonexistent/class.txt", students));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "grade-class: cannot read the class file /nonexistent/class.txt: No such file or directory\n");
}

} // namespace
