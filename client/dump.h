// The two forms in which the client shows a message: field by field with
// labels on standard output, and as rows of hex bytes on standard error
// (dump_packet, which the DHCP programs share).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "address.h"
#include "packet_dump.h"

// The message of `length` bytes held at the start of `storage`, field by
// field. chaddr shows the message's own hlen bytes from offset 28, which may
// run past `length` (never past `storage`).
void dump_msg(std::span<const std::uint8_t> storage, std::size_t length);

// The field printers, one line each; numbers in host order.
void dump_op(std::uint8_t op);
void dump_htype(std::uint8_t htype);
void dump_hlen(std::uint8_t hlen);
void dump_hops(std::uint8_t hops);
void dump_xid(std::uint32_t xid);
void dump_secs(std::uint16_t secs);
void dump_flags(std::uint16_t flags);
void dump_addr(const char* label, const char* field, const ipv4_address& address);
void dump_reqid(const ipv4_address& reqid);
void dump_lease(std::uint32_t lease);
void dump_dhcp_type(std::uint8_t dhcp_type);
void dump_sid(const ipv4_address& sid);
