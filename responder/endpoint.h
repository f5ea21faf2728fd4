// The responder's UDP socket on 127.0.0.1 at the user's port, and the
// datagrams in and out of it.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "descriptor.h"

constexpr const char* RESPONDER_ADDRESS = "127.0.0.1";
// Larger than any DHCP message a client on a plain Ethernet sends
// (RFC 2131 section 2: at least 576 must be taken).
constexpr std::size_t DATAGRAM_LIMIT = 1500;

// A UDP socket bound to 127.0.0.1 at `port`; none, with errno set, on
// failure.
unique_fd open_responder_socket(std::uint16_t port);

enum class receive_status { datagram, time_up, failed };

struct received_datagram {
    receive_status status = receive_status::failed;
    std::size_t length = 0; // the datagram's whole length, even when it did not fit
    sockaddr_in peer{};
};

// Waits until `deadline` for one datagram and receives it into `buffer`.
received_datagram receive_datagram(int sock, std::span<std::uint8_t> buffer,
                                   std::chrono::steady_clock::time_point deadline);

// False, with errno set, when the send failed.
bool send_datagram(int sock, std::span<const std::uint8_t> bytes, const sockaddr_in& peer);

// "ADDRESS:PORT" of a peer.
std::string peer_text(const sockaddr_in& peer);
