// Bytes from outside the program (names from datagrams and files, a login
// name from the environment) as text that is safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

// A byte below 0x20, 0x7F, a byte of 0x80 and above, and any byte of
// `also_escaped` is written \DDD, its value in three decimal digits (the
// escape of RFC 1035 section 5.1); every other byte stands as itself. So no
// byte of outside text ever reaches a terminal raw.
std::string escape_bytes(std::string_view bytes, std::string_view also_escaped = {});
