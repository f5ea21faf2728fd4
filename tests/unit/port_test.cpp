// get_port: the login table made from common/login_names.txt at build time,
// and the 8-character matching rule. The login name is controlled by a
// getlogin() of this test program's own, which interposes the C library's.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "port.h"

namespace {

// While set, getlogin() gives this name (nullptr: no login name); unset, the
// C library's own answer, so that nothing else in this program is affected.
std::optional<const char*> fake_login;

struct login_scope {
    explicit login_scope(const char* name) { fake_login = name; }
    ~login_scope() { fake_login.reset(); }
    login_scope(const login_scope&) = delete;
    login_scope& operator=(const login_scope&) = delete;
};

// The names of the text file in their order, read here independently of the
// build step: '#' to the end of a line is a comment, blank lines are skipped.
std::vector<std::string> read_login_names()
{
    std::ifstream in(FIXTURE_DIR "/../../common/login_names.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const auto last = line.find_last_not_of(" \t\r");
        names.push_back(line.substr(first, last - first + 1));
    }
    return names;
}

std::string port_of(std::size_t position)
{
    return std::to_string(4000 + position);
}

std::size_t position_of(const std::vector<std::string>& names, const std::string& name)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    ADD_FAILURE() << name << " is not in login_names.txt";
    return 0;
}

} // namespace

extern "C" char* getlogin()
{
    if (fake_login)
        return const_cast<char*>(*fake_login);
    using getlogin_function = char* (*)();
    static const auto real = reinterpret_cast<getlogin_function>(dlsym(RTLD_NEXT, "getlogin"));
    return real != nullptr ? real() : nullptr;
}

TEST(GetPort, EveryNameOfTheTextGetsFourThousandPlusItsPosition)
{
    const auto names = read_login_names();
    ASSERT_EQ(names.size(), 58u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        login_scope login(names[i].c_str());
        const char* port = get_port();
        ASSERT_NE(port, nullptr) << names[i];
        EXPECT_EQ(std::string(port), port_of(i)) << names[i];
    }
}

TEST(GetPort, FirstAndLastEntriesBoundThePortRange)
{
    const auto names = read_login_names();
    ASSERT_EQ(names.size(), 58u);
    {
        login_scope login(names.front().c_str());
        ASSERT_NE(get_port(), nullptr);
        EXPECT_STREQ(get_port(), "4000");
    }
    {
        login_scope login(names.back().c_str());
        ASSERT_NE(get_port(), nullptr);
        EXPECT_STREQ(get_port(), "4057");
    }
}

// Which entry's port a login name gets, if any. The entries named here are
// in login_names.txt: margaret (8 characters), student1 and student0 (8), ann
// and anna (a short entry that is a proper beginning of another).
TEST(GetPort, NamesMatchOverTheirFirstEightCharacters)
{
    struct login_case {
        const char* login;
        const char* entry; // nullptr: no port
    };
    const login_case cases[] = {
        {"margaret", "margaret"},
        {"margaretha", "margaret"},    // first 8 equal an 8-character entry
        {"student10", "student1"},     // not student0: only 8 characters count
        {"student0xyz", "student0"},
        {"ann", "ann"},
        {"anna", "anna"},              // not ann: ann ends before anna does
        {"annabell", nullptr},         // anna is a proper beginning of it
        {"annab", nullptr},
        {"an", nullptr},               // a proper beginning of ann
        {"marg", nullptr},
        {"Ann", nullptr},              // case counts
        {"", nullptr},
        {"nobody-here", nullptr},
    };
    const auto names = read_login_names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        login_scope login(c.login);
        const char* port = get_port();
        if (c.entry == nullptr) {
            EXPECT_EQ(port, nullptr) << port;
        } else {
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(std::string(port), port_of(position_of(names, c.entry)));
        }
    }
}

TEST(GetPort, NoLoginNameGivesNoPort)
{
    login_scope login(nullptr);
    EXPECT_EQ(get_port(), nullptr);
}

TEST(GetPort, CallsShareOneBufferAndAFailedCallLeavesItAlone)
{
    const auto names = read_login_names();
    ASSERT_EQ(names.size(), 58u);
    const char* first = nullptr;
    {
        login_scope login(names.back().c_str());
        first = get_port();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(get_port(), first);
        EXPECT_STREQ(first, "4057");
    }
    {
        login_scope login("not-listed");
        EXPECT_EQ(get_port(), nullptr);
        EXPECT_STREQ(first, "4057");
    }
    {
        login_scope login(names.front().c_str());
        EXPECT_EQ(get_port(), first);
        EXPECT_STREQ(first, "4000");
    }
}
