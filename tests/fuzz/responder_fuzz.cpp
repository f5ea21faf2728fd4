// Fuzz target: the DHCP responder's handling of datagrams, as its program
// flow does it (read_request, answer_request, build_reply, each narrated),
// over a run of several datagrams against one small pool, so that offers,
// bindings, releases, declines and a used-up pool are all reached.
//
// The input:
//   [fault selector][length u16 big-endian][datagram]...[length][datagram]
// the selector picking no fault (0) or one of the seven fault kinds (1 to 7,
// modulo 8), the last datagram cut to what remains of the input.
//
// Beyond the sanitizers: every reply is a BOOTREPLY with the request's xid,
// 240 to 576 bytes long (a cut reply no longer than its cut), a good one
// ending with End; after every datagram the pool holds each address at
// most once, only addresses of the pool, and none that a client declined.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "answer.h"
#include "byte_reader.h"
#include "dhcp.h"
#include "endpoint.h"
#include "faults.h"
#include "fuzz_check.h"
#include "leases.h"
#include "narration.h"
#include "reply.h"
#include "request.h"

namespace {

constexpr std::array<fault_kind, 7> FAULTS{fault_kind::pad,       fault_kind::subnet_mask, fault_kind::relay,
                                           fault_kind::nak_lease, fault_kind::no_sid,      fault_kind::bad_cookie,
                                           fault_kind::short_reply};
// RFC 2131 section 2: a client takes messages of up to 576 bytes.
constexpr std::size_t REPLY_LIMIT = 576;

void check_reply(const dhcp_request& request, const reply_fields& fields, std::span<const std::uint8_t> reply,
                 bool faulty)
{
    if (fields.cut_to != 0) {
        fuzz_require(reply.size() <= fields.cut_to, "a cut reply longer than its cut");
    } else {
        fuzz_require(reply.size() >= MINIMUM_MESSAGE_LENGTH && reply.size() <= REPLY_LIMIT,
                     "a reply of " + std::to_string(reply.size()) + " bytes");
        fuzz_require(faulty || reply.back() == OPTION_END, "a good reply does not end with End");
    }
    byte_reader reader{reply};
    std::uint8_t op = 0;
    std::span<const std::uint8_t> skipped;
    std::uint32_t xid = 0;
    fuzz_require(read_u8(reader, op) && op == BOOTREPLY, "a reply that is not a BOOTREPLY");
    fuzz_require(read_bytes(reader, 3, skipped) && read_u32_be(reader, xid) && xid == request.xid,
                 "a reply without the request's xid");
}

void check_pool(const lease_pool& pool)
{
    std::vector<std::uint32_t> held;
    for (const auto& [client, b] : pool.bindings) {
        fuzz_require(b.address >= pool.first && b.address <= pool.last, "a binding outside the pool");
        fuzz_require(std::ranges::find(pool.declined, b.address) == pool.declined.end(),
                     "a declined address is held");
        held.push_back(b.address);
    }
    std::ranges::sort(held);
    fuzz_require(std::ranges::adjacent_find(held) == held.end(), "an address held twice");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    byte_reader input{std::span(data, size)};
    std::uint8_t selector = 0;
    if (!read_u8(input, selector))
        return 0;
    responder_config config;
    config.pool_last = config.pool_first + 3; // four addresses: easy to use up
    if (selector % 8 != 0)
        config.fault = FAULTS[selector % 8 - 1];
    lease_pool pool = make_pool(config.pool_first, config.pool_last);

    while (remaining(input) > 0) {
        std::uint16_t length = 0;
        std::span<const std::uint8_t> datagram;
        if (!read_u16_be(input, length) ||
            !read_bytes(input, std::min<std::size_t>(length, remaining(input)), datagram))
            break;
        // The receive buffer takes DATAGRAM_LIMIT bytes; a longer datagram
        // is refused before it is read.
        if (datagram.size() > DATAGRAM_LIMIT)
            continue;
        dump_bytes(datagram);

        dhcp_request request;
        std::string fault;
        if (!read_request(datagram, request, fault)) {
            fuzz_require(!fault.empty() && fault.find('\n') == std::string::npos,
                         "a refusal without its one-line reason: " + fault);
            continue;
        }
        (void)describe_request(request);
        const answer decision = answer_request(pool, config, request);
        check_pool(pool);
        if (!decision.reply)
            continue;
        const std::vector<std::uint8_t> reply = build_reply(request, *decision.reply);
        (void)message_type_name(decision.reply->message_type);
        dump_bytes(reply);
        check_reply(request, *decision.reply, reply, config.fault.has_value());
    }
    return 0;
}
