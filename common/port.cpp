// Per-user port assignment. The user's login name is looked up in the
// built-in login table; the entry at position i owns UDP port 4000 + i, so
// that several users of one machine can run a server and a client each on the
// loopback interface without meeting each other.
#include "port.h"

#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "escape.h"

namespace {

// Login names are compared over at most this many characters.
constexpr std::size_t LOGIN_LENGTH = 8;
constexpr std::uint16_t FIRST_PORT = 4000;
// The last port stays below 32768, where Linux's ephemeral ports begin
// (net.ipv4.ip_local_port_range), so that no user's port is one the kernel
// hands out to a client socket.
constexpr std::size_t MAX_LOGIN_COUNT = 32768 - FIRST_PORT;

// The login names in port order, ended by a null marker. The names come from
// the login name file the build was given (common/login_names.txt unless
// LOGIN_NAMES says otherwise), checked and turned into this initializer at
// build time.
constexpr const char* login_table[] = {
#include "login_table.inc"
    nullptr,
};

static_assert(std::size(login_table) >= 2, "the login table needs at least 1 name");
static_assert(std::size(login_table) - 1 <= MAX_LOGIN_COUNT, "at most 28,768 login names fit below port 32768");

} // namespace

login_name get_login_name()
{
    const char* login = getlogin();
    if (login != nullptr && *login != '\0')
        return {login_source::terminal, login};
    const char* from_environment = std::getenv("LOGNAME");
    if (from_environment != nullptr && *from_environment != '\0')
        return {login_source::environment, from_environment};
    return {};
}

std::string printable_login(std::string_view name)
{
    return escape_value(name); // LOGNAME may be any length
}

namespace {

// 4000 plus the position of `name` in the table, if it is there.
std::optional<std::uint16_t> look_up_port(const std::string& name)
{
    for (std::size_t i = 0; login_table[i] != nullptr; ++i) {
        // strncmp stops at the first difference or at a terminating zero, so a
        // name that ends before its eighth character matches only an entry
        // that ends at the same place, and a longer name matches the entry
        // equal to its first eight characters.
        if (std::strncmp(name.c_str(), login_table[i], LOGIN_LENGTH) == 0)
            return static_cast<std::uint16_t>(FIRST_PORT + i);
    }
    return std::nullopt;
}

} // namespace

user_port get_port()
{
    user_port found{get_login_name(), std::nullopt};
    if (found.login.source == login_source::none)
        return found;
    found.port = look_up_port(found.login.name);
    return found;
}

user_port get_port_of(std::string_view name)
{
    user_port found{{login_source::given, std::string(name)}, std::nullopt};
    found.port = look_up_port(found.login.name);
    return found;
}

std::string explain_missing_port(const user_port& found)
{
    assert(!found.port);
    const login_name& login = found.login;
    switch (login.source) {
    case login_source::none:
        return "no login name at this terminal and LOGNAME is not set, so no port can be chosen";
    case login_source::environment:
        return "login name " + printable_login(login.name) +
               " (from LOGNAME) is not in the login table, so it has no port";
    case login_source::terminal:
    case login_source::given:
        break;
    }
    return "login name " + printable_login(login.name) + " is not in the login table, so it has no port";
}
