// The command line of quorin: quorin [FLAG] [DOMAIN TYPE], read with getopt
// ("s:x:dth"), and the usage text that answers a refused one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "test_support.h"

namespace {

using namespace test_support;

// Values that get_args never writes itself, so that an out-parameter that
// comes back unchanged is known to be untouched.
constexpr std::int64_t TIMEOUT_UNSET = 777;
constexpr std::int32_t TYPE_UNSET = -77;
constexpr std::uint16_t XID_UNSET = 4242;
const char* const DOMAIN_UNSET = "untouched";

struct args_result {
    bool accepted = false;
    std::int64_t timeout = TIMEOUT_UNSET;
    const char* domain = DOMAIN_UNSET;
    std::int32_t type = TYPE_UNSET;
    std::uint16_t xid = XID_UNSET;
    narration settings; // -d and -t
    std::string err; // what went to standard error (getopt's complaints)
};

// Runs get_args on "quorin" followed by `args`, with writable argument
// strings as a real argv has them. The strings live in `storage`, so that
// the DOMAIN pointer stays valid for the caller.
args_result run_get_args(const std::vector<std::string>& args, std::vector<std::string>& storage)
{
    storage.clear();
    storage.push_back("quorin");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    args_result r;
    testing::internal::CaptureStderr();
    r.accepted =
        get_args(static_cast<int>(storage.size()), argv.data(), r.settings, r.timeout, r.domain, r.type, r.xid);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

class GetArgsTest : public testing::Test {
protected:
    std::vector<std::string> storage;
};

// One command line and what get_args must make of it. For an accepted line
// every expectation is checked; an absent expectation means "left as it was".
struct args_case {
    const char* label;
    std::vector<std::string> args;
    bool accepted;
    std::optional<std::int64_t> timeout = std::nullopt;
    std::optional<std::string> domain = std::nullopt;
    std::optional<std::int32_t> type = std::nullopt;
    std::optional<std::uint16_t> xid = std::nullopt;
    bool debug_set = false;
    bool dump_table_set = false;
    // Refusals that getopt itself reports (unknown option, missing option
    // argument) come with its complaint; all others print nothing.
    bool getopt_complains = false;
};

std::ostream& operator<<(std::ostream& os, const args_case& c) { return os << c.label; }

class GetArgsCases : public GetArgsTest, public testing::WithParamInterface<args_case> {};

TEST_P(GetArgsCases, ReadsCommandLine)
{
    const args_case& c = GetParam();
    args_result r = run_get_args(c.args, storage);

    ASSERT_EQ(r.accepted, c.accepted);
    if (c.getopt_complains) {
        EXPECT_FALSE(r.err.empty()) << "getopt names the bad option";
    } else {
        EXPECT_EQ(r.err, "") << "get_args itself says nothing";
    }
    if (!c.accepted)
        return;

    EXPECT_EQ(r.timeout, c.timeout.value_or(TIMEOUT_UNSET));
    if (c.domain) {
        ASSERT_NE(r.domain, nullptr);
        ASSERT_NE(r.domain, DOMAIN_UNSET);
        EXPECT_EQ(std::string(r.domain), *c.domain);
    } else {
        EXPECT_EQ(r.domain, DOMAIN_UNSET);
    }
    EXPECT_EQ(r.type, c.type.value_or(TYPE_UNSET));
    EXPECT_EQ(r.xid, c.xid.value_or(XID_UNSET));
    EXPECT_EQ(r.settings.debug, c.debug_set);
    EXPECT_EQ(r.settings.dump_table, c.dump_table_set);
}

// clang-format off
const args_case get_args_cases[] = {
    // Server mode: no operands; nothing that is absent is written.
    {"NoArguments", {}, true},
    {"TimeoutAlone", {"-s", "5"}, true, 5},
    {"TimeoutWithoutDigitsIsZero", {"-s", "soon"}, true, 0},
    {"TimeoutLeadingSpaceAndSign", {"-s", " +9"}, true, 9},
    {"TimeoutStopsAtNonDigit", {"-s", "12abc"}, true, 12},
    {"TimeoutRepeatedTakesLast", {"-s", "3", "-s", "7"}, true, 7},
    {"DebugAlone", {"-d"}, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true},
    {"DumpTableAlone", {"-t"}, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true},
    {"DebugAndDumpTableGrouped", {"-dt"}, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, true},
    {"XidInServerMode", {"-x", "9"}, true, std::nullopt, std::nullopt, std::nullopt, 9},

    // No-server mode: DOMAIN and TYPE; the time-out is not written.
    {"DomainAndTypeA", {"a.bc", "1"}, true, std::nullopt, "a.bc", 1},
    {"TypeNS", {"a.bc", "2"}, true, std::nullopt, "a.bc", 2},
    {"TypeCNAME", {"a.bc", "5"}, true, std::nullopt, "a.bc", 5},
    {"TypeSOA", {"a.bc", "6"}, true, std::nullopt, "a.bc", 6},
    {"TypePTR", {"a.bc", "12"}, true, std::nullopt, "a.bc", 12},
    {"TypeMX", {"a.bc", "15"}, true, std::nullopt, "a.bc", 15},
    {"TypeAAAA", {"a.bc", "28"}, true, std::nullopt, "a.bc", 28},
    {"TypeStopsAtNonDigit", {"a.bc", "1x"}, true, std::nullopt, "a.bc", 1},
    {"TypeLeadingSpaceAndPlus", {"a.bc", " +15"}, true, std::nullopt, "a.bc", 15},
    {"RootDomain", {".", "1"}, true, std::nullopt, ".", 1},
    {"EmptyDomain", {"", "28"}, true, std::nullopt, "", 28},
    {"XidWithOperands", {"-x", "258", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 258},
    {"XidKeepsLow16BitsOfMinusOne", {"-x", "-1", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 65535},
    {"XidKeepsLow16Bits", {"-x", "65537", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 1},
    {"XidSpecialOne", {"-x", "1", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 1},
    {"XidSpecialTwo", {"-x", "2", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 2},
    {"XidWithoutDigitsIsZero", {"-x", "abc", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 0},
    {"XidRepeatedTakesLast", {"-x", "5", "-x", "9", "a.bc", "1"}, true, std::nullopt, "a.bc", 1, 9},
    {"FlagsWithOperands", {"-d", "-t", "host.stu.", "15"}, true, std::nullopt, "host.stu.", 15, std::nullopt, true, true},

    // Refused operands: no message beyond the usage text.
    {"TimeoutWithOperands", {"-s", "5", "a.bc", "1"}, false},
    {"TimeoutWithOneOperand", {"-s", "5", "a.bc"}, false},
    {"OneOperand", {"a.bc"}, false},
    {"ThreeOperands", {"a.bc", "1", "2"}, false},
    {"TypeThreeUnsupported", {"a.bc", "3"}, false},
    {"TypeZero", {"a.bc", "0"}, false},
    {"TypeSixteenUnsupported", {"a.bc", "16"}, false},
    {"TypeWithoutDigits", {"a.bc", "A"}, false},
    {"TypeEmptyText", {"a.bc", ""}, false},
    {"TypeMinusOneAfterEndOfOptions", {"--", "a.bc", "-1"}, false},
    {"TypeMinusTwentyEightAfterEndOfOptions", {"--", "a.bc", "-28"}, false},
    // 65537 is kept in 32 bits, not cut to 16 bits (which would make it 1).
    {"TypeAbove16Bits", {"a.bc", "65537"}, false},

    // Refused by getopt or by -h.
    {"Help", {"-h"}, false},
    {"HelpWithOperands", {"-h", "a.bc", "1"}, false},
    {"HelpAfterOtherFlags", {"-d", "-h"}, false},
    {"UnknownOption", {"-q"}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, true},
    {"UnknownOptionWithOperands", {"-q", "a.bc", "1"}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, true},
    {"TimeoutWithoutArgument", {"-s"}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, true},
    {"XidWithoutArgument", {"-x"}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, true},
    // A negative TYPE among the options is taken by getopt for an option.
    {"TypeMinusOne", {"a.bc", "-1"}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, GetArgsCases, testing::ValuesIn(get_args_cases), label_name{});

// What reaches standard error for an option that getopt refuses: getopt's
// own words, with the option byte escaped, so that a control byte typed
// after a '-' never reaches the terminal raw.
struct complaint_case {
    const char* label;
    std::vector<std::string> args;
    const char* err;
};

std::ostream& operator<<(std::ostream& os, const complaint_case& c) { return os << c.label; }

class GetoptComplaints : public GetArgsTest, public testing::WithParamInterface<complaint_case> {};

TEST_P(GetoptComplaints, NameTheOptionEscaped)
{
    const args_result r = run_get_args(GetParam().args, storage);
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(r.err, GetParam().err);
}

// clang-format off
const complaint_case complaint_cases[] = {
    {"Unknown", {"-q"}, "quorin: invalid option -- 'q'\n"},
    {"UnknownInAGroup", {"-dq", "a.bc", "1"}, "quorin: invalid option -- 'q'\n"},
    {"TimeoutWithoutArgument", {"-s"}, "quorin: option requires an argument -- 's'\n"},
    {"XidWithoutArgument", {"-d", "-x"}, "quorin: option requires an argument -- 'x'\n"},
    {"EscapeByte", {"-\x1b"}, "quorin: invalid option -- '\\027'\n"},
    {"BellAfterAFlag", {"-t\a"}, "quorin: invalid option -- '\\007'\n"},
    {"Delete", {"-\x7f"}, "quorin: invalid option -- '\\127'\n"},
    {"FirstByteOfUtf8", {"-\xc3\xa9"}, "quorin: invalid option -- '\\195'\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, GetoptComplaints, testing::ValuesIn(complaint_cases), label_name{});

// getopt keeps its place between calls; get_args must start over each time,
// also after a call that stopped in the middle of the options.
TEST_F(GetArgsTest, StartsOverOnEveryCall)
{
    args_result first = run_get_args({"-d", "-h", "-s", "4"}, storage);
    EXPECT_FALSE(first.accepted);

    std::vector<std::string> storage2;
    args_result second = run_get_args({"-s", "4", "-x", "3"}, storage2);
    ASSERT_TRUE(second.accepted);
    EXPECT_EQ(second.timeout, 4);
    EXPECT_EQ(second.xid, 3);

    std::vector<std::string> storage3;
    args_result third = run_get_args({"-x", "6", "host.stu.", "12"}, storage3);
    ASSERT_TRUE(third.accepted);
    EXPECT_EQ(third.xid, 6);
    ASSERT_NE(third.domain, DOMAIN_UNSET);
    EXPECT_STREQ(third.domain, "host.stu.");
    EXPECT_EQ(third.type, 12);
}

// The DOMAIN handed back is the operand itself, not a copy that could go away.
TEST_F(GetArgsTest, DomainIsTheOperand)
{
    args_result r = run_get_args({"-d", "host.stu.", "1"}, storage);
    ASSERT_TRUE(r.accepted);
    EXPECT_STREQ(r.domain, "host.stu.");
    EXPECT_STREQ(r.domain, storage[2].c_str());
}

TEST(UsageTest, PrintsNineLinesOnStandardOutput)
{
    const std::string expected = "quorin, a reference DNS server simulator\n"
                                 "Usage: quorin [FLAG] [DOMAIN TYPE]\n"
                                 "FLAG can be any of the following:\n"
                                 "\n"
                                 "  -s N       use a server timeout of N seconds (default 2)\n"
                                 "  -d         display the full list of DNS records\n"
                                 "  -x N       specify an XID for non-server functionality\n"
                                 "\n"
                                 "If a DOMAIN and TYPE are listed, -s flag cannot be passed.\n"
                                 "TYPE must be a supported resource record type numeric value.\n"
                                 "Supported types are A, AAAA, CNAME, MX, NS, PTR, SOA.\n";
    const captured_output got = capture_output(usage);
    EXPECT_EQ(got.out, expected);
    EXPECT_EQ(got.err, "");
}

} // namespace
