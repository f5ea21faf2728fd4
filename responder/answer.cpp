// What the responder does with each message type. The pool holds one
// binding per client; a reply is planned here and built by reply.cpp.
//
//   DHCPDISCOVER  OFFER of the client's address, or of the next free one
//   DHCPREQUEST   naming this server: ACK for the client's address, NAK else
//                 naming another server: silence (the client chose it)
//                 naming none: ACK or NAK when the client has a binding,
//                 silence when it has none
//   DHCPDECLINE   the address leaves the pool; no reply
//   DHCPRELEASE   the binding is freed; no reply
//   DHCPINFORM, and the server types OFFER, ACK and NAK: no reply
#include "answer.h"

#include "address.h"

namespace {

std::string holding(const binding& entry)
{
    return (entry.state == binding_state::bound ? "bound to this client: " : "offered to this client: ") +
           dotted_address(address_bytes(entry.address));
}

answer answer_discover(lease_pool& pool, const responder_config& config, const dhcp_request& request)
{
    const client_id client = client_of(request);
    const bool known = find_binding(pool, client) != nullptr;
    const std::optional<std::uint32_t> address = offer_address(pool, client);
    if (!address)
        return {std::nullopt, "no free address left in the pool; no reply"};
    const char* which = known ? "the address this client already holds" : "the next free address";
    return {plan_reply(DHCPOFFER, *address, config.server_id, config.lease_time),
            "offering " + dotted_address(address_bytes(*address)) + ", " + which};
}

// The address a DHCPREQUEST asks for: option 50 when it is there and not
// zero; else ciaddr, which a client in the RENEWING or REBINDING state fills
// in (RFC 2131 section 4.3.2).
std::uint32_t asked_address(const dhcp_request& request)
{
    if (request.requested_address && *request.requested_address != 0)
        return *request.requested_address;
    return request.ciaddr;
}

answer answer_request_message(lease_pool& pool, const responder_config& config, const dhcp_request& request)
{
    const client_id client = client_of(request);
    // A server identifier of 0.0.0.0 names no server: the client wrote the
    // option but had no server to put in it.
    const bool names_server = request.server_id && *request.server_id != 0;
    if (names_server && *request.server_id != config.server_id) {
        // SELECTING state with another server chosen: an offer made here is
        // withdrawn, a binding made here stays.
        const binding* entry = find_binding(pool, client);
        std::string withdrawn;
        if (entry && entry->state == binding_state::offered) {
            withdrawn = "; the offer of " + dotted_address(address_bytes(entry->address)) + " is withdrawn";
            release_address(pool, client, entry->address);
        }
        return {std::nullopt, "the client chose server " + dotted_address(address_bytes(*request.server_id)) +
                                  " (RFC 2131 section 4.3.2); no reply" + withdrawn};
    }

    const std::uint32_t address = asked_address(request);
    const binding* entry = find_binding(pool, client);
    if (!names_server && !entry)
        return {std::nullopt, "no server identifier and no binding for this client: "
                              "another server may hold it (RFC 2131 section 4.3.2); no reply"};
    if (entry && entry->address == address) {
        bind_address(pool, client, address);
        return {plan_reply(DHCPACK, address, config.server_id, config.lease_time),
                "binding " + dotted_address(address_bytes(address)) + " to this client"};
    }
    const std::string why = entry ? dotted_address(address_bytes(address)) + " is not the address " +
                                        holding(*entry)
                                  : "no address was offered to this client";
    return {plan_reply(DHCPNAK, 0, config.server_id, config.lease_time), "refusing: " + why};
}

answer answer_decline(lease_pool& pool, const dhcp_request& request)
{
    const client_id client = client_of(request);
    const binding* entry = find_binding(pool, client);
    // RFC 2131 section 4.4.4 puts the declined address in option 50; a
    // message without it declines the address the client was given.
    std::uint32_t address = asked_address(request);
    if (address == 0 && entry)
        address = entry->address;
    const std::string dotted = dotted_address(address_bytes(address));
    if (!decline_address(pool, client, address))
        return {std::nullopt, dotted + " is not offered or bound to this client; nothing changes; no reply"};
    return {std::nullopt, dotted + " is declined and will not be offered again; no reply"};
}

answer answer_release(lease_pool& pool, const responder_config& config, const dhcp_request& request)
{
    if (request.server_id && *request.server_id != 0 && *request.server_id != config.server_id)
        return {std::nullopt, "the release is for server " + dotted_address(address_bytes(*request.server_id)) +
                                  "; nothing changes; no reply"};
    // The released address is ciaddr (RFC 2131 section 4.4.6).
    if (!release_address(pool, client_of(request), request.ciaddr))
        return {std::nullopt, "this client holds no binding of " + dotted_address(address_bytes(request.ciaddr)) +
                                  "; nothing changes; no reply"};
    return {std::nullopt, dotted_address(address_bytes(request.ciaddr)) + " is free again; no reply"};
}

} // namespace

client_id client_of(const dhcp_request& request)
{
    client_id client;
    client.htype = request.htype;
    client.hlen = request.hlen;
    for (std::size_t i = 0; i < request.hlen && i < client.chaddr.size(); ++i)
        client.chaddr[i] = request.chaddr[i];
    return client;
}

answer answer_request(lease_pool& pool, const responder_config& config, const dhcp_request& request)
{
    answer result;
    switch (request.message_type) {
    case DHCPDISCOVER:
        result = answer_discover(pool, config, request);
        break;
    case DHCPREQUEST:
        result = answer_request_message(pool, config, request);
        break;
    case DHCPDECLINE:
        result = answer_decline(pool, request);
        break;
    case DHCPRELEASE:
        result = answer_release(pool, config, request);
        break;
    case DHCPINFORM:
        result = {std::nullopt, "DHCPINFORM is not served: this responder hands out no other configuration; no reply"};
        break;
    default: // DHCPOFFER, DHCPACK, DHCPNAK
        result = {std::nullopt, "a server's message type, not a client's; no reply"};
        break;
    }
    if (result.reply && config.fault) {
        const reply_fields good = *result.reply;
        apply_fault(*config.fault, *result.reply);
        // A fault that leaves this reply as it was (the subnet mask of a
        // NAK) is not narrated.
        if (*result.reply != good)
            result.reason += " (fault " + std::string(fault_name(*config.fault)) + ": " +
                             describe_fault(*config.fault) + ")";
    }
    return result;
}
