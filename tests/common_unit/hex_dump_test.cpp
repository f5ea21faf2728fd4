// The one hex dumper in each layout the programs show bytes in: the DHCP
// programs' rows of 32 (gaps after the 8th, 16th and 24th byte, kept after a
// short row's last byte), quorin's byte blocks (groups of two, no gap at the
// end), the responder's rows led by their offsets, and the marker rows under
// the bytes that differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "gtest_helpers.h"
#include "hex_dump.h"

namespace {

using bytes = std::vector<std::uint8_t>;

constexpr hex_layout DHCP_ROWS{32, "", false, " ", {{{16, "  "}, {8, " ."}}}, true};
constexpr hex_layout BLOCK_ROWS{16, "  ", false, "", {{{2, " "}}}, false};
constexpr hex_layout OFFSET_ROWS{16, "  ", true, " ", {}, false};

bytes counting(std::size_t count)
{
    bytes out(count);
    std::iota(out.begin(), out.end(), std::uint8_t{0});
    return out;
}

std::string rows_of(const bytes& data, const hex_layout& layout,
                    std::optional<std::span<const std::uint8_t>> reference = std::nullopt)
{
    return test_helpers::text_written([&](std::FILE* stream) { write_hex_rows(stream, data, layout, reference); });
}

TEST(HexRows, EachLayout)
{
    struct rows_case {
        const char* what;
        bytes data;
        const hex_layout& layout;
        std::string text;
    };
    const rows_case cases[] = {
        {"no bytes", {}, DHCP_ROWS, ""},
        {"DHCP, a gap after the 8th byte even where it ends the dump", counting(8), DHCP_ROWS,
         " 00 01 02 03 04 05 06 07 .\n"},
        {"DHCP, a full row and one byte", counting(33), DHCP_ROWS,
         " 00 01 02 03 04 05 06 07 . 08 09 0a 0b 0c 0d 0e 0f   10 11 12 13 14 15 16 17 . 18 19 1a 1b 1c 1d 1e 1f\n"
         " 20\n"},
        {"block, an odd count", counting(3), BLOCK_ROWS, "  0001 02\n"},
        {"block, no gap after the last byte", counting(18), BLOCK_ROWS,
         "  0001 0203 0405 0607 0809 0a0b 0c0d 0e0f\n  1011\n"},
        {"offsets", counting(17), OFFSET_ROWS,
         "  0000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\n  0010  10\n"},
    };
    for (const rows_case& c : cases)
        EXPECT_EQ(rows_of(c.data, c.layout), c.text) << c.what;
}

// Markers under the bytes that differ or that the reference lacks; a row the
// same as the reference's has none.
TEST(HexRows, MarkersUnderDifferingBytes)
{
    bytes reply = counting(20);
    bytes reference = counting(18);
    reference[3] = 0xFF;
    EXPECT_EQ(rows_of(reply, BLOCK_ROWS, std::span<const std::uint8_t>(reference)),
              "  0001 0203 0405 0607 0809 0a0b 0c0d 0e0f\n"
              "         ^^\n"
              "  1011 1213\n"
              "       ^^^^\n");
    EXPECT_EQ(rows_of(counting(4), BLOCK_ROWS, std::span<const std::uint8_t>(reply)), "  0001 0203\n");
}

} // namespace
