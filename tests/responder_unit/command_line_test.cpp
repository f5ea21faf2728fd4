// The responder's command line: the defaults, each option read, -h, and
// tables of command lines that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "responder_support.h"

namespace {

using namespace responder_support;

// Runs the command line `words` (after the program name); what it wrote on
// standard error goes to `err`.
bool parse(std::vector<std::string> words, responder_options& options, std::string* err = nullptr)
{
    // The program name has to come first, because the reading starts at the word after it.
    // Inserting may move the strings, so it happens before any pointer into them is taken.
    words.insert(words.begin(), "dhcp-responder");
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which is this function's own copy. It must
    // not change or grow again until the call below has returned.
    for (std::string& word : words)
        argv.push_back(word.data());
    // As for main, argv ends with a null pointer that argc does not count: {"-n", "4"} gives argc
    // 3 and four pointers.
    argv.push_back(nullptr);
    // Googletest allows one capture of standard error at a time, so the capture is ended below on
    // every call, even when the caller passes no `err`. A return in between would break the next
    // parse.
    testing::internal::CaptureStderr();
    const bool accepted = get_responder_args(static_cast<int>(words.size()), argv.data(), options);
    const std::string written = testing::internal::GetCapturedStderr();
    if (err)
        *err = written;
    return accepted;
}

TEST(ResponderArgs, DefaultsAreTheFixedAddressesAnd30Seconds)
{
    responder_options options;
    ASSERT_TRUE(parse({}, options));
    EXPECT_EQ(options.config.server_id, SERVER);
    EXPECT_EQ(options.config.pool_first, FIRST);
    EXPECT_EQ(options.config.pool_last, address(192, 0, 2, 199));
    EXPECT_EQ(options.config.lease_time, 3600u);
    EXPECT_FALSE(options.config.fault);
    EXPECT_FALSE(options.count);
    EXPECT_EQ(options.seconds, 30);
    EXPECT_FALSE(options.dump);
}

TEST(ResponderArgs, ReadsEveryOption)
{
    responder_options options;
    ASSERT_TRUE(parse({"-d", "-n", "4", "-s", "5", "-i", "10.0.0.1", "-p", "10.0.0.10-10.0.0.20", "-f", "relay"},
                      options));
    EXPECT_TRUE(options.dump);
    EXPECT_EQ(options.count, 4);
    EXPECT_EQ(options.seconds, 5);
    EXPECT_EQ(options.config.server_id, address(10, 0, 0, 1));
    EXPECT_EQ(options.config.pool_first, address(10, 0, 0, 10));
    EXPECT_EQ(options.config.pool_last, address(10, 0, 0, 20));
    EXPECT_EQ(options.config.fault, fault_kind::relay);
}

// -h asks for the usage text: accepted, nothing said, and nothing after it
// is read.
TEST(ResponderArgs, HelpIsAcceptedAndEndsTheReading)
{
    // -q and -n 0 would be refused on their own, so accepting them after -h shows that the reading
    // stopped there. {"-d", "-h"} shows that -h need not come first.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-h"}, {"-d", "-h"}, {"-h", "-q"}, {"-h", "-n", "0"}, {"-h", "extra"}}) {
        responder_options options;
        std::string err;
        EXPECT_TRUE(parse(words, options, &err)) << words.back();
        EXPECT_TRUE(options.help) << words.back();
        EXPECT_EQ(err, "") << words.back();
    }
    // A fresh set of options read without -h keeps `help` false, so the checks above cannot pass
    // on a default.
    responder_options options;
    ASSERT_TRUE(parse({"-d"}, options));
    EXPECT_FALSE(options.help);
}

// The pool's edges are inclusive: the addresses just outside them may be
// the server's.
TEST(ResponderArgs, AServerJustOutsideThePoolIsAccepted)
{
    for (const char* server : {"192.0.2.99", "192.0.2.200"}) {
        responder_options options;
        std::string err;
        EXPECT_TRUE(parse({"-i", server}, options, &err)) << server << ": " << err;
    }
}

// FIRST may equal LAST. Only a range that runs backwards is refused for its order, as
// PoolBackwards shows.
TEST(ResponderArgs, APoolOfOneAddressIsAccepted)
{
    responder_options options;
    ASSERT_TRUE(parse({"-p", "192.0.2.5-192.0.2.5"}, options));
    EXPECT_EQ(options.config.pool_first, options.config.pool_last);
}

struct refused_case {
    const char* name;
    std::vector<std::string> words;
    const char* message; // part of the line on standard error; "" for none
};

