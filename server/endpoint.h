// The UDP endpoint of server mode: one socket on 127.0.0.1, one datagram in,
// checked strictly, one message out.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "descriptor.h"
#include "message.h"
#include "narration.h"
#include "port.h"

// A UDP socket bound to `address` at the user's port, as get_port found it,
// with a receive time-out of `timeout` seconds; none on failure, with errno
// set by the call that failed, or when the user has no port (nothing printed
// then but the trace). Each step is traced on the narration's stream when
// `settings` has debug; the failures and the address listened on are told
// there whatever the debug.
unique_fd setup_socket(const char* address, const user_port& port, unsigned timeout, const narration& settings);

// Receives one datagram, shown in hex on the narration's stream. Gives back
// its zero-filled buffer when it holds a valid query; nothing otherwise (a
// bad query has been sent the error reply).
std::unique_ptr<message_buffer> get_request(int sock, sockaddr_in& peer, socklen_t& peer_length,
                                            const narration& settings);

// All query checks; tells every fault, and the question of a valid query, on
// the narration's stream.
bool valid_request(const message_buffer& buffer, const narration& settings);

// Sends `message` to `peer`, shown in hex on the narration's stream first.
void send_response(int sock, std::span<const std::uint8_t> message, const sockaddr_in& peer, socklen_t peer_length,
                   const narration& settings);
// The 12-byte error reply: the query's xid bytes as they stand, flags 0x8181.
void send_error(int sock, std::array<std::uint8_t, 2> xid, const sockaddr_in& peer, socklen_t peer_length,
                const narration& settings);
