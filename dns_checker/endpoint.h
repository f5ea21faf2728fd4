// dns-check's UDP side: one socket of its own for each query, on 127.0.0.1,
// the query sent to the server's port and the first datagram taken back,
// whoever sent it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "loopback_udp.h"

// A datagram larger than any DNS reply over UDP is still read whole enough
// to judge: RFC 1035 section 4.2.1 limits replies to 512 bytes.
constexpr std::size_t REPLY_BUFFER_LENGTH = 65536;

struct received_reply {
    bool arrived = false;
    std::vector<std::uint8_t> bytes;
    std::string sender_address; // dotted
    std::uint16_t sender_port = 0;
};

// The first datagram within `seconds`; none when the wait ends first, or
// when `gone` (asked between short waits) says that no reply can come any
// more and none has been queued.
received_reply wait_for_reply(int sock, double seconds, const std::function<bool()>& gone);
