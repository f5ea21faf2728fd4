// The client's UDP endpoint and the exchange of one script line: the message
// built, shown and sent, and unless it is a DHCPRELEASE one reply received,
// checked and shown.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "descriptor.h"
#include "packet.h"
#include "settings.h"
#include "strict_check.h" // DHCP_BUFFER_LENGTH, the cut of a received reply

// A UDP socket with a receive time-out of one second, and `server` filled
// with 127.0.0.1 at `port`, the user's port; none when no socket can be made
// (after the set-up line).
unique_fd setup_udp(std::uint16_t port, sockaddr_in& server);

// The transaction ids of the script lines sent so far in the run, kept from
// one exchange to the next: a datagram that carries one of them, and not the
// xid of the line being answered, is a copy of an earlier line's reply.
struct sent_lines {
    std::set<std::uint32_t> xids;
};

// One exchange on the connected socket `sock`. Datagrams already waiting on
// it are first taken off, each with a "NOTE: set aside N bytes" line; while
// the reply is awaited, so is every datagram whose xid is that of a line in
// `sent` other than this line's, and the wait goes on for what remains of its
// second. This line's xid is added to `sent` once it is sent. An invalid reply closes
// the socket, and `sock` then holds none; every later exchange then fails its
// send and its receive as on a closed socket, without touching any descriptor.
// With the settings' debug both messages are also dumped in hex.
void build_and_send(unique_fd& sock, const message_fields& fields, sent_lines& sent,
                    const client_settings& settings = {});
