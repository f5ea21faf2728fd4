// The one table of the DHCP options that the programs know (RFC 2132): each
// option's code, its name, the bounds of its data's length and the kind of
// its value, with the section that defines it. The readers take an option's
// length rule and name from here; what each of them acts on, refuses or
// lets pass stays its own rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What an option's data holds.
enum class option_value_kind {
    none,         // Pad and End: the code alone
    address,      // one IPv4 address
    addresses,    // a list of IPv4 addresses, 4 bytes each
    seconds,      // a 32-bit count of seconds
    message_type, // one byte, DHCPDISCOVER to DHCPINFORM
    overload,     // one byte: 1 file, 2 sname, 3 both
    size,         // a 16-bit count of bytes
    text,         // characters, not terminated
    codes,        // a list of option codes, one byte each
    bytes,        // bytes of no further structure
};

struct option_row {
    std::uint8_t code;
    const char* name;         // "IP address lease time"
    std::uint8_t min_length;  // of the data, the code and length bytes not counted
    std::uint8_t max_length;  // equal to min_length for an option of one length
    std::uint8_t unit;        // the data is a whole number of these bytes
    option_value_kind kind;
    const char* section;      // "RFC 2132 9.2"
};

// The row of `code`; nullptr for an option the table does not hold.
const option_row* find_option(std::uint8_t code);

// Every row, by code.
std::span<const option_row> option_rows();

// True when `length` is one the row allows: within its bounds and a whole
// number of its units.
bool allows_length(const option_row& row, std::size_t length);

// The one length of an option of fixed length; 0 for one whose length
// varies or that the table does not hold.
std::size_t fixed_length(std::uint8_t code);

// "option 51 (IP address lease time)"; "option 200" for a code the table
// does not hold.
std::string option_title(std::uint8_t code);

// The data of an option as text, by its row's kind: "3600 seconds",
// "192.0.2.1", "2 (DHCPOFFER)". Data whose length the row does not allow,
// and that of an option the table does not hold, is shown as its bytes in
// hex. Text is escaped as a line shows it.
std::string option_value_text(std::uint8_t code, std::span<const std::uint8_t> data);
