// The one option walk: a table of messages as raw bytes, each with the rules
// it is walked by and every step it gives, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "dhcp_bytes.h"
#include "option_walk.h"

using namespace dhcp_bytes;

namespace {

// Every step up to `done`, one word each:
//   FIELD@OFFSET CODE=DATA     an option
//   FIELD@OFFSET pad | end
//   FIELD@OFFSET CODE/no-length
//   FIELD@OFFSET CODE/past-end:LENGTH,LEFT
std::string walked(const bytes& message, walk_rules rules)
{
    // Offset 240 is the first byte behind the 236 of the fixed part and the 4 of the cookie; the
    // steps still count their offsets from the start of the message.
    option_walk walk = begin_option_walk(message, 240, rules);
    std::string out;
    // The bound turns a walk that never reaches done into a failed comparison, through the text
    // returned below the loop, instead of a test that hangs.
    for (int guard = 0; guard < 1000; ++guard) {
        const walked_option step = next_option(walk);
        if (step.kind == option_kind::done)
            return out;
        out += out.empty() ? "" : " ";
        out += std::string(field_name(step.field)) + "@" + std::to_string(step.offset) + " ";
        const std::string code = std::to_string(step.code);
        switch (step.kind) {
        // An option of length zero leaves nothing behind the equals sign, as in "12=".
        case option_kind::option:
            out += code + "=";
            for (std::uint8_t b : step.data) {
                char pair[3];
                std::snprintf(pair, sizeof pair, "%02x", unsigned{b});
                out += pair;
            }
            break;
        case option_kind::pad:
            out += "pad";
            break;
        case option_kind::end:
            out += "end";
            break;
        case option_kind::no_length:
            out += code + "/no-length";
            break;
        // The first number is the length the option claims, the second the bytes that remain in
        // its field behind the length byte.
        case option_kind::past_end:
            out += code + "/past-end:" + std::to_string(step.length) + "," + std::to_string(step.left);
            break;
        case option_kind::done:
            break;
        }
    }
    return out + " (no end)";
}

// The initialisers go by position: the first flag makes End close a field, the second makes the
// walk follow Option Overload into file and sname.
constexpr walk_rules LENIENT{true, false};
constexpr walk_rules PAST_END{false, false};
constexpr walk_rules OVERLOAD{true, true};

bytes message_with(const bytes& options, const bytes& sname = {}, const bytes& file = {})
{
    fixed_part f;
    f.after_chaddr = sname;
    bytes out = fixed_bytes(f);
    // Written over the fixed part in place, from offset 108 up to 236, so file may hold at most
    // 128 bytes; shorter data leaves the bytes behind it as they were.
    std::copy(file.begin(), file.end(), out.begin() + 108);
    return cat({out, COOKIE, options});
}

// The start of `file` and of `sname`, each closed by End; the zeros behind
// are never read.
const bytes FILE_OPTIONS = hex("3604c0000201 ff");
// Must stay above walk_cases, as FILE_OPTIONS must: these objects are initialised from top to
// bottom, and the table reads both while it is built.
const bytes SNAME_OPTIONS = hex("330400000e10 ff");

struct walk_case {
    const char* label;
    bytes message;
    walk_rules rules;
    const char* steps;
};

// googletest finds this through the namespace of walk_case, so a failure shows the label instead
// of a dump of the struct.
void PrintTo(const walk_case& c, std::ostream* out)
{
    *out << c.label;
}

// Offsets follow from the sizes: in OptionsPadAndEnd option 53 takes 3 bytes from 240, the pad is
// at 243 and option 54 takes 6 from 244, so End is at 250. In DataPastTheFileEndsTheWalk the field
// has 128 bytes, two of them code and length, which leaves 126 for a claimed 127; that ends the
// whole walk, so sname is not read although the overload value is 3.
const walk_case walk_cases[] = {
    {"NoOptions", message_with({}), LENIENT, ""},
    {"OptionsPadAndEnd", message_with(hex("350102 00 3604c0000201 ff")), LENIENT,
     "options@240 53=02 options@243 pad options@244 54=c0000201 options@250 end"},
    {"EndClosesTheField", message_with(hex("350102 ff 350105 0c")), LENIENT, "options@240 53=02 options@243 end"},
    {"PastEndReadsOn", message_with(hex("350102 ff 350105 ff")), PAST_END,
     "options@240 53=02 options@243 end options@244 53=05 options@247 end"},
    {"NoEndTheDataEnds", message_with(hex("350102")), LENIENT, "options@240 53=02"},
    {"ZeroLength", message_with(hex("0c00 350102")), LENIENT, "options@240 12= options@242 53=02"},
    {"NoLengthByteEndsTheWalk", message_with(hex("350102 0c")), PAST_END, "options@240 53=02 options@243 12/no-length"},
    {"DataPastTheEndEndsTheWalk", message_with(hex("350102 0c0a6e616d65")), LENIENT,
     "options@240 53=02 options@243 12/past-end:10,4"},
    {"LengthOneShort", message_with(hex("3604c00002")), LENIENT, "options@240 54/past-end:4,3"},

    // Option Overload (RFC 2132 section 9.3): file, then sname, each closed
    // by its End.
    {"OverloadOfFile", message_with(hex("340101 ff"), SNAME_OPTIONS, FILE_OPTIONS), OVERLOAD,
     "options@240 52=01 options@243 end file@108 54=c0000201 file@114 end"},
    {"OverloadOfSname", message_with(hex("340102 ff"), SNAME_OPTIONS, FILE_OPTIONS), OVERLOAD,
     "options@240 52=02 options@243 end sname@44 51=00000e10 sname@50 end"},
    {"OverloadOfBothFileFirst", message_with(hex("340103"), SNAME_OPTIONS, FILE_OPTIONS), OVERLOAD,
     "options@240 52=03 file@108 54=c0000201 file@114 end sname@44 51=00000e10 sname@50 end"},
    {"OverloadNotAskedFor", message_with(hex("340103 ff"), SNAME_OPTIONS, FILE_OPTIONS), LENIENT,
     "options@240 52=03 options@243 end"},
    {"OverloadOfValueSevenNotFollowed", message_with(hex("340107 ff"), SNAME_OPTIONS, FILE_OPTIONS), OVERLOAD,
     "options@240 52=07 options@243 end"},
    {"OverloadOfLengthTwoNotFollowed", message_with(hex("34020101 ff"), SNAME_OPTIONS, FILE_OPTIONS), OVERLOAD,
     "options@240 52=0101 options@244 end"},
    {"OverloadInFileNotFollowed", message_with(hex("340101 ff"), SNAME_OPTIONS, hex("340102 ff")), OVERLOAD,
     "options@240 52=01 options@243 end file@108 52=02 file@111 end"},
    {"DataPastTheFileEndsTheWalk", message_with(hex("340103"), SNAME_OPTIONS, hex("0c7f")), OVERLOAD,
     "options@240 52=03 file@108 12/past-end:127,126"},
};

class OptionWalk : public testing::TestWithParam<walk_case> {};

TEST_P(OptionWalk, GivesEveryStepInOrder)
{
    const walk_case& c = GetParam();
    // One comparison of the joined text catches a step that is missing, extra or out of order, and
    // a failure shows both sequences.
    EXPECT_EQ(walked(c.message, c.rules), c.steps);
}

INSTANTIATE_TEST_SUITE_P(Messages, OptionWalk, testing::ValuesIn(walk_cases), test_helpers::label_name{});

} // namespace
