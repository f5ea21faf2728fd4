// Names as the programs show them: the unambiguous form of the grader (a
// dot, a space and a backslash inside a label escaped, every byte read as a
// label's), and the form of quorin's narration, read as rebuild_domain reads
// a name, with a text in place of a name that does not read.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "domain.h"

namespace {

using bytes = std::vector<std::uint8_t>;

TEST(NameText, EachFormOnItsCases)
{
    const name_text_form narrated{"", "(malformed name)"};
    struct name_case {
        const char* what;
        bytes name;
        std::string unambiguous;
        std::string narrated;
    };
    const name_case cases[] = {
        {"root", {0}, ".", "."},
        {"no bytes", {}, ".", "(malformed name)"},
        {"two labels", {1, 'a', 3, 's', 't', 'u', 0}, "a.stu.", "a.stu."},
        {"a dot, a space and a backslash in a label", {5, 'a', '.', 'b', ' ', '\\', 0}, "a\\046b\\032\\092.",
         "a.b \\."},
        {"unprintable bytes", {2, 0x1B, 0xC3, 0}, "\\027\\195.", "\\027\\195."},
        {"a zero byte inside a label", {2, 'a', 0, 0}, "a\\000.", "a\\000."},
        {"no terminator", {3, 'a', 'b', 'c'}, "abc.", "(malformed name)"},
        {"a label cut short by the end", {5, 'a', 'b', 0}, "ab\\000.", "(malformed name)"},
        {"a pointer after a label", {1, 'a', 0xC0, 0x0C, 0}, "a.\\012\\000.", "a."},
        {"a pointer first", {0xC0, 0x0C, 0}, "\\012\\000.", ""},
        {"a length byte of 64", {0x40, 'a', 0}, "a\\000.", ""},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(name_text(c.name), c.unambiguous) << c.what;
        EXPECT_EQ(name_text(c.name, narrated), c.narrated) << c.what;
    }
}

// The strict form is rebuild_domain's reading through escape_bytes, on any
// bytes: short names of few distinct bytes meet every branch often.
TEST(NameText, StrictFormIsTheRebuiltName)
{
    std::mt19937 random(20270103);
    const std::uint8_t alphabet[] = {0, 1, 2, 3, 'a', '.', 0x3F, 0x40, 0xC0, 0xFF};
    for (int i = 0; i < 20000; ++i) {
        bytes name(random() % 12);
        for (std::uint8_t& byte : name)
            byte = alphabet[random() % sizeof alphabet];
        const auto rebuilt = rebuild_domain(name);
        EXPECT_EQ(name_text(name, {"", "?"}), rebuilt ? escape_bytes(*rebuilt) : "?");
    }
    // Past the window of 512 bytes no terminator is looked for.
    bytes long_name(600, 1);
    long_name.back() = 0;
    EXPECT_EQ(name_text(long_name, {"", "?"}), "?");
}

} // namespace
