// The numbers of RFC 2131 and RFC 2132 that every program of the DHCP side
// reads and writes: the fixed BOOTP part, the magic cookie, the option codes
// and the message types.
#pragma once

#include <cstddef>
#include <cstdint>

// The fixed part of every DHCP message (RFC 2131 section 2, figure 1):
//
//   offset  size  field
//        0     1  op       1 BOOTREQUEST, 2 BOOTREPLY
//        1     1  htype
//        2     1  hlen
//        3     1  hops
//        4     4  xid
//        8     2  secs
//       10     2  flags
//       12     4  ciaddr
//       16     4  yiaddr
//       20     4  siaddr
//       24     4  giaddr
//       28    16  chaddr
//       44    64  sname
//      108   128  file
//      236     4  magic cookie 63 82 53 63, then the options
constexpr std::size_t BOOTP_HEADER_LENGTH = 236;
constexpr std::size_t CHADDR_OFFSET = 28;
constexpr std::size_t CHADDR_LENGTH = 16;
constexpr std::size_t SNAME_OFFSET = 44;
constexpr std::size_t SNAME_LENGTH = 64;
constexpr std::size_t FILE_OFFSET = 108;
constexpr std::size_t FILE_LENGTH = 128;
constexpr std::size_t COOKIE_LENGTH = 4;
constexpr std::size_t MINIMUM_MESSAGE_LENGTH = BOOTP_HEADER_LENGTH + COOKIE_LENGTH;
constexpr std::uint32_t MAGIC_COOKIE = 0x63825363;

constexpr std::uint8_t BOOTREQUEST = 1;
constexpr std::uint8_t BOOTREPLY = 2;

// Option codes (RFC 2132); their lengths and names are in option_table.h.
constexpr std::uint8_t OPTION_PAD = 0;
constexpr std::uint8_t OPTION_SUBNET_MASK = 1;
constexpr std::uint8_t OPTION_ROUTER = 3;
constexpr std::uint8_t OPTION_DNS_SERVERS = 6;
constexpr std::uint8_t OPTION_HOST_NAME = 12;
constexpr std::uint8_t OPTION_DOMAIN_NAME = 15;
constexpr std::uint8_t OPTION_REQUESTED_ADDRESS = 50;
constexpr std::uint8_t OPTION_LEASE_TIME = 51;
constexpr std::uint8_t OPTION_OVERLOAD = 52;
constexpr std::uint8_t OPTION_MESSAGE_TYPE = 53;
constexpr std::uint8_t OPTION_SERVER_ID = 54;
constexpr std::uint8_t OPTION_PARAMETER_LIST = 55;
constexpr std::uint8_t OPTION_MESSAGE = 56;
constexpr std::uint8_t OPTION_MAXIMUM_SIZE = 57;
constexpr std::uint8_t OPTION_RENEWAL_TIME = 58;
constexpr std::uint8_t OPTION_REBINDING_TIME = 59;
constexpr std::uint8_t OPTION_CLASS_ID = 60;
constexpr std::uint8_t OPTION_CLIENT_ID = 61;
constexpr std::uint8_t OPTION_END = 255;

// DHCP message types, the data of option 53 (RFC 2132 section 9.6).
constexpr std::uint8_t DHCPDISCOVER = 1;
constexpr std::uint8_t DHCPOFFER = 2;
constexpr std::uint8_t DHCPREQUEST = 3;
constexpr std::uint8_t DHCPDECLINE = 4;
constexpr std::uint8_t DHCPACK = 5;
constexpr std::uint8_t DHCPNAK = 6;
constexpr std::uint8_t DHCPRELEASE = 7;
constexpr std::uint8_t DHCPINFORM = 8;
