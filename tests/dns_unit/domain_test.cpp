// Domain names in binary format (RFC 1035 section 3.1) and dotted text, and
// the names of the type and class codes (RFC 1035 sections 3.2.2 and 3.2.4,
// RFC 3596 for AAAA).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain.h"
#include "test_support.h"

namespace {

using namespace test_support;

// ---------------------------------------------------------------------------
// convert_domain: dotted text into binary format, in a zero-filled buffer of
// text length + 2 bytes; empty pieces between dots are dropped.

struct convert_case {
    const char* label;
    std::string text;
    bytes expected; // the whole buffer, zero fill included
};

std::ostream& operator<<(std::ostream& os, const convert_case& c) { return os << c.label; }

class ConvertDomainTest : public testing::TestWithParam<convert_case> {};

TEST_P(ConvertDomainTest, GivesBinaryFormat)
{
    const convert_case& c = GetParam();
    testing::internal::CaptureStderr();
    bytes got = convert_domain(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no trace without -d";
    EXPECT_EQ(got, c.expected);
}

convert_case long_piece(const char* label, std::size_t n)
{
    // A piece longer than 63 bytes keeps the low 8 bits of its length in its
    // length byte and only that many of its bytes.
    std::string text(n, 'x');
    bytes expected(n + 2, 0);
    const std::size_t kept = n & 0xff;
    expected[0] = static_cast<std::uint8_t>(kept);
    for (std::size_t i = 0; i < kept; ++i)
        expected[1 + i] = 'x';
    return {label, text, expected};
}

// clang-format off
const convert_case convert_cases[] = {
    {"TwoLabels", "a.bc", {0x01, 'a', 0x02, 'b', 'c', 0x00}},
    {"TrailingDot", "a.bc.", {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00}},
    {"RepeatedAndOuterDots", "..a..", {0x01, 'a', 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"RootDot", ".", {0x00, 0x00, 0x00}},
    {"EmptyText", "", {0x00, 0x00}},
    {"OnlyDots", "...", {0x00, 0x00, 0x00, 0x00, 0x00}},
    {"HostName", "host.stu.", {0x04, 'h', 'o', 's', 't', 0x03, 's', 't', 'u', 0x00, 0x00}},
    {"CaseKept", "Ab.C", {0x02, 'A', 'b', 0x01, 'C', 0x00}},
    long_piece("Piece63", 63),
    long_piece("Piece64GivesTopBitLength", 64),
    long_piece("Piece300KeepsLow8Bits", 300),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, ConvertDomainTest, testing::ValuesIn(convert_cases), label_name{});

TEST(DebugOff, ConvertDomainTracesWithDebug)
{
    testing::internal::CaptureStderr();
    bytes got = convert_domain("a.bc", narration{stderr, true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Converting domain a.bc into binary format\n");
    EXPECT_EQ(got, (bytes{0x01, 'a', 0x02, 'b', 'c', 0x00}));
}

// The text is the user's DOMAIN: the trace shows it escaped, so that no
// control byte typed there reaches the terminal raw; the name keeps the
// bytes as they are.
TEST(DebugOff, ConvertDomainTracesTheTextEscaped)
{
    testing::internal::CaptureStderr();
    bytes got = convert_domain("\x1b[2J.\xc3\xa9\a", narration{stderr, true});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Converting domain \\027[2J.\\195\\169\\007 into binary format\n");
    EXPECT_EQ(got, (bytes{0x04, 0x1b, '[', '2', 'J', 0x03, 0xc3, 0xa9, 0x07, 0x00}));
}

// ---------------------------------------------------------------------------
// rebuild_domain: binary format into dotted text, and where the name ends.

struct rebuild_case {
    const char* label;
    bytes name;
    std::optional<std::string> text;   // absent: the walk refuses the name
    std::optional<std::size_t> fields; // position after the terminating zero
    std::optional<std::size_t> stop;   // position after a pointer-like byte
};

std::ostream& operator<<(std::ostream& os, const rebuild_case& c) { return os << c.label; }

class RebuildDomainTest : public testing::TestWithParam<rebuild_case> {};

TEST_P(RebuildDomainTest, GivesTextAndPositions)
{
    const rebuild_case& c = GetParam();
    // The name lies in a buffer of exactly its size, so that a walk past its
    // end reads outside the allocation (and a sanitizer build notices).
    std::vector<std::uint8_t> owned(c.name);
    std::optional<std::size_t> fields;
    std::optional<std::size_t> stop;
    std::optional<std::string> text = rebuild_domain(owned, &fields, &stop);

    ASSERT_EQ(text.has_value(), c.text.has_value()) << (text ? *text : std::string("(absent)"));
    if (!c.text)
        return;
    EXPECT_EQ(*text, *c.text);
    EXPECT_EQ(fields, c.fields);
    EXPECT_EQ(stop, c.stop);
}

// The dotted text of long_labels_name(n, last).
std::string long_text(std::size_t n, std::size_t last)
{
    std::string t;
    for (std::size_t i = 0; i < n; ++i)
        t += std::string(63, 'a') + ".";
    if (last)
        t += std::string(last, 'b') + ".";
    return t;
}

rebuild_case zero_at_last_window_byte()
{
    // 7 labels of 63 and one of 62: the zero byte is byte 511, the last one
    // inside the 512-byte window.
    bytes name = long_labels_name(7, 62);
    name.push_back(0x01); // the fields behind the name
    return {"ZeroAtLastWindowByte", name, long_text(7, 62), 512, std::nullopt};
}

rebuild_case zero_just_outside_window()
{
    // 7 labels of 63 and one of 63: the zero byte is byte 512, outside the
    // window, and no other byte of the window is zero.
    return {"ZeroJustOutsideWindow", long_labels_name(7, 63), std::nullopt, std::nullopt, std::nullopt};
}

rebuild_case label_leaves_window()
{
    // There is a zero byte in the window (inside the eighth label), but that
    // label would take the walk past byte 511.
    bytes name = long_labels_name(7, 63);
    name[7 * 64 + 5] = 0;
    name.resize(600, 0);
    return {"LabelLeavesWindow", name, std::nullopt, std::nullopt, std::nullopt};
}

// clang-format off
const rebuild_case rebuild_cases[] = {
    {"TwoLabels", {0x01, 'a', 0x02, 'b', 'c', 0x00, 0x00, 0x01}, "a.bc.", 6, std::nullopt},
    {"Root", {0x00, 0x00, 0x01}, ".", 1, std::nullopt},
    // The byte after the root's zero is never taken for a label.
    {"RootBeforeLabelLikeByte", {0x00, 0x02, 0x00}, ".", 1, std::nullopt},
    {"PointerFirst", {0xc0, 0x0c, 0x00}, "", std::nullopt, 1},
    {"PointerAfterLabel", {0x01, 'a', 0xc0, 0x0c, 0x00}, "a.", std::nullopt, 3},
    // Either top bit set stops the walk: 0x40 and 0x80 are no label lengths.
    {"Byte64AfterLabel", {0x01, 'a', 0x40, 'x', 0x00}, "a.", std::nullopt, 3},
    {"Byte128First", {0x80, 0x00}, "", std::nullopt, 1},
    // A zero inside a label is kept in the text, as every other byte; the
    // walk goes on by the label's full length.
    {"ZeroInsideLabel", {0x03, 'a', 0x00, 'b', 0x00}, std::string("a\0b.", 4), 5, std::nullopt},
    {"ZeroFirstInLabel", {0x04, 0x00, 'o', 's', 't', 0x03, 's', 't', 'u', 0x00}, std::string("\0ost.stu.", 9), 10,
     std::nullopt},
    {"CaseKept", {0x02, 'A', 'b', 0x01, 'C', 0x00}, "Ab.C.", 6, std::nullopt},
    {"NoZeroIn512Bytes", bytes(512, 0x01), std::nullopt, std::nullopt, std::nullopt},
    {"NoZeroIn600Bytes", bytes(600, 0x41), std::nullopt, std::nullopt, std::nullopt},
    // Bytes shorter than the window: the walk stays inside them.
    {"ShortSpanWithoutZero", {0x03, 'a', 'b', 'c'}, std::nullopt, std::nullopt, std::nullopt},
    {"LabelRunsPastShortSpan", {0x05, 'a', 'b', 0x00}, std::nullopt, std::nullopt, std::nullopt},
    {"SecondLabelRunsPastShortSpan", {0x01, 'a', 0x04, 0x00, 'b'}, std::nullopt, std::nullopt, std::nullopt},
    {"NameFillsShortSpan", {0x02, 'a', 'b', 0x00}, "ab.", 4, std::nullopt},
    {"EmptySpan", {}, std::nullopt, std::nullopt, std::nullopt},
    zero_at_last_window_byte(),
    zero_just_outside_window(),
    label_leaves_window(),
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Names, RebuildDomainTest, testing::ValuesIn(rebuild_cases), label_name{});

// Callers that want neither position pass none.
TEST(RebuildDomainPlainTest, WorksWithoutOutParameters)
{
    const bytes name = {0x04, 'h', 'o', 's', 't', 0x03, 's', 't', 'u', 0x00};
    EXPECT_EQ(rebuild_domain(name), std::optional<std::string>("host.stu."));
    const bytes pointer = {0x01, 'a', 0xc0, 0x0c, 0x00};
    EXPECT_EQ(rebuild_domain(pointer), std::optional<std::string>("a."));
}

// A rebuilt name gives back what convert_domain made of the same text.
TEST(DebugOff, RebuildUndoesConvert)
{
    for (const char* text : {"a.bc", "host.stu.", "x.y.z.example.", "."}) {
        bytes name = convert_domain(text);
        std::optional<std::size_t> fields;
        std::optional<std::string> back = rebuild_domain(name, &fields);
        ASSERT_TRUE(back.has_value()) << text;
        std::string want = text;
        if (want.back() != '.')
            want += '.';
        EXPECT_EQ(*back, want);
        EXPECT_EQ(fields, terminated_name(name).size()) << text;
    }
}

// ---------------------------------------------------------------------------
// terminated_name and measure_name.

TEST(TerminatedNameTest, EndsAtFirstZero)
{
    const bytes name = {0x01, 'a', 0x00, 0x05, 0x00};
    auto t = terminated_name(name);
    EXPECT_EQ(bytes(t.begin(), t.end()), (bytes{0x01, 'a', 0x00}));
    const bytes root = {0x00, 0x01};
    EXPECT_EQ(terminated_name(root).size(), 1u);
    const bytes unterminated = {0x01, 'a'};
    EXPECT_TRUE(terminated_name(unterminated).empty());
}

struct measure_case {
    const char* label;
    bytes name;
    std::optional<std::size_t> length;
};

std::ostream& operator<<(std::ostream& os, const measure_case& c) { return os << c.label; }

class MeasureNameTest : public testing::TestWithParam<measure_case> {};

TEST_P(MeasureNameTest, MeasuresWellFormedNames)
{
    const measure_case& c = GetParam();
    std::vector<std::uint8_t> owned(c.name);
    std::string fault;
    std::optional<std::size_t> length = measure_name(owned, fault);
    EXPECT_EQ(length, c.length);
    if (!c.length) {
        EXPECT_FALSE(fault.empty()) << "a refused name comes with its fault in words";
    }
    // A caller that does not want the fault lets it go.
    std::string unused;
    EXPECT_EQ(measure_name(owned, unused), c.length);
}

// clang-format off
const measure_case measure_cases[] = {
    {"Root", {0x00}, 1},
    {"RootWithBytesBehind", {0x00, 0x01, 0x00}, 1},
    {"TwoLabels", {0x01, 'a', 0x02, 'b', 'c', 0x00, 0xff}, 6},
    {"Label63", long_labels_name(1, 0), 65},
    {"Empty", {}, std::nullopt},
    {"NoTerminator", {0x03, 'a', 'b', 'c'}, std::nullopt},
    {"LabelRunsPastEnd", {0x05, 'a', 'b', 0x00}, std::nullopt},
    {"Length64", {0x40, 'a', 0x00}, std::nullopt},
    {"Pointer", {0xc0, 0x0c}, std::nullopt},
    {"PointerAfterLabel", {0x01, 'a', 0xc0, 0x0c, 0x00}, std::nullopt},
    {"ZeroInsideLabel", {0x03, 'a', 0x00, 'b', 0x00}, std::nullopt},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Names, MeasureNameTest, testing::ValuesIn(measure_cases), label_name{});

// ---------------------------------------------------------------------------
// escape_bytes: name bytes as text for the terminal, \DDD for every byte that
// is not printable ASCII.

struct escape_case {
    const char* label;
    std::string bytes;
    std::string also_escaped;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const escape_case& c) { return os << c.label; }

class EscapeBytesTest : public testing::TestWithParam<escape_case> {};

TEST_P(EscapeBytesTest, WritesUnprintableBytesAsDecimal)
{
    EXPECT_EQ(escape_bytes(GetParam().bytes, GetParam().also_escaped), GetParam().expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Bytes, EscapeBytesTest,
    testing::Values(
        // Every printable byte, space to '~', stands as itself.
        escape_case{"printable_ascii_unchanged", " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~", "",
                    " !\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~"},
        escape_case{"empty", "", "", ""},
        // The bounds: 0x00, 0x1F below the printable range, 0x7F DEL, 0x80
        // and 0xFF above it.
        escape_case{"nul_and_unit_separator", "\0\x1F"s, "", "\\000\\031"},
        escape_case{"del_and_high_bytes", "\x7F\x80\xFF", "", "\\127\\128\\255"},
        escape_case{"terminal_title_sequence", "a\x1B]0;pwned\x07.", "", "a\\027]0;pwned\\007."},
        escape_case{"newline_and_tab", "a\nb\tc", "", "a\\010b\\009c"},
        escape_case{"utf8_bytes", "caf\xC3\xA9", "", "caf\\195\\169"},
        // Chosen printable bytes as well, as the mappings tool needs them.
        escape_case{"also_escaped", "a.b c\\", " .\\", "a\\046b\\032c\\092"}),
    label_name{});

// ---------------------------------------------------------------------------
// Type and class names.

struct code_case {
    std::uint16_t code;
    const char* name;
};

class QtypeTest : public testing::TestWithParam<code_case> {};

TEST_P(QtypeTest, NamesCode)
{
    EXPECT_STREQ(qtype(GetParam().code), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Codes, QtypeTest,
                         testing::Values(code_case{1, "A"}, code_case{2, "NS"}, code_case{5, "CNAME"},
                                         code_case{6, "SOA"}, code_case{12, "PTR"}, code_case{15, "MX"},
                                         code_case{28, "AAAA"}, code_case{0, "UNKNOWN"}, code_case{3, "UNKNOWN"},
                                         code_case{16, "UNKNOWN"}, code_case{255, "UNKNOWN"},
                                         // 257 and 284 must not pass for 1 and 28 in their low byte
                                         code_case{257, "UNKNOWN"}, code_case{284, "UNKNOWN"},
                                         code_case{65535, "UNKNOWN"}));

TEST(QclassTest, OnlyInIsKnown)
{
    EXPECT_STREQ(qclass(1), "IN");
    EXPECT_STREQ(qclass(0), "UNKNOWN");
    EXPECT_STREQ(qclass(3), "UNKNOWN");
    EXPECT_STREQ(qclass(255), "UNKNOWN");
    EXPECT_STREQ(qclass(257), "UNKNOWN");
}

struct lookup_case {
    const char* text;
    std::uint16_t code;
};

class QtypeLookupTest : public testing::TestWithParam<lookup_case> {};

TEST_P(QtypeLookupTest, GivesCode)
{
    EXPECT_EQ(qtype_lookup(GetParam().text), GetParam().code) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, QtypeLookupTest,
                         testing::Values(lookup_case{"A", 1}, lookup_case{"NS", 2}, lookup_case{"CNAME", 5},
                                         lookup_case{"SOA", 6}, lookup_case{"PTR", 12}, lookup_case{"MX", 15},
                                         lookup_case{"AAAA", 28},
                                         // compared exactly and with case
                                         lookup_case{"mx", 0}, lookup_case{"Aaaa", 0}, lookup_case{"", 0},
                                         lookup_case{"AA", 0}, lookup_case{"AAAAA", 0}, lookup_case{"A ", 0},
                                         lookup_case{"MXX", 0}, lookup_case{"UNKNOWN", 0}, lookup_case{"IN", 0},
                                         lookup_case{"TXT", 0}));

// A view that is not zero-terminated is compared by its length.
TEST(QtypeLookupViewTest, UsesViewLength)
{
    const std::string text = "MXA";
    EXPECT_EQ(qtype_lookup(std::string_view(text).substr(0, 2)), 15);
    EXPECT_EQ(qtype_lookup(std::string_view(text).substr(2, 1)), 1);
}

} // namespace
