// Fuzz target: dhcp-check's lenient reading of a reply and the rules that
// judge it, on arbitrary datagrams in the 1500-byte receive buffer.
//
// The datagram is judged as each kind of reply the battery waits for (an
// OFFER, an ACK, a NAK) and as a reply where silence is due. The buffer is a
// heap block of exactly the datagram's bytes, so that AddressSanitizer sees
// any read past them. A reply that is read must hold the fixed part and the
// cookie, and list no Pad or End among its options. The datagram is also
// matched against the battery's first exchanges, twice, as a reply and then
// as what comes after it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "client_messages.h"
#include "fuzz_check.h"
#include "reply_matching.h"
#include "reply_reader.h"
#include "rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t kept = std::min(size, REPLY_BUFFER_LENGTH);
    received_reply got;
    got.arrived = true;
    got.length = size;
    got.bytes.assign(data, data + kept);
    read_received(got);

    reply_view reply;
    std::string fault;
    const bool well_formed = read_reply(got.bytes, got.length, reply, fault);
    fuzz_require(well_formed == fault.empty(), "a fault is given exactly when the reply is malformed");
    if (well_formed) {
        fuzz_require(size >= MINIMUM_MESSAGE_LENGTH && size <= REPLY_BUFFER_LENGTH,
                     "a reply outside 240 to 1500 bytes is read");
        fuzz_require(std::none_of(reply.codes.begin(), reply.codes.end(),
                                  [](std::uint8_t code) { return code == OPTION_PAD || code == OPTION_END; }),
                     "Pad or End is listed as an option");
    }

    client_message discover;
    discover.xid = 0x2a0001;
    client_message request = discover;
    request.type = DHCPREQUEST;
    const ipv4_address address = {192, 0, 2, 100};

    rule_sheet offer{"offer", {}, {}};
    judge_well_formed(offer, got, "no reply", reply);
    judge_reply_header(offer, build_client_header(discover), "DISCOVER", reply);
    judge_offer(offer, reply);

    rule_sheet ack{"ack", {}, {}};
    judge_well_formed(ack, got, "no reply", reply);
    judge_reply_header(ack, build_client_header(request), "REQUEST", reply);
    judge_ack(ack, build_client_header(request), address, address, reply);

    rule_sheet nak{"nak", {}, {}};
    judge_well_formed(nak, got, "no reply", reply);
    judge_nak(nak, reply);

    rule_sheet silence{"unknown client", {}, {}};
    judge_silence(silence, rule_key::unknown_client_silent, got);
    fuzz_require(offer.verdicts.size() == 15 && ack.verdicts.size() == 15 && nak.verdicts.size() == 7 &&
                     silence.verdicts.size() == 1,
                 "a reply changes the number of rules judged");

    exchange_log log;
    sent_exchange sent;
    sent.xid = discover.xid;
    sent.chaddr = build_client_header(discover).chaddr;
    close_wait(log, open_exchange(log, sent));
    sent.request = DHCPREQUEST;
    const std::size_t waiting = open_exchange(log, sent);
    const placed first = place_datagram(log, got, 1.0);
    fuzz_require(first.exchange.has_value() && *first.exchange < log.sent.size(),
                 "a datagram where an exchange waits is placed nowhere");
    // Only a DHCPOFFER of the DHCPDISCOVER's xid is the earlier exchange's,
    // late; anything else is the reply of the REQUEST that waits.
    fuzz_require((first.what == placing::reply && *first.exchange == waiting) ||
                     (first.what == placing::late && *first.exchange != waiting),
                 "a first datagram is neither the reply nor late");
    const placed again = place_datagram(log, got, 2.0);
    fuzz_require(again.exchange == first.exchange && again.what == placing::copy && !again.note.empty(),
                 "the same datagram again is not a copy");
    return 0;
}
