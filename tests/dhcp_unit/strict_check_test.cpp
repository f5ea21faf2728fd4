// The client's strict check as the DHCP module gives it: the verdict and the
// words, which nothing prints here. (The client's printing of the same
// check, over a whole table of replies, is in tests/client_unit.)
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "dhcp.h"
#include "dhcp_bytes.h"
#include "strict_check.h"

using namespace dhcp_bytes;

namespace {

// A reply whose fixed part passes: op 2, an address in yiaddr.
bytes with_options(const bytes& options)
{
    fixed_part f;
    f.yiaddr = hex("c0000264");
    return cat({fixed_bytes(f), COOKIE, options});
}

const bytes OFFER = hex("350102 3604c0000201 33040000 0e10 ff");

TEST(ValidBootp, YourAddressRefusedUnlessAllowed)
{
    const bytes reply = with_options(OFFER);
    std::string words;
    EXPECT_FALSE(valid_bootp(reply, BOOTREPLY, false, words));
    EXPECT_EQ(words, "ERROR: yiaddr was 192.0.2.100 expected 0.0.0.0\n");
}

TEST(ValidBootp, ExpectedOpOfARequest)
{
    fixed_part f;
    f.op = 1;
    std::string words;
    EXPECT_TRUE(valid_bootp(fixed_bytes(f), BOOTREQUEST, false, words));
    EXPECT_EQ(words, "");
}

TEST(GetOptions, ReadsEveryKnownOptionAndItsFlag)
{
    const bytes area = cat({COOKIE, hex("3204c0000264 3304 00015180 350105 3604c0000201")});
    dhcp_options options;
    option_flags flags;
    std::string words;
    ASSERT_TRUE(get_options(area, options, flags, words));
    EXPECT_EQ(options.reqid, (ipv4_address{192, 0, 2, 100}));
    EXPECT_EQ(options.lease, 86400u);
    EXPECT_EQ(options.dhcp_type, DHCPACK);
    EXPECT_EQ(options.sid, (ipv4_address{192, 0, 2, 1}));
    EXPECT_TRUE(flags.cookie_ok && flags.has_reqid && flags.has_lease && flags.has_dhcp_type && flags.has_sid);
}

TEST(GetOptions, RepeatedOptionKeepsItsLastValue)
{
    const bytes area = cat({COOKIE, hex("350102 3604c0000201 350105 3604c0000209")});
    dhcp_options options;
    option_flags flags;
    std::string words;
    ASSERT_TRUE(get_options(area, options, flags, words));
    EXPECT_EQ(options.dhcp_type, DHCPACK);
    EXPECT_EQ(options.sid, (ipv4_address{192, 0, 2, 9}));
}

TEST(GetOptions, OptionsAfterAnEndAreRead)
{
    const bytes area = cat({COOKIE, hex("ff 350106")});
    dhcp_options options;
    option_flags flags;
    std::string words;
    ASSERT_TRUE(get_options(area, options, flags, words));
    EXPECT_TRUE(flags.has_dhcp_type);
    EXPECT_EQ(options.dhcp_type, DHCPNAK);
}

TEST(GetOptions, CookieFlagSetBeforeAFaultyWalk)
{
    const bytes area = cat({COOKIE, hex("00")});
    dhcp_options options;
    option_flags flags;
    std::string words;
    EXPECT_FALSE(get_options(area, options, flags, words));
    EXPECT_TRUE(flags.cookie_ok);
}

TEST(GetOptions, NoFlagsAfterABadCookie)
{
    dhcp_options options;
    option_flags flags;
    std::string words;
    EXPECT_FALSE(get_options(hex("01020304 350102"), options, flags, words));
    EXPECT_EQ(words, "ERROR: Magic cookie was 1020304; expected 63825363\n");
    EXPECT_FALSE(flags.cookie_ok || flags.has_dhcp_type);
}

TEST(GetOptions, FlagsHoldTheValuesAndNoneForAnAbsentOption)
{
    const bytes area = cat({COOKIE, hex("350105 330400000e10")});
    dhcp_options options;
    option_flags flags;
    std::string words;
    ASSERT_TRUE(get_options(area, options, flags, words));
    EXPECT_EQ(flags.has_dhcp_type, std::optional<std::uint8_t>{DHCPACK});
    EXPECT_EQ(flags.has_lease, std::optional<std::uint32_t>{3600});
    EXPECT_FALSE(flags.has_sid || flags.has_reqid);
    // The check compares the absent ones as zero.
    EXPECT_EQ(options.sid, (ipv4_address{}));
}

// The client takes options 50, 51, 53 and 54 only, each of the length of
// its row in the option table.
TEST(GetOptions, RefusesALengthTheOptionTableDoesNotGive)
{
    for (const char* options : {"3203c00002", "33020e10", "35020101", "3605c000020100", "3500", "0104ffffff00"}) {
        dhcp_options values;
        option_flags flags;
        std::string words;
        EXPECT_FALSE(get_options(cat({COOKIE, hex(options)}), values, flags, words)) << options;
        EXPECT_EQ(words, "") << options;
    }
}

// The words of the whole check come in the order the checks run, and each
// is given whole: the op's without a newline, the cookie's before the
// structure's.
struct words_case {
    const char* label;
    bytes received;
    const char* words;
};

void PrintTo(const words_case& c, std::ostream* out)
{
    *out << c.label;
}

const words_case words_cases[] = {
    {"Accepted", with_options(OFFER), ""},
    {"OpWithoutNewline", cat({hex("01"), bytes(239, 0)}), "ERROR: Op was 1; expected 2"},
    {"CookieThenStructure", cat({bytes{2}, bytes(235, 0), hex("63825364"), OFFER}),
     "ERROR: Magic cookie was 63825364; expected 63825363\nERROR: Invalid option structure\n"},
    {"ServerIdentifierInTwoParts", with_options(hex("350102 ff")),
     "ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER\n"},
};

class ValidDhcpWords : public testing::TestWithParam<words_case> {};

TEST_P(ValidDhcpWords, AreTheClientsTextWithNothingPrinted)
{
    const words_case& c = GetParam();
    bytes buffer = c.received;
    buffer.resize(576, 0);
    std::string words;
    bool valid = false;
    const auto got = test_helpers::capture_output(
        [&] { valid = valid_dhcp(buffer, c.received.size() > 236 ? c.received.size() - 236 : 0, words); });
    EXPECT_EQ(valid, std::string(c.words).empty());
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
}

INSTANTIATE_TEST_SUITE_P(Replies, ValidDhcpWords, testing::ValuesIn(words_cases), test_helpers::label_name{});

} // namespace
