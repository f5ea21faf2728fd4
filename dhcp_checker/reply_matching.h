// Which exchange of the battery a datagram from the server belongs to, and
// what becomes of it: the reply of the exchange that waits, a reply that came
// after its wait, a copy or a second datagram set aside, a reply where
// silence was due. A datagram is never judged as another exchange's reply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dhcp_message.h"
#include "rules.h"

// One message the battery sent, and the first datagram that belonged to it.
struct sent_exchange {
    std::string label;                   // the exchange, "offer"
    std::uint8_t request = DHCPDISCOVER; // the type of the message sent
    int client = 1;                      // C1 to C5
    std::uint32_t xid = 0;
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    bool reply_due = true; // false: the server must stay silent
    double sent_at = 0;    // seconds on the run's clock
    bool waiting = false;  // its wait is running
    // The first datagram that belonged to it (its reply, a late reply, or
    // what broke its silence), and when it came.
    std::optional<received_reply> first;
    double first_at = 0;
};

// Every message sent so far, in order.
struct exchange_log {
    std::vector<sent_exchange> sent;
    std::string reply_wait = "4"; // -w as the lines show it
};

enum class placing {
    reply,    // the first datagram of the exchange that waits
    late,     // the first of an exchange whose reply was due, after its wait
    silence,  // the first of an exchange where silence was due, after its wait
    copy,     // byte for byte the first of its exchange
    second,   // another datagram for an exchange that has its first
    no_match, // of no exchange sent, while none waited
};

struct placed {
    placing what = placing::no_match;
    std::optional<std::size_t> exchange; // its index in the log
    std::string note;                    // the NOTE text; empty where none is due
};

// Adds the message just sent as the exchange that now waits; its index.
std::size_t open_exchange(exchange_log& log, sent_exchange exchange);

// Ends the exchange's wait.
void close_wait(exchange_log& log, std::size_t exchange);

// The exchange `got` belongs to: of those sent with its xid, the ones of its
// chaddr (all of them where none is), and of these the latest whose request
// its type answers (a DHCPOFFER a DHCPDISCOVER, a DHCPACK or DHCPNAK a
// DHCPREQUEST), else the latest. None where no exchange has its xid, or the
// datagram is too short to hold xid and chaddr.
std::optional<std::size_t> find_exchange(const exchange_log& log, const received_reply& got);

// Records `got`, which came at `now` on the run's clock, with the exchange
// it belongs to, or with the exchange that waits where it belongs to none
// (so that a reply whose xid is wrong is judged as one) unless it repeats
// byte for byte the first datagram of an exchange, whose copy it is; says
// what it became:
//   copy     "set aside a copy of the DHCPOFFER for C1, 0.10 s after the first"
//   second   "set aside a different DHCPOFFER for C1, 0.10 s after the first"
//   late     "the DHCPOFFER for C1 came 1.84 s after its DHCPDISCOVER, after
//            the wait of 4 s (-w)"
//   no_match "set aside 300 bytes that belong to no exchange (xid 0x12345678)"
// A reply, and a datagram where silence was due, get no note: the
// exchange's rules judge them.
placed place_datagram(exchange_log& log, const received_reply& got, double now);

// When the first datagram of the exchange came, for the detail of its
// silence rule: "0.52 s after the DHCPREQUEST".
std::string first_came(const sent_exchange& exchange);
