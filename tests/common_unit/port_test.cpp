// get_port: the login table made at build time from the list the build was
// given (LOGIN_NAMES_FILE, its copy in the build tree), the 8-character
// matching rule, and where the login name comes from: getlogin(), or LOGNAME
// where getlogin() gives none. getlogin() is controlled by a getlogin() of
// this test program's own, which interposes the C library's; LOGNAME is set
// and restored around each case.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "port.h"

namespace {

// While set, getlogin() gives this name (nullptr: no login name); unset, the
// C library's own answer, so that nothing else in this program is affected.
std::optional<const char*> fake_login;

// One case's login: what getlogin() gives and what LOGNAME holds (nullptr:
// unset), both put back as they were at the end of the scope.
class login_scope {
public:
    explicit login_scope(const char* terminal, const char* logname = nullptr)
    {
        if (const char* old = std::getenv("LOGNAME"))
            saved_logname_ = old;
        fake_login = terminal;
        if (logname != nullptr)
            setenv("LOGNAME", logname, 1);
        else
            unsetenv("LOGNAME");
    }
    ~login_scope()
    {
        fake_login.reset();
        if (saved_logname_)
            setenv("LOGNAME", saved_logname_->c_str(), 1);
        else
            unsetenv("LOGNAME");
    }
    login_scope(const login_scope&) = delete;
    login_scope& operator=(const login_scope&) = delete;

private:
    std::optional<std::string> saved_logname_;
};

// The names of the list the programs were built with, in their order, read
// here independently of the build step: '#' to the end of a line is a
// comment, blank lines are skipped.
std::vector<std::string> read_login_names()
{
    std::ifstream in(LOGIN_NAMES_FILE);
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

const std::vector<std::string>& login_names()
{
    static const std::vector<std::string> names = read_login_names();
    return names;
}

std::string port_of(std::size_t position)
{
    return std::to_string(4000 + position);
}

// The rule, restated: a login matches the entry equal to its first 8
// characters (entries have at most 8), the first such entry in the list.
std::optional<std::size_t> expected_position(const std::string& login)
{
    const auto& names = login_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == login.substr(0, 8))
            return i;
    return std::nullopt;
}

// Upper case is never in a list (the build refuses it), so these names are
// in none.
constexpr const char* UNLISTED = "Visitor";
constexpr const char* OTHER_UNLISTED = "Guest-99";

} // namespace

extern "C" char* getlogin()
{
    if (fake_login)
        return const_cast<char*>(*fake_login);
    using getlogin_function = char* (*)();
    static const auto real = reinterpret_cast<getlogin_function>(dlsym(RTLD_NEXT, "getlogin"));
    return real != nullptr ? real() : nullptr;
}

TEST(GetPort, EveryNameOfTheListGetsFourThousandPlusItsPosition)
{
    const auto& names = login_names();
    ASSERT_FALSE(names.empty());
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (const bool from_logname : {false, true}) {
            SCOPED_TRACE(names[i] + (from_logname ? " from LOGNAME" : " from getlogin"));
            login_scope login(from_logname ? nullptr : names[i].c_str(), from_logname ? names[i].c_str() : nullptr);
            const user_port found = get_port();
            ASSERT_TRUE(found.port);
            EXPECT_EQ(std::to_string(*found.port), port_of(i));
        }
    }
}

TEST(GetPort, FirstAndLastEntriesBoundThePortRange)
{
    const auto& names = login_names();
    ASSERT_FALSE(names.empty());
    {
        login_scope login(names.front().c_str());
        ASSERT_TRUE(get_port().port);
        EXPECT_EQ(get_port().port, 4000);
    }
    {
        login_scope login(names.back().c_str());
        ASSERT_TRUE(get_port().port);
        EXPECT_EQ(std::to_string(*get_port().port), port_of(names.size() - 1));
    }
}

