// A UDP socket of a client on 127.0.0.1, as the graders use one to talk to
// the server under test: bound to a port that the system picks, not
// connected, so that a reply from any local port is taken.
#pragma once

#include <cstdint>
#include <span>

#include "descriptor.h"

// The socket; none on failure, errno saying why.
unique_fd open_loopback_socket();

// Sends `bytes` as one datagram to 127.0.0.1 at `port`; false when not all
// of them went.
bool send_to_loopback(int sock, std::uint16_t port, std::span<const std::uint8_t> bytes);
