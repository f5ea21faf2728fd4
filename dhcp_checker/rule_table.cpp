// The rules and their levels, one row a rule. Why each level is what it is:
//
//   MUST    the RFC's keyword (silence for an unknown INIT-REBOOT client,
//           4.3.2; a declined address kept back, 4.3.3), the option columns
//           of table 3 (51, 54, 50, 55, 57, 61 and "all others" in a NAK),
//           or a field that a client reads and would misread: op, htype and
//           hlen, xid, chaddr, yiaddr, giaddr, the message type
//   SHOULD  the RFC's SHOULD (4.3.1, 4.3.2), the values of table 3 that
//           carry no keyword and that no client reads: hops, secs, flags,
//           ciaddr, a DHCPNAK's siaddr; and the silence toward a REQUEST
//           naming another server, which 3.1 step 4 and 4.3.2 ask without a
//           keyword (ISC dhcpd answers it where it does not check the
//           server identifier)
#include "rule_table.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace {

constexpr const char* TABLE_3 = "RFC 2131 4.3.1, table 3";
constexpr rule_level MUST = rule_level::must;
constexpr rule_level SHOULD = rule_level::should;
constexpr rule_set RFC = rule_set::rfc;
constexpr rule_set COURSE = rule_set::course;

constexpr std::array<rule_entry, 37> RULES = {{
    {rule_key::well_formed, "is a well-formed DHCP message", "RFC 2131 2, RFC 2132 2", MUST, RFC},
    {rule_key::op_is_bootreply, "op is BOOTREPLY", TABLE_3, MUST, RFC},
    {rule_key::htype_hlen_copied, "htype and hlen are the request's", TABLE_3, MUST, RFC},
    {rule_key::hops_zero, "hops is 0", TABLE_3, SHOULD, RFC},
    {rule_key::xid_of_discover, "xid is the DISCOVER's", TABLE_3, MUST, RFC},
    {rule_key::xid_of_request, "xid is the REQUEST's", TABLE_3, MUST, RFC},
    {rule_key::secs_zero, "secs is 0", TABLE_3, SHOULD, RFC},
    {rule_key::flags_copied, "flags are the request's", TABLE_3, SHOULD, RFC},
    {rule_key::giaddr_copied, "giaddr is the request's", TABLE_3, MUST, RFC},
    {rule_key::chaddr_copied, "chaddr is the request's", TABLE_3, MUST, RFC},
    {rule_key::offer_yiaddr_given, "yiaddr is not 0.0.0.0", TABLE_3, MUST, RFC},
    {rule_key::ciaddr_zero, "ciaddr is 0.0.0.0", TABLE_3, SHOULD, RFC},
    {rule_key::type_offer, "option 53 is DHCPOFFER", TABLE_3, MUST, RFC},
    {rule_key::offer_server_id, "option 54 is present and not 0.0.0.0", TABLE_3, MUST, RFC},
    {rule_key::lease_present, "option 51 is present", TABLE_3, MUST, RFC},
    {rule_key::forbidden_options_absent, "options 50, 55, 57 and 61 are absent", TABLE_3, MUST, RFC},
    {rule_key::ack_yiaddr_requested, "yiaddr is the address requested", "RFC 2131 4.3.2", MUST, RFC},
    {rule_key::ack_ciaddr, "ciaddr is the request's or 0.0.0.0", TABLE_3, SHOULD, RFC},
    {rule_key::type_ack, "option 53 is DHCPACK", TABLE_3, MUST, RFC},
    {rule_key::ack_server_id, "option 54 is the offer's server identifier", TABLE_3, MUST, RFC},
    {rule_key::nak_yiaddr_zero, "yiaddr is 0.0.0.0", TABLE_3, MUST, RFC},
    {rule_key::nak_siaddr_zero, "siaddr is 0.0.0.0", TABLE_3, SHOULD, RFC},
    {rule_key::nak_server_id, "option 54 is present", TABLE_3, MUST, RFC},
    {rule_key::nak_lease_absent, "option 51 is absent", TABLE_3, MUST, RFC},
    {rule_key::nak_options, "no option but 53, 54, 56, 60 and 61", TABLE_3, MUST, RFC},
    {rule_key::offer_again_held, "yiaddr is A, the address C1 holds", "RFC 2131 4.3.1", SHOULD, RFC, true},
    {rule_key::c2_not_held, "yiaddr is not A, which C1 holds", "RFC 2131 1.6", MUST, RFC},
    {rule_key::nak_not_held, "does not give C1 the address C2 holds", "RFC 2131 1.6", MUST, RFC},
    {rule_key::nak_answers, "answers with a DHCPNAK", "RFC 2131 4.3.2", SHOULD, RFC, true},
    {rule_key::unknown_client_silent, "no reply to a client the server has no record of", "RFC 2131 4.3.2", MUST,
     RFC},
    {rule_key::other_server_silent, "no reply to a REQUEST naming another server", "RFC 2131 3.1", SHOULD, RFC},
    {rule_key::decline_silent, "no reply to a DHCPDECLINE", "RFC 2131 4.3.3", MUST, RFC},
    {rule_key::release_silent, "no reply to a DHCPRELEASE", "RFC 2131 4.3.4", MUST, RFC},
    {rule_key::c5_not_declined, "yiaddr is not B, which C2 declined", "RFC 2131 4.3.3", MUST, RFC},
    {rule_key::client_check, "client: the reply passes client's check", "", MUST, COURSE},
    {rule_key::client_sender, "client: the reply comes from 127.0.0.1 at the port it was sent to", "", MUST,
     COURSE},
    {rule_key::client_wait, "client: the reply comes within client's wait of 1 s", "", MUST, COURSE},
}};

} // namespace

const rule_entry& find_rule(rule_key id)
{
    const auto entry =
        std::find_if(RULES.begin(), RULES.end(), [&](const rule_entry& candidate) { return candidate.id == id; });
    assert(entry != RULES.end()); // every rule has its row
    return *entry;
}

verdict blank_verdict(rule_key id, const std::string& label)
{
    const rule_entry& entry = find_rule(id);
    verdict blank;
    blank.label = label;
    blank.words = entry.words;
    if (*entry.reference)
        blank.reference = entry.reference;
    blank.level = entry.level;
    blank.keyword_cited = entry.keyword_cited;
    return blank;
}

std::string rule_text(rule_key id)
{
    return rule_text(blank_verdict(id, ""));
}

std::size_t rule_entry_count()
{
    return RULES.size();
}

const rule_entry& rule_entry_at(std::size_t index)
{
    assert(index < RULES.size());
    return RULES[index];
}
