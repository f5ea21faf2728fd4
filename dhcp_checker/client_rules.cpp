// Judging a reply as `client` takes it: the same strict check, over the
// datagram cut to the client's 576-byte buffer, the sender its connected
// socket lets through, and the second its receive waits.
#include "client_rules.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "strict_check.h"

namespace {

constexpr ipv4_address LOOPBACK = {127, 0, 0, 1};

std::string sender_text(const ipv4_address& address, std::uint16_t port)
{
    return dotted_address(address) + " port " + std::to_string(port);
}

} // namespace

std::string quoted_words(const std::string& words)
{
    std::string quoted;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find('\n', start);
        if (end == std::string::npos)
            end = words.size();
        if (end > start)
            quoted += (quoted.empty() ? "'" : ", then '") + words.substr(start, end - start) + "'";
        start = end + 1;
    }
    return quoted;
}

void judge_client_rules(rule_sheet& sheet, const received_reply& got, std::uint16_t server_port, double after)
{
    if (!got.arrived) {
        const std::string reason = sheet.skip_reason.value_or("no reply came");
        skip_rule(sheet, rule_key::client_check, reason);
        skip_rule(sheet, rule_key::client_sender, reason);
        skip_rule(sheet, rule_key::client_wait, reason);
        return;
    }
    // A malformed reply leaves the RFC's rules of the exchange not judged;
    // the client still reads it, so its own rules are judged.
    const std::optional<std::string> held = std::exchange(sheet.skip_reason, std::nullopt);
    std::string words;
    const bool accepted = valid_received(got.bytes, words);
    add_rule(sheet, rule_key::client_check, accepted, "got " + quoted_words(words));
    add_rule(sheet, rule_key::client_sender, got.sender == LOOPBACK && got.sender_port == server_port,
             got_expected(sender_text(got.sender, got.sender_port), sender_text(LOOPBACK, server_port)));
    // Rounded up to the hundredth, so that a reply just past the second never
    // shows as 1.00 s.
    char waited[48];
    std::snprintf(waited, sizeof waited, "%.2f s", std::ceil(after * 100) / 100);
    add_rule(sheet, rule_key::client_wait, after <= CLIENT_WAIT_SECONDS, got_expected(waited, "at most 1 s"));
    sheet.skip_reason = held;
}
