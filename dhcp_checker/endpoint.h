// The checker's UDP endpoint: one socket on 127.0.0.1 at a port of its own,
// not connected, so that a reply from any local port is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "address.h"
#include "descriptor.h"
#include "rules.h"

// A UDP socket bound to 127.0.0.1 and a port the system picks; none on
// failure, errno saying why.
unique_fd open_check_socket();

// Sends `bytes` to 127.0.0.1 at `port`; false when the send failed.
bool send_to_server(int sock, std::uint16_t port, std::span<const std::uint8_t> bytes);

// Waits until `deadline` for the next datagram, from any sender, and reads
// it into a buffer of REPLY_BUFFER_LENGTH bytes; the reply holds the address
// and port it came from. A deadline already past takes only what is waiting.
received_reply wait_for_reply(int sock, std::chrono::steady_clock::time_point deadline);