// Logins made from the entries of the list (every entry of a list of up to
// 500, 500 spread over a longer one): the entry itself, longer and shorter
// by a character, past 8 characters, in upper case. Where one of them is
// itself an entry (ann, anna), it gets that entry's port; a login of more
// than 8 characters gets the port of the entry equal to its first 8.
TEST(GetPort, NamesMatchOverTheirFirstEightCharacters)
{
    const auto& names = login_names();
    const std::size_t step = names.size() / 500 + 1;
    std::vector<std::string> logins{"", "nobody-here", UNLISTED};
    for (std::size_t i = 0; i < names.size(); i += step) {
        const std::string& name = names[i];
        logins.push_back(name);
        logins.push_back(name + "a");
        logins.push_back(name + "xyz-long-tail");
        logins.push_back(name.substr(0, name.size() - 1));
        std::string upper = name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        logins.push_back(upper);
    }
    for (const auto& name : logins) {
        SCOPED_TRACE(name);
        login_scope login(name.c_str());
        const user_port found = get_port();
        const auto expected = expected_position(name);
        if (name.empty() || !expected) {
            EXPECT_FALSE(found.port) << *found.port;
        } else {
            ASSERT_TRUE(found.port);
            EXPECT_EQ(std::to_string(*found.port), port_of(*expected));
        }
    }
}

// The login name is read once, by get_port: what is said of a missing port
// comes from that reading, whatever getlogin() and LOGNAME give afterwards.
TEST(GetPort, TheResultKeepsTheNameItLookedUp)
{
    const auto& names = login_names();
    ASSERT_FALSE(names.empty());
    user_port unlisted;
    user_port none;
    {
        login_scope login(nullptr, UNLISTED);
        unlisted = get_port();
    }
    {
        login_scope login(nullptr);
        none = get_port();
    }
    login_scope later(OTHER_UNLISTED, names.front().c_str());
    EXPECT_FALSE(unlisted.port);
    EXPECT_EQ(unlisted.login.name, UNLISTED);
    EXPECT_EQ(explain_missing_port(unlisted),
              "login name Visitor (from LOGNAME) is not in the login table, so it has no port");
    EXPECT_FALSE(none.port);
    EXPECT_EQ(explain_missing_port(none),
              "no login name at this terminal and LOGNAME is not set, so no port can be chosen");
}

// ---------------------------------------------------------------------------
// Where the name comes from, and what is said when there is no port.

struct source_case {
    const char* label;
    const char* terminal;   // getlogin(); nullptr: none
    const char* logname;    // LOGNAME; nullptr: unset
    int position;           // the port's position; -1: no port
    login_source source;
    std::string explanation; // explain_missing_port(get_port()), where there is no port
};

std::ostream& operator<<(std::ostream& os, const source_case& c) { return os << c.label; }

class LoginSourceTest : public testing::TestWithParam<source_case> {};

TEST_P(LoginSourceTest, GivesThePortOrSaysWhyNot)
{
    const source_case& c = GetParam();
    if (c.position >= 0 && static_cast<std::size_t>(c.position) >= login_names().size())
        GTEST_SKIP() << "the login list holds no position " << c.position;
    login_scope login(c.terminal, c.logname);
    EXPECT_EQ(get_login_name().source, c.source);
    const user_port found = get_port();
    EXPECT_EQ(found.login.source, c.source);
    if (c.position < 0) {
        EXPECT_FALSE(found.port) << *found.port;
        EXPECT_EQ(explain_missing_port(found), c.explanation);
    } else {
        ASSERT_TRUE(found.port);
        EXPECT_EQ(std::to_string(*found.port), port_of(static_cast<std::size_t>(c.position)));
    }
}

// The names of the list, kept alive for the cases that point at them.
const std::string& name_at(std::size_t position)
{
    static const std::string none;
    return position < login_names().size() ? login_names()[position] : none;
}

