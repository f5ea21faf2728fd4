// DHCP messages: the fixed part built, written and read, the cookie, and the
// options appended one by one.
#include "dhcp_message.h"

#include <algorithm>
#include <cassert>

#include "allocation.h"
#include "byte_reader.h"

namespace {

constexpr std::size_t ADDRESS_LENGTH = 4;

// Makes the message exactly `added` bytes longer, the new bytes zero, with
// room behind them for one byte more (the End that closes the options);
// false when the memory cannot be had, the message then unchanged.
bool grow_message(std::vector<std::uint8_t>& message, std::size_t added)
{
    if (message.capacity() < message.size() + added && !try_reserve(message, message.size() + added + 1))
        return false;
    message.resize(message.size() + added);
    return true;
}

// Writes `bytes` at the end of the message, which grows by their count;
// false, with nothing written, when the memory cannot be had.
bool append_bytes(std::vector<std::uint8_t>& message, std::span<const std::uint8_t> bytes)
{
    const std::size_t old_end = message.size();
    if (!grow_message(message, bytes.size()))
        return false;
    byte_writer writer{message, old_end};
    const bool written = write_bytes(writer, bytes);
    assert(written);
    return true;
}

bool read_address(byte_reader& reader, ipv4_address& address)
{
    std::span<const std::uint8_t> bytes;
    if (!read_bytes(reader, ADDRESS_LENGTH, bytes))
        return false;
    std::copy(bytes.begin(), bytes.end(), address.begin());
    return true;
}

} // namespace

bootp_header& build_message(bootp_header& header, std::uint8_t op, std::uint8_t htype, std::uint8_t hlen,
                            std::uint32_t xid, std::span<const std::uint8_t> address)
{
    header = bootp_header{};
    header.op = op;
    header.htype = htype;
    header.hlen = hlen;
    header.xid = xid;
    const std::size_t count = std::min({std::size_t{hlen}, CHADDR_LENGTH, address.size()});
    std::copy_n(address.begin(), count, header.chaddr.begin());
    return header;
}

std::array<std::uint8_t, BOOTP_HEADER_LENGTH> encode_bootp_header(const bootp_header& header)
{
    std::array<std::uint8_t, BOOTP_HEADER_LENGTH> bytes{};
    byte_writer writer{bytes};
    const bool whole = write_u8(writer, header.op) && write_u8(writer, header.htype) &&
                       write_u8(writer, header.hlen) && write_u8(writer, header.hops) &&
                       write_u32_be(writer, header.xid) && write_u16_be(writer, header.secs) &&
                       write_u16_be(writer, header.flags) && write_bytes(writer, header.ciaddr) &&
                       write_bytes(writer, header.yiaddr) && write_bytes(writer, header.siaddr) &&
                       write_bytes(writer, header.giaddr) && write_bytes(writer, header.chaddr) &&
                       write_bytes(writer, header.sname) && write_bytes(writer, header.file);
    assert(whole && writer.position == BOOTP_HEADER_LENGTH);
    return bytes;
}

bootp_header read_bootp_header(std::span<const std::uint8_t> message)
{
    // A short message is read as if zeros followed it.
    std::array<std::uint8_t, BOOTP_HEADER_LENGTH> fixed{};
    const auto present = message.first(std::min(message.size(), BOOTP_HEADER_LENGTH));
    std::copy(present.begin(), present.end(), fixed.begin());

    bootp_header header;
    byte_reader reader{fixed};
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

std::uint32_t read_cookie(std::span<const std::uint8_t> area)
{
    std::array<std::uint8_t, COOKIE_LENGTH> bytes{};
    const auto present = area.first(std::min(area.size(), COOKIE_LENGTH));
    std::copy(present.begin(), present.end(), bytes.begin());
    byte_reader reader{bytes};
    std::uint32_t cookie = 0;
    read_u32_be(reader, cookie);
    return cookie;
}

bool append_cookie(std::vector<std::uint8_t>& message, std::uint32_t cookie)
{
    std::array<std::uint8_t, COOKIE_LENGTH> bytes{};
    byte_writer writer{bytes};
    write_u32_be(writer, cookie);
    return append_bytes(message, bytes);
}

bool append_option(std::vector<std::uint8_t>& message, std::uint8_t code, std::span<const std::uint8_t> data)
{
    // The length byte holds at most 255; a zero length has no form here, the
    // code alone being End (and Pad).
    if (data.size() > UINT8_MAX)
        return false;
    if (data.empty()) {
        const std::uint8_t alone[] = {code};
        return append_bytes(message, alone);
    }
    const std::uint8_t head[] = {code, static_cast<std::uint8_t>(data.size())};
    const std::size_t start = message.size();
    if (!grow_message(message, sizeof head + data.size()))
        return false;
    byte_writer writer{message, start};
    const bool written = write_bytes(writer, head) && write_bytes(writer, data);
    assert(written);
    return true;
}

bool append_number_option(std::vector<std::uint8_t>& message, std::uint8_t code, std::uint32_t number)
{
    const ipv4_address big_endian = address_bytes(number);
    return append_option(message, code, big_endian);
}
