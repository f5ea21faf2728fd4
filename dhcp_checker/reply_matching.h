// Which exchange of the battery a datagram from the server belongs to, and
// what becomes of it: the reply of the exchange that waits, a reply that came
// after its wait, a copy or a second datagram set aside, a reply where
// silence was due. No datagram that could be the waiting exchange's reply is
// set aside for good: a copy set aside for its client during its wait is
// judged as its reply when nothing else came.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dhcp_message.h"
#include "rules.h"

// A copy of a datagram already taken, for a waiting exchange's client, that
// the exchange did not take as its reply when it came, and why, as the note
// that takes it at the end of the wait says: "carries the xid of C1's first
// DISCOVER and repeats its reply byte for byte".
struct set_aside {
    received_reply got;
    double at = 0;
    std::string why;
};

// One message the battery sent, and the first datagram that belonged to it.
struct sent_exchange {
    std::string label;                   // the exchange, "offer"
    std::uint8_t request = DHCPDISCOVER; // the type of the message sent
    int client = 1;                      // C1 to C5
    std::uint32_t xid = 0;
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    // false: the server must stay silent, and the exchange is watched until
    // the end of the run.
    bool reply_due = true;
    double sent_at = 0;   // seconds on the run's clock
    bool waiting = false; // its wait for a reply is running
    // The first datagram that belonged to it (its reply, a late reply, or
    // what broke its silence), and when it came.
    std::optional<received_reply> first;
    double first_at = 0;
    // The copies that came for its client during its wait, set aside.
    std::vector<set_aside> aside;
};

// Every message sent so far, in order.
struct exchange_log {
    std::vector<sent_exchange> sent;
    std::string reply_wait = "4"; // -w as the lines show it
};

enum class placing {
    reply,    // the first datagram of the exchange that waits
    late,     // the first of an exchange whose reply was due, after its wait
    silence,  // the first of an exchange where silence was due
    copy,     // byte for byte a datagram that an exchange already took
    second,   // another datagram for an exchange that has its first
    no_match, // of no exchange sent, while none waited
};

struct placed {
    placing what = placing::no_match;
    std::optional<std::size_t> exchange; // its index in the log
    std::string note;                    // the NOTE text; empty where none is due
};

// Adds the message just sent; one whose reply is due now waits (and no other
// does).
std::size_t open_exchange(exchange_log& log, sent_exchange exchange);

// Ends the exchange's wait. Where no reply came and a copy for its client
// was set aside during the wait, the first of them becomes its reply; the
// note that says so, and why it was set aside: "judged as the offer again's
// reply: the only datagram for C1 in this wait carries the xid of C1's first
// DISCOVER and repeats its reply byte for byte". Empty where none is due.
std::string close_wait(exchange_log& log, std::size_t exchange);

// The exchange `got` belongs to by its xid: of those sent with its xid, the
// ones of its chaddr (all of them where none is), and of these the latest
// whose request its type answers (a DHCPOFFER a DHCPDISCOVER, a DHCPACK or
// DHCPNAK a DHCPREQUEST), else the latest. None where no exchange has its
// xid, or the datagram is too short to hold xid and chaddr.
std::optional<std::size_t> find_exchange(const exchange_log& log, const received_reply& got);

// Records `got`, which came at `now` on the run's clock, and says what it
// became. In this order:
//   - with the chaddr and xid of an exchange where silence is due, it breaks
//     that silence, whatever its type;
//   - with the chaddr of the exchange that waits, it is its reply, whatever
//     its xid and type, unless it repeats byte for byte a datagram that an
//     exchange took (copy, set aside for the waiting exchange too), or it
//     answers by type an earlier exchange of the same client that has no
//     reply, with that exchange's xid or another than the waiting one's
//     (late, that one's);
//   - with the chaddr of an exchange where silence is due, it breaks that
//     silence, unless it is a copy or a late reply as above;
//   - else it belongs to the exchange of its xid (find_exchange); where none
//     has it, it is a copy where it repeats a datagram taken, the reply of
//     the exchange that waits, or else of no exchange.
// The notes:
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

// Seconds from the exchange's message to its first datagram.
double first_delay(const sent_exchange& exchange);
