// The faulty replies: each one changes the good reply in exactly one way.
#include "faults.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace {

struct fault_entry {
    fault_kind kind;
    const char* name;
    const char* description;
};

constexpr std::array<fault_entry, 7> FAULTS = {{
    {fault_kind::pad, "pad", "a Pad option after the message type"},
    {fault_kind::subnet_mask, "subnet-mask", "a Subnet Mask option (1)"},
    {fault_kind::relay, "relay", "giaddr set to a relay agent, 192.0.2.254"},
    {fault_kind::nak_lease, "nak-lease", "a DHCPNAK with a lease time in place of the reply"},
    {fault_kind::no_sid, "no-sid", "no Server Identifier option"},
    {fault_kind::bad_cookie, "bad-cookie", "the magic cookie 63 53 82 63"},
    {fault_kind::short_reply, "short", "the reply cut to 238 bytes"},
}};

const fault_entry& entry_of(fault_kind kind)
{
    const auto entry =
        std::find_if(FAULTS.begin(), FAULTS.end(), [&](const fault_entry& candidate) { return candidate.kind == kind; });
    assert(entry != FAULTS.end()); // every kind has its entry
    return *entry;
}

constexpr std::uint32_t RELAY_ADDRESS = 0xc00002fe; // 192.0.2.254
constexpr std::uint32_t SUBNET_MASK = 0xffffff00;   // 255.255.255.0
constexpr std::uint32_t SWAPPED_COOKIE = 0x63538263;
constexpr std::size_t SHORT_LENGTH = 238;

} // namespace

std::optional<fault_kind> find_fault(std::string_view name)
{
    for (const fault_entry& entry : FAULTS)
        if (name == entry.name)
            return entry.kind;
    return std::nullopt;
}

const char* fault_name(fault_kind kind)
{
    return entry_of(kind).name;
}

const char* describe_fault(fault_kind kind)
{
    return entry_of(kind).description;
}

void apply_fault(fault_kind kind, reply_fields& fields)
{
    switch (kind) {
    case fault_kind::pad:
        fields.pad = true;
        break;
    case fault_kind::subnet_mask:
        // RFC 2131 table 3 allows a NAK no option but 53, 54, 56, 60 and 61:
        // the mask goes into OFFERs and ACKs only.
        if (fields.message_type != DHCPNAK)
            fields.subnet_mask = SUBNET_MASK;
        break;
    case fault_kind::relay:
        fields.giaddr = RELAY_ADDRESS;
        break;
    case fault_kind::nak_lease:
        // A lease time that is not zero, the one thing a NAK must not carry.
        if (!fields.lease_time)
            fields.lease_time = 3600;
        fields.message_type = DHCPNAK;
        fields.yiaddr = 0;
        break;
    case fault_kind::no_sid:
        fields.server_id.reset();
        break;
    case fault_kind::bad_cookie:
        fields.cookie = SWAPPED_COOKIE;
        break;
    case fault_kind::short_reply:
        fields.cut_to = SHORT_LENGTH;
        break;
    }
}
