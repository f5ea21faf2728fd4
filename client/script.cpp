// The command line, the script file and the fields of its lines. Every line is
// read through a bounded cursor over the script text, so no field reading
// ever leaves its line.
#include "script.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "descriptor.h"
#include "escape.h"
#include "options.h"

namespace {

constexpr std::uint8_t NEWLINE = '\n';
constexpr std::uint8_t COLON = ':';
constexpr std::uint8_t SPACE = ' ';

// The script is read in pieces of this size at most.
constexpr std::size_t SCRIPT_READ_CHUNK = 64 * 1024;

// White space as strtol skips it in the C locale.
bool is_space(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// A decimal number as strtol with base 10 reads it: leading white space, an
// optional sign, the digits; a value out of range gives LONG_MAX or LONG_MIN.
// Without digits it gives 0 and leaves the reader where it was.
long read_decimal(byte_reader& reader)
{
    const std::size_t start = reader.position;
    std::uint8_t c = 0;
    while (peek_u8(reader, c) && is_space(c))
        read_u8(reader, c);
    bool negative = false;
    if (peek_u8(reader, c) && (c == '+' || c == '-')) {
        negative = c == '-';
        read_u8(reader, c);
    }
    // Accumulated as a negative number, whose range holds LONG_MIN.
    long value = 0;
    bool any = false;
    bool overflow = false;
    while (peek_u8(reader, c) && is_digit(c)) {
        read_u8(reader, c);
        any = true;
        const int digit = c - '0';
        if (overflow || value < (LONG_MIN + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (!any) {
        reader.position = start;
        return 0;
    }
    if (overflow)
        return negative ? LONG_MIN : LONG_MAX;
    if (!negative)
        return value == LONG_MIN ? LONG_MAX : -value;
    return value;
}

// The characters as text of their own, for the conversions of the C library.
std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// One dotted address, as inet_aton reads it; 0.0.0.0 when it does not.
ipv4_address read_address(std::span<const std::uint8_t> text)
{
    ipv4_address address{};
    in_addr parsed{};
    const std::string zero_terminated = text_of(text);
    if (inet_aton(zero_terminated.c_str(), &parsed) != 0)
        std::memcpy(address.data(), &parsed.s_addr, address.size());
    return address;
}

void report_unreadable(const char* path, int error)
{
    std::printf("ERROR: cannot read script %s: %s\n", escape_bytes(path).c_str(), std::strerror(error));
}

} // namespace

bool get_args(int argc, char** argv, client_settings& settings, const char*& script)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // getopt's complaint is written below, with the option escaped
    for (int option; (option = getopt(argc, argv, "dh")) != -1;) {
        if (option == 'h')
            return false;
        if (option != 'd') { // an option getopt does not accept
            std::fprintf(stderr, "%s\n", describe_getopt_complaint(argv[0], option, optopt).c_str());
            return false;
        }
        settings.debug = true;
    }
    if (argc - optind != 1)
        return false;
    script = argv[optind];
    return true;
}

void usage()
{
    std::printf("client, a DHCP client simulator\n");
    std::printf("usage: client [-d] SCRIPT\n");
}

std::optional<std::vector<std::uint8_t>> read_script(const char* path)
{
    const unique_fd file{open(path, O_RDONLY)};
    if (!file) {
        report_unreadable(path, errno);
        return std::nullopt;
    }
    const auto refuse = [path](int error) -> std::optional<std::vector<std::uint8_t>> {
        report_unreadable(path, error);
        return std::nullopt;
    };

    // Read to the end of the file, whatever kind it is: a pipe, a terminal or
    // a FIFO has no size to ask for beforehand. Each read asks for no more
    // than one byte past the limit, so that an endless source such as
    // /dev/zero is refused as soon as it has passed it.
    std::vector<std::uint8_t> text;
    std::size_t got = 0;
    for (;;) {
        const std::size_t room = std::min(SCRIPT_READ_CHUNK, MAX_SCRIPT_BYTES + 1 - got);
        bool allocated = true;
        try {
            text.resize(got + room);
        } catch (const std::bad_alloc&) {
            allocated = false;
        } catch (const std::length_error&) {
            allocated = false;
        }
        assert(allocated && "script != NULL");

        const ssize_t count = read(file.get(), text.data() + got, room);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) // a folder gives EISDIR here
            return refuse(errno);
        if (count == 0)
            break;
        got += static_cast<std::size_t>(count);
        if (got > MAX_SCRIPT_BYTES)
            return refuse(EFBIG);
    }
    // One zero byte behind the text, so that the text always ends inside the
    // buffer.
    text.resize(got);
    text.push_back(0);
    return text;
}

script_lines split_script(std::span<const std::uint8_t> script)
{
    byte_reader whole{script};
    std::span<const std::uint8_t> text;
    read_until(whole, 0, text);
    return script_lines{byte_reader{text}, 1};
}

bool next_line(script_lines& lines, script_line& line)
{
    // A run of newlines is one separator.
    std::uint8_t c = 0;
    while (peek_u8(lines.reader, c) && c == NEWLINE) {
        read_u8(lines.reader, c);
        ++lines.next_number;
    }
    if (remaining(lines.reader) == 0)
        return false;
    line.number = lines.next_number;
    read_until(lines.reader, NEWLINE, line.text);
    return true;
}

bool split_line(std::span<const std::uint8_t> line, std::span<const std::uint8_t>& head,
                std::span<const std::uint8_t>& tail)
{
    byte_reader reader{line};
    if (!read_until(reader, COLON, head))
        return false;
    std::uint8_t colon = 0;
    read_u8(reader, colon);
    read_bytes(reader, remaining(reader), tail);
    return true;
}

void read_head(std::span<const std::uint8_t> head, message_fields& fields)
{
    // Each number is read from where the one before stopped.
    byte_reader reader{head};
    fields.mtype = static_cast<std::uint8_t>(read_decimal(reader));
    fields.htype = static_cast<std::uint8_t>(read_decimal(reader));
    fields.xid = static_cast<std::uint32_t>(read_decimal(reader));
}

bool valid_mtype(const message_fields& fields, std::size_t line_number)
{
    if (fields.mtype > 0 && fields.mtype <= DHCPRELEASE)
        return true;
    std::printf("ERROR: line %zu: message type %u is not 1 to 7\n", line_number, unsigned{fields.mtype});
    return false;
}

bool get_hlen(message_fields& fields)
{
    const hardware_type* known = find_hardware_type(fields.htype);
    if (known == nullptr) {
        std::fflush(stdout); // what was printed before comes first
        std::fprintf(stderr, "Failed to find hardware type %d\n", int{fields.htype});
        return false;
    }
    fields.hlen = known->hlen;
    return true;
}

void read_tail(std::span<const std::uint8_t> tail, message_fields& fields)
{
    // chaddr: byte i from the characters 2i and 2i + 1 of the address text,
    // which ends at the first space. A text too short for hlen bytes leaves
    // the missing bytes zero; extra characters are ignored.
    byte_reader reader{tail};
    std::span<const std::uint8_t> address_text;
    const bool more = read_until(reader, SPACE, address_text);
    fields.chaddr.fill(0);
    byte_reader pairs{address_text};
    for (std::size_t i = 0; i < fields.hlen && i < fields.chaddr.size(); ++i) {
        // The last pair of a text of odd length has one character.
        std::span<const std::uint8_t> pair;
        if (!read_bytes(pairs, std::min<std::size_t>(2, remaining(pairs)), pair) || pair.empty())
            break;
        const std::string digits = text_of(pair);
        fields.chaddr[i] = static_cast<std::uint8_t>(std::strtol(digits.c_str(), nullptr, 16));
    }

    // The addresses: after the first space, leading spaces skipped, sid up to
    // the next space, reqid the text after that one space.
    fields.sid = {};
    fields.reqid = {};
    if (!more)
        return;
    std::uint8_t c = 0;
    read_u8(reader, c); // the first space
    while (peek_u8(reader, c) && c == SPACE)
        read_u8(reader, c);
    std::span<const std::uint8_t> sid_text;
    const bool second = read_until(reader, SPACE, sid_text);
    fields.sid = read_address(sid_text);
    if (!second)
        return;
    read_u8(reader, c); // the space after sid
    std::span<const std::uint8_t> reqid_text;
    read_bytes(reader, remaining(reader), reqid_text);
    fields.reqid = read_address(reqid_text);
}

std::optional<message_fields> read_message_line(const script_line& line, int& status)
{
    std::span<const std::uint8_t> head;
    std::span<const std::uint8_t> tail;
    status = 0;
    // A line without a colon ends the run.
    if (!split_line(line.text, head, tail))
        return std::nullopt;

    message_fields fields;
    read_head(head, fields);
    if (!valid_mtype(fields, line.number) || !get_hlen(fields)) {
        status = 1;
        return std::nullopt;
    }
    read_tail(tail, fields);
    return fields;
}
