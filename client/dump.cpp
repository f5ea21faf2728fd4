// The field-by-field dump of a DHCP message: the fixed part in RFC 2131
// order, then the options that the client knows.
#include "dump.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "byte_reader.h"
#include "dhcp_message.h"
#include "hardware_type.h"
#include "message_types.h"
#include "strict_check.h"

namespace {

constexpr const char* RULE = "------------------------------------------------------";

constexpr std::uint32_t SECONDS_PER_DAY = 86400;
constexpr std::uint32_t SECONDS_PER_HOUR = 3600;
constexpr std::uint32_t SECONDS_PER_MINUTE = 60;

void print_section_title(const char* title)
{
    std::printf("%s\n", RULE);
    std::printf("%s\n", title);
    std::printf("%s\n", RULE);
}

} // namespace

void dump_op(std::uint8_t op)
{
    std::printf("Op Code (op) = %u [%s]\n", unsigned{op}, op == BOOTREQUEST ? "BOOTREQUEST" : "BOOTREPLY");
}

void dump_htype(std::uint8_t htype)
{
    std::printf("Hardware Type (htype) = %u", unsigned{htype});
    if (const hardware_type* known = find_hardware_type(htype))
        std::printf(" [%s]", known->name);
    std::printf("\n");
}

void dump_hlen(std::uint8_t hlen) { std::printf("Hardware Address Length (hlen) = %u\n", unsigned{hlen}); }

void dump_hops(std::uint8_t hops) { std::printf("Hops (hops) = %u\n", unsigned{hops}); }

void dump_xid(std::uint32_t xid) { std::printf("Transaction ID (xid) = %u (0x%x)\n", xid, xid); }

void dump_secs(std::uint16_t secs)
{
    const std::uint32_t v = secs;
    std::printf("Seconds (secs) = %u Days, %u:%02u:%02u\n", v / SECONDS_PER_DAY,
                (v % SECONDS_PER_DAY) / SECONDS_PER_HOUR, (v % SECONDS_PER_HOUR) / SECONDS_PER_MINUTE,
                v % SECONDS_PER_MINUTE);
}

void dump_flags(std::uint16_t flags) { std::printf("Flags (flags) = %u\n", unsigned{flags}); }

void dump_addr(const char* label, const char* field, const ipv4_address& address)
{
    std::printf("%s IP Address (%s) = %s\n", label, field, dotted_address(address).c_str());
}

void dump_reqid(const ipv4_address& reqid) { std::printf("Request = %s\n", dotted_address(reqid).c_str()); }

void dump_lease(std::uint32_t lease)
{
    std::printf("IP Address Lease Time = %u Days, %u:%02u:%02u\n", lease / SECONDS_PER_DAY,
                (lease % SECONDS_PER_DAY) / SECONDS_PER_HOUR, (lease % SECONDS_PER_HOUR) / SECONDS_PER_MINUTE,
                lease % SECONDS_PER_MINUTE);
}

void dump_dhcp_type(std::uint8_t dhcp_type)
{
    // Replies are not checked for their type, so any byte may come here.
    const char* title = message_type_title(dhcp_type);
    if (title == nullptr) {
        std::printf("Message Type = (unknown type %u)\n", unsigned{dhcp_type});
        return;
    }
    std::printf("Message Type = %s\n", title);
}

void dump_sid(const ipv4_address& sid) { std::printf("Server Identifier = %s\n", dotted_address(sid).c_str()); }

void dump_msg(std::span<const std::uint8_t> storage, std::size_t length)
{
    const auto message = storage.first(std::min(length, storage.size()));
    dhcp_options options;
    option_flags flags;
    // A message of the fixed part alone has no options area to read.
    if (message.size() != BOOTP_HEADER_LENGTH) {
        const auto area = message.size() > BOOTP_HEADER_LENGTH ? message.subspan(BOOTP_HEADER_LENGTH)
                                                               : std::span<const std::uint8_t>{};
        std::string words;
        const bool read = get_options(area, options, flags, words);
        std::printf("%s", words.c_str());
        if (!read) {
            std::printf("Invalid DHCP options\n");
            dump_packet(message);
            return;
        }
    }

    const bootp_header header = read_bootp_header(message);
    print_section_title("BOOTP Options");
    dump_op(header.op);
    dump_htype(header.htype);
    dump_hlen(header.hlen);
    dump_hops(header.hops);
    dump_xid(header.xid);
    dump_secs(header.secs);
    dump_flags(header.flags);
    dump_addr("Client", "ciaddr", header.ciaddr);
    dump_addr("Your", "yiaddr", header.yiaddr);
    dump_addr("Server", "siaddr", header.siaddr);
    dump_addr("Relay", "giaddr", header.giaddr);

    // hlen bytes from chaddr on; a reply's hlen above 16 shows the bytes of
    // sname that follow.
    std::printf("Client Ethernet Address (chaddr) = ");
    byte_reader reader{storage, CHADDR_OFFSET};
    for (unsigned i = 0; i < header.hlen; ++i) {
        std::uint8_t b = 0;
        if (!read_u8(reader, b))
            break;
        std::printf("%02x", unsigned{b});
    }
    std::printf("\n");

    if (!flags.cookie_ok)
        return;
    print_section_title("DHCP Options");
    std::printf("Magic Cookie = [%s]\n", "OK");
    if (flags.has_dhcp_type)
        dump_dhcp_type(*flags.has_dhcp_type);
    if (flags.has_reqid)
        dump_reqid(*flags.has_reqid);
    if (flags.has_lease)
        dump_lease(*flags.has_lease);
    if (flags.has_sid)
        dump_sid(*flags.has_sid);
}
