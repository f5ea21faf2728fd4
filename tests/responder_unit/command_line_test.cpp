// The responder's command line: the defaults, each option read, and a table
// of command lines that are refused.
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
    words.insert(words.begin(), "dhcp-responder");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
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
    testing::Values(refused_case{"Help", {"-h"}, ""},
                    refused_case{"Unknown", {"-x"}, "unknown option -x"},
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
                    refused_case{"PoolWithoutDash", {"-p", "192.0.2.10"}, "-p needs FIRST-LAST"},
                    refused_case{"PoolBadEnd", {"-p", "192.0.2.10-192.0.2"}, "-p needs FIRST-LAST"},
                    refused_case{"PoolBackwards", {"-p", "192.0.2.20-192.0.2.10"}, "is not a pool"},
                    refused_case{"PoolFromZero", {"-p", "0.0.0.0-0.0.0.9"}, "is not a pool"},
                    refused_case{"UnknownFault", {"-f", "loud"}, "-f needs one of"}),
    [](const testing::TestParamInfo<refused_case>& info) { return std::string(info.param.name); });

} // namespace
