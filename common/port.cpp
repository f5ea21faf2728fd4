// Per-user port assignment. The user's login name is looked up in the
// built-in login table; the entry at position i owns UDP port 4000 + i, so
// that several users of one machine can run a server and a client each on the
// loopback interface without meeting each other.
#include "port.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr std::size_t LOGIN_COUNT = 58;
// Login names are compared over at most this many characters.
constexpr std::size_t LOGIN_LENGTH = 8;
constexpr std::uint16_t FIRST_PORT = 4000;

// The login names in port order, ended by a null marker. The names come from
// common/login_names.txt, checked and turned into this initializer at build
// time.
constexpr const char* login_table[] = {
#include "login_table.inc"
    nullptr,
};

static_assert(std::size(login_table) == LOGIN_COUNT + 1, "the login table must hold exactly 58 names");

// Room for the five digits of any 16-bit port and the terminating zero.
char portno[6];

} // namespace

const char* get_port()
{
    const char* login = getlogin();
    if (login == nullptr)
        return nullptr;

    for (std::size_t i = 0; login_table[i] != nullptr; ++i) {
        // strncmp stops at the first difference or at a terminating zero, so a
        // name that ends before its eighth character matches only an entry
        // that ends at the same place, and a longer name matches the entry
        // equal to its first eight characters.
        if (std::strncmp(login, login_table[i], LOGIN_LENGTH) == 0) {
            std::memset(portno, 0, sizeof portno);
            std::snprintf(portno, sizeof portno, "%hu", static_cast<unsigned short>(FIRST_PORT + i));
            return portno;
        }
    }
    return nullptr;
}

std::string explain_missing_port()
{
    const char* login = getlogin();
    if (login == nullptr)
        return "no login name at this terminal, so no port can be chosen";
    return std::string("login name ") + login + " is not in the login table, so it has no port";
}
