// The checker's UDP endpoint: one socket on 127.0.0.1 at a port of its own
// (common/loopback_udp), not connected, so that a reply from any local port
// is taken, and the wait for each datagram.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "address.h"
#include "loopback_udp.h"
#include "rules.h"

// Waits until `deadline` for the next datagram, from any sender, and reads
// it into a buffer of REPLY_BUFFER_LENGTH bytes; the reply holds the address
// and port it came from. A deadline already past takes only what is waiting.
received_reply wait_for_reply(int sock, std::chrono::steady_clock::time_point deadline);
