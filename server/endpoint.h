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
// then but the trace). Each step is traced when `settings` has debug.
unique_fd setup_socket(const char* address, const user_port& port, unsigned timeout, const narration& settings);

// Receives one datagram. Gives back its zero-filled buffer when it holds a
// valid query; nothing otherwise (a bad query has been sent the error reply).
std::unique_ptr<message_buffer> get_request(int sock, sockaddr_in& peer, socklen_t& peer_length,
                                            const narration& settings);

// All query checks; prints the question of a valid query.
bool valid_request(const message_buffer& buffer, const narration& settings);

void send_response(int sock, std::span<const std::uint8_t> message, const sockaddr_in& peer, socklen_t peer_length);
// The 12-byte error reply: the query's xid bytes as they stand, flags 0x8181.
void send_error(int sock, std::array<std::uint8_t, 2> xid, const sockaddr_in& peer, socklen_t peer_length,
                const narration& settings);
