// DHCP messages: building the fixed part and the options of a message, and
// reading them back out of a reply.
#include "dhcp_message.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <iterator>
#include <new>
#include <stdexcept>

#include "byte_reader.h"

namespace {

// Serves both as the number of bytes read_address takes and as the length an address option must
// have.
constexpr std::size_t ADDRESS_LENGTH = 4;

constexpr hardware_type hardware_types[] = {
    {1, 6, "Ethernet (10Mb)"}, {6, 6, "IEEE 802 Networks"}, {7, 1, "ARCNET"},
    {15, 2, "Frame Relay"},    {18, 3, "Fibre Channel"},
};

// Makes the message exactly `added` bytes longer, the new bytes zero; false
// when the memory cannot be had, the message then unchanged.
bool grow_message(std::vector<std::uint8_t>& message, std::size_t added)
{
    try {
        // reserve is the step that can fail, and it leaves the message as it was when it does.
        // length_error covers a size beyond what a vector can hold.
        message.reserve(message.size() + added);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    // The capacity is there already, so this allocates nothing and cannot throw.
    message.resize(message.size() + added);
    return true;
}

// Writes `bytes` at the end of the message, which grows by their count.
void append_bytes(std::vector<std::uint8_t>& message, std::span<const std::uint8_t> bytes)
{
    // Taken before the growth, since writing starts where the message used to end. `bytes` must
    // not be a view into `message`: growing may move the storage and leave the view dangling.
    const std::size_t old_end = message.size();
    const bool grown = grow_message(message, bytes.size());
    assert(grown && "message != NULL");
    byte_writer writer{message, old_end};
    // The call stands outside the assert so that it still runs where NDEBUG removes the check.
    const bool written = write_bytes(writer, bytes);
    assert(written);
}

// With fewer than four bytes left it returns false and leaves `address` as it was.
bool read_address(byte_reader& reader, ipv4_address& address)
{
    std::span<const std::uint8_t> bytes;
    if (!read_bytes(reader, ADDRESS_LENGTH, bytes))
        return false;
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return true;
}

bool is_zero(const ipv4_address& address)
{
    return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

// One of the address checks of valid_bootp.
bool valid_zero_address(const char* field, const ipv4_address& address)
{
    if (is_zero(address))
        return true;
    std::printf("ERROR: %s was %s", field, dotted_address(address).c_str());
    std::printf(" expected %s\n", "0.0.0.0");
    return false;
}

} // namespace

// Returns a pointer into the static table, which stays valid for the whole run and is not the
// caller's to free, or nullptr for a type without a row, such as 2.
const hardware_type* find_hardware_type(std::uint8_t htype)
{
    const auto found = std::find_if(std::begin(hardware_types), std::end(hardware_types),
                                    [htype](const hardware_type& entry) { return entry.htype == htype; });
    return found == std::end(hardware_types) ? nullptr : found;
}

bootp_header& build_message(bootp_header& header, std::uint8_t op, std::uint8_t htype, std::uint8_t hlen,
                            std::uint32_t xid, std::span<const std::uint8_t> address)
{
    // Clears every field first, so a header used before carries nothing over into the new message.
    header = bootp_header{};
    header.op = op;
    header.htype = htype;
    header.hlen = hlen;
    header.xid = xid;
    // The smallest of the three bounds both the read and the write: hlen 6 with a four-byte
    // address copies 4 bytes and leaves the rest of chaddr zero. The hlen field keeps the value
    // given.
    const std::size_t count = std::min({std::size_t{hlen}, CHADDR_LENGTH, address.size()});
    std::copy_n(address.begin(), count, header.chaddr.begin());
    return header;
}

std::array<std::uint8_t, BOOTP_HEADER_LENGTH> encode_bootp_header(const bootp_header& header)
{
    std::array<std::uint8_t, BOOTP_HEADER_LENGTH> bytes{};
    byte_writer writer{bytes};
    // The order of these writes is the layout on the wire, with the multi-byte numbers in network
    // order. read_bootp_header reads the same sequence, so a change to one needs the same change
    // in the other.
    const bool whole = write_u8(writer, header.op) && write_u8(writer, header.htype) &&
                       write_u8(writer, header.hlen) && write_u8(writer, header.hops) &&
                       write_u32_be(writer, header.xid) && write_u16_be(writer, header.secs) &&
                       write_u16_be(writer, header.flags) && write_bytes(writer, header.ciaddr) &&
                       write_bytes(writer, header.yiaddr) && write_bytes(writer, header.siaddr) &&
                       write_bytes(writer, header.giaddr) && write_bytes(writer, header.chaddr) &&
                       write_bytes(writer, header.sname) && write_bytes(writer, header.file);
    // The position check also catches fields that no longer add up to the fixed length.
    assert(whole && writer.position == BOOTP_HEADER_LENGTH);
    return bytes;
}

bootp_header read_bootp_header(std::span<const std::uint8_t> message)
{
    // A short message is read as if zeros followed it.
    std::array<std::uint8_t, BOOTP_HEADER_LENGTH> fixed{};
    // Bytes beyond the fixed part, the cookie and options, are left out here; get_options reads
    // those.
    const auto present = message.first(std::min(message.size(), BOOTP_HEADER_LENGTH));
    std::copy(present.begin(), present.end(), fixed.begin());

    bootp_header header;
    byte_reader reader{fixed};
    // These three are views into the local `fixed`, so their bytes are copied into the header
    // before the function returns.
    std::span<const std::uint8_t> chaddr;
    std::span<const std::uint8_t> sname;
    std::span<const std::uint8_t> file;
    const bool whole = read_u8(reader, header.op) && read_u8(reader, header.htype) &&
                       read_u8(reader, header.hlen) && read_u8(reader, header.hops) &&
                       read_u32_be(reader, header.xid) && read_u16_be(reader, header.secs) &&
                       read_u16_be(reader, header.flags) && read_address(reader, header.ciaddr) &&
                       read_address(reader, header.yiaddr) && read_address(reader, header.siaddr) &&
                       read_address(reader, header.giaddr) && read_bytes(reader, CHADDR_LENGTH, chaddr) &&
                       read_bytes(reader, SNAME_LENGTH, sname) && read_bytes(reader, FILE_LENGTH, file);
    assert(whole && remaining(reader) == 0);
    std::copy(chaddr.begin(), chaddr.end(), header.chaddr.begin());
    std::copy(sname.begin(), sname.end(), header.sname.begin());
    std::copy(file.begin(), file.end(), header.file.begin());
    return header;
}

// Belongs between the fixed part and the first option, since get_options expects the cookie at the
// very start of its area.
void append_cookie(std::vector<std::uint8_t>& message)
{
    std::array<std::uint8_t, COOKIE_LENGTH> cookie{};
    byte_writer writer{cookie};
    write_u32_be(writer, MAGIC_COOKIE);
    append_bytes(message, cookie);
}

void append_option(std::vector<std::uint8_t>& message, std::uint8_t code, std::span<const std::uint8_t> data)
{
    // The length byte holds at most 255; a zero length has no form here, the
    // code alone being End (and Pad).
    assert(data.size() <= UINT8_MAX);
    if (data.empty()) {
        const std::uint8_t alone[] = {code};
        append_bytes(message, alone);
        return;
    }
    // Code 53 with the single data byte 1 becomes the three bytes 53 1 1; the length counts the
    // data alone, not these two bytes.
    const std::uint8_t head[] = {code, static_cast<std::uint8_t>(data.size())};
    const std::size_t start = message.size();
    // Grows once for head and data together. As in append_bytes, `data` must not point into
    // `message`, whose storage may move.
    const bool grown = grow_message(message, sizeof head + data.size());
    assert(grown && "message != NULL");
    byte_writer writer{message, start};
    const bool written = write_bytes(writer, head) && write_bytes(writer, data);
    assert(written);
}

// `area` starts at the cookie, after the fixed part. Flags are set but not cleared here, so the
// caller passes fresh ones. On false, options read before the bad one remain filled in, and
// cookie_ok tells a bad option from a bad cookie.
bool get_options(std::span<const std::uint8_t> area, dhcp_options& options, option_flags& flags)
{
    // The cookie: the area's first four bytes, those that are missing zero.
    std::array<std::uint8_t, COOKIE_LENGTH> cookie_bytes{};
    const auto present = area.first(std::min(area.size(), COOKIE_LENGTH));
    std::copy(present.begin(), present.end(), cookie_bytes.begin());
    byte_reader cookie_reader{cookie_bytes};
    std::uint32_t cookie = 0;
    read_u32_be(cookie_reader, cookie);
    // DHCP's cookie ends in a nonzero byte, so an area cut short and filled up with zeros cannot
    // match. Past this point the area is at least COOKIE_LENGTH long, which the reader below
    // relies on.
    if (cookie != MAGIC_COOKIE) {
        std::printf("ERROR: Magic cookie was %x; expected %x\n", cookie, MAGIC_COOKIE);
        return false;
    }
    flags.cookie_ok = 1;

    // Each option is [code][length][data ...], End the code alone. End does
    // not stop the walk: every byte of the area must belong to an option.
    byte_reader reader{area, COOKIE_LENGTH};
    // Each pass takes at least the code byte, so the walk ends. The bytes 53 1 5 255 are one
    // option with the data byte 5, then End.
    while (remaining(reader) > 0) {
        std::uint8_t code = 0;
        read_u8(reader, code);
        // Tested before the length is read, because End has none; the byte after it is taken as a
        // new code.
        if (code == OPTION_END)
            continue;
        std::uint8_t length = 0;
        std::span<const std::uint8_t> data;
        if (!read_u8(reader, length) || !read_bytes(reader, length, data))
            return false; // no length byte, or the data runs past the end

        // Reads within this option's data alone, so a value cannot run into the next option.
        byte_reader value{data};
        switch (code) {
        case OPTION_REQUESTED_ADDRESS:
            // The exact length is checked before the read, which therefore cannot fall short, and
            // the flag follows the value, so a set flag means a filled field. If an option comes
            // twice, the later value stays.
            if (length != ADDRESS_LENGTH)
                return false;
            read_address(value, options.reqid);
            flags.has_reqid = 1;
            break;
        case OPTION_LEASE_TIME:
            if (length != 4)
                return false;
            // The four bytes are in network order: 00 00 0e 10 is a lease of 3600 seconds.
            read_u32_be(value, options.lease);
            flags.has_lease = 1;
            break;
        case OPTION_MESSAGE_TYPE:
            if (length != 1)
                return false;
            read_u8(value, options.dhcp_type);
            flags.has_dhcp_type = 1;
            break;
        case OPTION_SERVER_ID:
            if (length != ADDRESS_LENGTH)
                return false;
            read_address(value, options.sid);
            flags.has_sid = 1;
            break;
        default: // Pad and every option the client does not take
            // Zero bytes after End land here as well, so an area padded with zeros fails as a
            // whole.
            return false;
        }
    }
    // An area holding nothing but the cookie also gets here, with no option flag set by this call.
    return true;
}

// Looks at the fixed part alone and stops at the first mismatch, so at most one error is printed.
bool valid_bootp(std::span<const std::uint8_t> message, std::uint8_t expected_op, bool allow_yiaddr)
{
    const bootp_header header = read_bootp_header(message);
    if (header.op != expected_op) {
        // No newline: the caller's next banner, which starts with one, ends
        // the line.
        std::printf("ERROR: Op was %u; expected %d", unsigned{header.op}, int{expected_op});
        return false;
    }
    // With `allow_yiaddr` the field is not looked at, so a reply may carry an offered address
    // there; the other three must be zero either way.
    if (!allow_yiaddr && !valid_zero_address("yiaddr", header.yiaddr))
        return false;
    return valid_zero_address("siaddr", header.siaddr) && valid_zero_address("ciaddr", header.ciaddr) &&
           valid_zero_address("giaddr", header.giaddr);
}

std::string dotted_address(const ipv4_address& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, address.data(), text, sizeof text) == nullptr)
        return "?";
    return text;
}