// Googletest finds this function through the namespace of its argument, so it has to stay beside
// the type. Without it a failure would print the raw bytes of the case.
void PrintTo(const refused_case& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedArgs : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedArgs, AreRefusedWithTheirReason)
{
    responder_options options;
    std::string err;
    EXPECT_FALSE(parse(GetParam().words, options, &err));
    if (*GetParam().message == '\0')
        EXPECT_EQ(err, "");
    else
        EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArgs,
    testing::Values(refused_case{"Unknown", {"-x"}, "unknown option -x"},
                    refused_case{"MissingValue", {"-n"}, "-n needs a value"},
                    refused_case{"Operand", {"extra"}, "takes no operands"},
                    refused_case{"CountZero", {"-n", "0"}, "-n needs a count"},
                    refused_case{"CountNegative", {"-n", "-3"}, "-n needs a count"},
                    refused_case{"CountWithText", {"-n", "3x"}, "-n needs a count"},
                    refused_case{"SecondsZero", {"-s", "0"}, "-s needs a number"},
                    refused_case{"SecondsTooMany", {"-s", "86401"}, "-s needs a number"},
                    refused_case{"SecondsEmpty", {"-s", ""}, "-s needs a number"},
                    refused_case{"ServerNotAnAddress", {"-i", "192.0.2"}, "-i needs a dotted IPv4 address"},
                    refused_case{"ServerZero", {"-i", "0.0.0.0"}, "must not be 0.0.0.0"},
                    refused_case{"ServerInPool", {"-i", "192.0.2.150"}, "lies inside the pool"},
                    refused_case{"ServerIsThePoolsFirst", {"-i", "192.0.2.100"},
                                 "the server identifier 192.0.2.100 lies inside the pool"},
                    refused_case{"ServerIsThePoolsLast", {"-i", "192.0.2.199"},
                                 "the server identifier 192.0.2.199 lies inside the pool"},
                    refused_case{"ServerIsAOneAddressPool", {"-i", "10.0.0.5", "-p", "10.0.0.5-10.0.0.5"},
                                 "lies inside the pool"},
                    refused_case{"PoolWithoutDash", {"-p", "192.0.2.10"}, "-p needs FIRST-LAST"},
                    refused_case{"PoolBadEnd", {"-p", "192.0.2.10-192.0.2"}, "-p needs FIRST-LAST"},
                    refused_case{"PoolBackwards", {"-p", "192.0.2.20-192.0.2.10"}, "is not a pool"},
                    refused_case{"PoolFromZero", {"-p", "0.0.0.0-0.0.0.9"}, "is not a pool"},
                    refused_case{"UnknownFault", {"-f", "loud"}, "-f needs one of"}),
    [](const testing::TestParamInfo<refused_case>& info) { return std::string(info.param.name); });

// The line that refuses a value shows what the user typed, cut at 64 bytes
// and with every byte that is not printable ASCII written \DDD: no escape
// sequence or bell typed on the command line reaches the terminal.
struct echoed_case {
    const char* name;
    std::vector<std::string> words;
    std::string line; // the whole of standard error
};

void PrintTo(const echoed_case& c, std::ostream* out)
{
    *out << c.name;
}

class EchoedArgs : public testing::TestWithParam<echoed_case> {};

// The whole of standard error is compared, not a part of it, so a raw control byte or a second
// line would fail the test as surely as wrong wording.
TEST_P(EchoedArgs, ShowWhatWasTypedEscaped)
{
    responder_options options;
    std::string err;
    EXPECT_FALSE(parse(GetParam().words, options, &err));
    EXPECT_EQ(err, GetParam().line);
}

const std::string sixty_four(64, 'v');

// The three digits are decimal, not octal: escape is 0x1b and shows as \027, delete is 0x7f and
// shows as \127, and the two bytes 0xc3 0xa9 show as \195\169. The limit of 64 counts bytes typed,
// not characters shown. In CutInsideTheEscapes 63 letters and two escapes make 65 bytes, so the
// first escape is the 64th and is shown while the second is cut, which leaves 67 characters
// between the quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EchoedArgs,
    testing::Values(
        echoed_case{"PoolTitleSequence", {"-p", "\x1b]0;x\a"},
                    "dhcp-responder: -p needs FIRST-LAST, two dotted IPv4 addresses, not '\\027]0;x\\007'\n"},
        echoed_case{"CountColour", {"-n", "\x1b[31m"},
                    "dhcp-responder: -n needs a count of at least 1, not '\\027[31m'\n"},
        echoed_case{"SecondsDelete", {"-s", "5\x7f"},
                    "dhcp-responder: -s needs a number of seconds from 1 to 86400, not '5\\127'\n"},
        echoed_case{"ServerHighBytes", {"-i", "\xc3\xa9"},
                    "dhcp-responder: -i needs a dotted IPv4 address, not '\\195\\169'\n"},
        echoed_case{"FaultNewline", {"-f", "pad\nrelay"},
                    "dhcp-responder: -f needs one of pad, subnet-mask, relay, nak-lease, no-sid, bad-cookie, short, "
                    "not 'pad\\010relay'\n"},
        echoed_case{"OperandBell", {"\a"}, "dhcp-responder: takes no operands, but was given '\\007'\n"},
        echoed_case{"UnknownEscape", {"-\x1b"}, "dhcp-responder: unknown option -\\027\n"},
        echoed_case{"UnknownStartOfHeading", {"-\x01"}, "dhcp-responder: unknown option -\\001\n"},
        // The cut comes before the escape: a byte past the 64th never shows.
        echoed_case{"LongValueCut", {"-n", sixty_four + "\x1b[2J"},
                    "dhcp-responder: -n needs a count of at least 1, not '" + sixty_four + "'\n"},
        echoed_case{"CutInsideTheEscapes", {"-n", std::string(63, 'v') + "\x1b\x1b"},
                    "dhcp-responder: -n needs a count of at least 1, not '" + std::string(63, 'v') + "\\027'\n"}),
    [](const testing::TestParamInfo<echoed_case>& info) { return std::string(info.param.name); });

} // namespace
