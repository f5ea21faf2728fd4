// The strict reply check and the option walk: a table of replies written as
// raw bytes, each with its verdict and the exact messages printed.
#include <gtest/gtest.h>

#include "client_support.h"
#include "dhcp_message.h"
#include "reply_check.h"

using namespace client_test;

namespace {

// A reply whose fixed part passes: op 2, the given address in yiaddr.
bytes good_fixed()
{
    fixed_part f;
    f.yiaddr = hex("c0000264");
    return fixed_bytes(f);
}

bytes first_bytes(bytes all, std::size_t count)
{
    all.resize(count);
    return all;
}

bytes with_options(const bytes& options) { return cat({good_fixed(), COOKIE, options}); }

bytes with_fixed(void (*change)(fixed_part&), const bytes& options)
{
    fixed_part f;
    f.yiaddr = hex("c0000264");
    change(f);
    return cat({fixed_bytes(f), COOKIE, options});
}

const bytes OFFER = hex("350102 3604c0000201 33040000 0e10 ff");
const bytes ACK = hex("350105 3604c0000201 33040000 0e10 ff");

struct reply_case {
    const char* label;
    bytes received;
    bool valid;
    const char* printed;
};

const char* const BAD_STRUCTURE = "ERROR: Invalid option structure\n";

const reply_case reply_cases[] = {
    {"Offer", with_options(OFFER), true, ""},
    {"Ack", with_options(ACK), true, ""},
    {"NakWithoutLease", with_options(hex("350106 3604c0000201 ff")), true, ""},
    {"NakWithZeroLease", with_options(hex("350106 3604c0000201 330400000000 ff")), true, ""},
    {"NakWithLease", with_options(hex("350106 3604c0000201 330400000e10 ff")), false,
     "ERROR: Must have a zero lease for NAK\n"},
    {"OptionsInAnyOrderNoEnd", with_options(hex("33040000 0e10 3604c0000201 350102")), true, ""},
    {"RequestedAddressAccepted", with_options(hex("3204c0000264 350105 3604c0000201")), true, ""},

    {"PadBeforeOptions", with_options(hex("00 350102 3604c0000201 ff")), false, BAD_STRUCTURE},
    {"PadAfterEnd", with_options(hex("350102 3604c0000201 ff 00 00")), false, BAD_STRUCTURE},
    {"EndInTheMiddleThenGoodOption", with_options(hex("350102 ff 3604c0000201")), true, ""},
    {"EndInTheMiddleThenBadOption", with_options(hex("350102 3604c0000201 ff 0104ffffff00")), false,
     BAD_STRUCTURE},
    {"SeveralEnds", with_options(hex("ff ff 350102 ff 3604c0000201 ff ff")), true, ""},
    {"OtherCodeAsLastByte", with_options(hex("350102 3604c0000201 01")), false, BAD_STRUCTURE},
    {"KnownCodeAsLastByte", with_options(hex("350102 3604c0000201 33")), false, BAD_STRUCTURE},
    {"SubnetMask", with_options(hex("350102 3604c0000201 0104ffffff00 ff")), false, BAD_STRUCTURE},
    {"RouterList", with_options(hex("350102 3604c0000201 0304c00002fe ff")), false, BAD_STRUCTURE},
    {"MessageTypeOfLengthTwo", with_options(hex("35020200 3604c0000201 ff")), false, BAD_STRUCTURE},
    {"LeaseOfLengthThree", with_options(hex("350102 3604c0000201 3303000e10 ff")), false, BAD_STRUCTURE},
    {"ServerIdOfLengthFive", with_options(hex("350102 3605c000020101 ff")), false, BAD_STRUCTURE},
    {"RequestedAddressOfLengthZero", with_options(hex("350102 3604c0000201 3200 ff")), false, BAD_STRUCTURE},
    {"OptionPastTheEnd", with_options(hex("350102 3604c0000201 3304 0000")), false, BAD_STRUCTURE},
    {"LengthByteOneShort", with_options(hex("350102 3605c0000201")), false, BAD_STRUCTURE},

    {"WrongOp", with_fixed([](fixed_part& f) { f.op = 1; }, OFFER), false, "ERROR: Op was 1; expected 2"},
    {"OpFirstOfSeveralFaults",
     with_fixed(
         [](fixed_part& f) {
             f.op = 3;
             f.siaddr = hex("0a000001");
         },
         OFFER),
     false, "ERROR: Op was 3; expected 2"},
    {"NextServer", with_fixed([](fixed_part& f) { f.siaddr = hex("c0000202"); }, OFFER), false,
     "ERROR: siaddr was 192.0.2.2 expected 0.0.0.0\n"},
    {"ClientAddress", with_fixed([](fixed_part& f) { f.ciaddr = hex("c0000264"); }, OFFER), false,
     "ERROR: ciaddr was 192.0.2.100 expected 0.0.0.0\n"},
    {"RelayAddress", with_fixed([](fixed_part& f) { f.giaddr = hex("0a000001"); }, OFFER), false,
     "ERROR: giaddr was 10.0.0.1 expected 0.0.0.0\n"},
    {"SiaddrBeforeCiaddr",
     with_fixed(
         [](fixed_part& f) {
             f.siaddr = hex("0a000002");
             f.ciaddr = hex("0a000003");
         },
         OFFER),
     false, "ERROR: siaddr was 10.0.0.2 expected 0.0.0.0\n"},
    {"ZeroYourAddress", with_fixed([](fixed_part& f) { f.yiaddr = hex("00000000"); }, OFFER), true, ""},
    {"OtherFieldsNotExamined",
     with_fixed(
         [](fixed_part& f) {
             f.htype = 99;
             f.hlen = 200;
             f.hops = 4;
             f.xid = hex("ffffffff");
             f.secs = hex("ffff");
             f.flags = hex("8000");
         },
         OFFER),
     true, ""},

    {"BadCookie", cat({good_fixed(), hex("63825364"), OFFER}), false,
     "ERROR: Magic cookie was 63825364; expected 63825363\nERROR: Invalid option structure\n"},
    {"CookieWithLeadingZeros", cat({good_fixed(), hex("00825363"), OFFER}), false,
     "ERROR: Magic cookie was 825363; expected 63825363\nERROR: Invalid option structure\n"},
    {"FixedPartOnly", good_fixed(), false,
     "ERROR: Magic cookie was 0; expected 63825363\nERROR: Invalid option structure\n"},
    {"HalfACookie", cat({good_fixed(), hex("6382")}), false,
     "ERROR: Magic cookie was 63820000; expected 63825363\nERROR: Invalid option structure\n"},
    {"ShortFixedPart", first_bytes(good_fixed(), 100), false,
     "ERROR: Magic cookie was 0; expected 63825363\nERROR: Invalid option structure\n"},
    {"CookieAndNoOptions", with_options({}), false, "ERROR: DHCP message type was not found\n"},
    {"NoMessageType", with_options(hex("3604c0000201 ff")), false, "ERROR: DHCP message type was not found\n"},
    {"NoServerIdentifier", with_options(hex("350102 33040000 0e10 ff")), false,
     "ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER\n"},
    {"ZeroServerIdentifierInAck", with_options(hex("350105 360400000000 ff")), false,
     "ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER\n"},
    {"Empty", {}, false, "ERROR: Op was 0; expected 2"},
};

class ReplyCheck : public testing::TestWithParam<reply_case> {};

TEST_P(ReplyCheck, GivesItsVerdictAndMessage)
{
    const reply_case& c = GetParam();
    const auto buffer = receive_buffer_holding(c.received);
    const std::size_t options_length = c.received.size() > 236 ? c.received.size() - 236 : 0;
    bool valid = !c.valid;
    const auto got = capture_output([&] { valid = valid_dhcp(buffer, options_length); });
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(got.out, c.printed);
    EXPECT_EQ(got.err, "");
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyCheck, testing::ValuesIn(reply_cases), label_name{});

} // namespace