std::vector<source_case> source_cases()
{
    const char* first = name_at(0).c_str();
    const char* second = name_at(1).c_str();
    return {
        {"no_terminal_login_logname_listed", nullptr, first, 0, login_source::environment, ""},
        // getlogin's name wins whatever LOGNAME says, in the table or not.
        {"terminal_login_and_another_logname", first, second, 0, login_source::terminal, ""},
        {"terminal_login_unlisted_logname_listed", UNLISTED, first, -1, login_source::terminal,
         "login name Visitor is not in the login table, so it has no port"},
        {"terminal_login_listed_logname_unlisted", second, UNLISTED, 1, login_source::terminal, ""},
        {"logname_unlisted", nullptr, UNLISTED, -1, login_source::environment,
         "login name Visitor (from LOGNAME) is not in the login table, so it has no port"},
        {"terminal_login_unlisted", OTHER_UNLISTED, nullptr, -1, login_source::terminal,
         "login name Guest-99 is not in the login table, so it has no port"},
        {"neither", nullptr, nullptr, -1, login_source::none,
         "no login name at this terminal and LOGNAME is not set, so no port can be chosen"},
        // An empty LOGNAME is no name, and so is an empty getlogin().
        {"logname_empty", nullptr, "", -1, login_source::none,
         "no login name at this terminal and LOGNAME is not set, so no port can be chosen"},
        {"terminal_login_empty", "", first, 0, login_source::environment, ""},
        // Control bytes, DEL and bytes of 0x80 and above are written \DDD,
        // as quorin writes the bytes of a name.
        {"logname_with_control_bytes", nullptr, "ev\x1b]0;il\x07\x7f\xc3\xa9", -1, login_source::environment,
         "login name ev\\027]0;il\\007\\127\\195\\169 (from LOGNAME) is not in the login table, so it has no port"},
        {"terminal_login_with_a_newline", "two\nlines", nullptr, -1, login_source::terminal,
         "login name two\\010lines is not in the login table, so it has no port"},
    };
}

INSTANTIATE_TEST_SUITE_P(Logins, LoginSourceTest, testing::ValuesIn(source_cases()),
                         [](const testing::TestParamInfo<source_case>& info) { return info.param.label; });

TEST(GetLoginName, GivesTheNameAndWhereItCameFrom)
{
    {
        login_scope login("terminal-name", "env-name");
        const login_name name = get_login_name();
        EXPECT_EQ(name.source, login_source::terminal);
        EXPECT_EQ(name.name, "terminal-name");
    }
    {
        login_scope login(nullptr, "env-name");
        const login_name name = get_login_name();
        EXPECT_EQ(name.source, login_source::environment);
        EXPECT_EQ(name.name, "env-name");
    }
    {
        login_scope login(nullptr);
        EXPECT_EQ(get_login_name().name, "");
    }
}

// A printed name is cut at 64 bytes of the name itself, before escaping, so
// an escaped byte is never cut in the middle of its \DDD.
TEST(PrintableLogin, CutsAtSixtyFourBytesThenEscapes)
{
    const std::string sixty_three(63, 'x');
    EXPECT_EQ(printable_login(sixty_three), sixty_three);
    EXPECT_EQ(printable_login(sixty_three + "y"), sixty_three + "y");
    EXPECT_EQ(printable_login(sixty_three + "yz"), sixty_three + "y");
    EXPECT_EQ(printable_login(sixty_three + "\x01" + "zz"), sixty_three + "\\001");
    EXPECT_EQ(printable_login(std::string(500, '\x1b')), [] {
        std::string out;
        for (int i = 0; i < 64; ++i)
            out += "\\027";
        return out;
    }());

    login_scope login(nullptr, (std::string(70, 'q') + "\x07").c_str());
    EXPECT_EQ(explain_missing_port(get_port()),
              "login name " + std::string(64, 'q') + " (from LOGNAME) is not in the login table, so it has no port");
}

// A name given outright (dhcp-check -u) gets the port the table gives it,
// whatever the user's own login is, and the same line as a terminal login
// where the table lacks it.
TEST(GetPortOf, GivesTheTablesPortOfTheNameGiven)
{
    const auto& names = login_names();
    ASSERT_FALSE(names.empty());
    login_scope login(names.front().c_str(), names.front().c_str());
    const std::size_t last = names.size() - 1;
    const user_port found = get_port_of(names[last]);
    ASSERT_TRUE(found.port);
    EXPECT_EQ(std::to_string(*found.port), port_of(last));
    EXPECT_EQ(found.login.source, login_source::given);
    EXPECT_EQ(found.login.name, names[last]);
    // The 8-character rule holds for a name given too.
    if (names[last].size() == 8) {
        EXPECT_EQ(get_port_of(names[last] + "x").port, found.port);
    }

    const user_port unlisted = get_port_of(UNLISTED);
    EXPECT_FALSE(unlisted.port);
    EXPECT_EQ(explain_missing_port(unlisted), "login name Visitor is not in the login table, so it has no port");
    EXPECT_EQ(explain_missing_port(get_port_of("a\x1b[2J")),
              "login name a\\027[2J is not in the login table, so it has no port");
}
