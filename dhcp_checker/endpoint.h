// The checker's UDP endpoint: one socket on 127.0.0.1 at a port of its own,
// not connected, so that a reply from any local port is taken.
#pragma once

#include <cstdint>
#include <span>

#include "descriptor.h"
#include "rules.h"

// A UDP socket bound to 127.0.0.1 and a port the system picks; none on
// failure, errno saying why.
unique_fd open_check_socket();

// Sends `bytes` to 127.0.0.1 at `port`; false when the send failed.
bool send_to_server(int sock, std::uint16_t port, std::span<const std::uint8_t> bytes);

// Waits up to `wait_seconds` for the first datagram, from any sender, and
// reads it into a buffer of REPLY_BUFFER_LENGTH bytes; `sender_port` is the
// port it came from, and the reply holds its sender's address and port.
received_reply wait_for_reply(int sock, int wait_seconds, std::uint16_t& sender_port);
