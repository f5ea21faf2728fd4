// The course's rules of a reply: `client` must take it. The client
// simulator's socket is connected to 127.0.0.1 at the server's port, so it
// drops a datagram from anywhere else; it waits one second for a reply and
// then gives up on it; and it refuses a reply that fails its strict check
// (dhcp/strict_check.h), which is run here as the client runs it, with the
// words the client prints.
#pragma once

#include <cstdint>
#include <string>

#include "rules.h"

// The seconds that `client` waits for each reply.
constexpr double CLIENT_WAIT_SECONDS = 1.0;

// The three client rules of an exchange whose reply is due, `got`, which
// came `after` seconds after the message: SKIP when none came (for the
// sheet's reason, else "no reply came"); judged whenever one came, even
// where the lenient reading found it malformed, since the client reads every
// datagram it receives.
void judge_client_rules(rule_sheet& sheet, const received_reply& got, std::uint16_t server_port, double after);

// The client's words as a detail: each line quoted, "'A', then 'B'".
std::string quoted_words(const std::string& words);
