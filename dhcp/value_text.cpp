// The hex digits, numbers and quoted text of field values.
#include "value_text.h"

#include <cstdio>

#include "byte_reader.h"
#include "escape.h"

std::string hex_digits(std::span<const std::uint8_t> data)
{
    std::string out;
    for (const std::uint8_t b : data) {
        // Two digits and the terminator; %02x keeps the leading zero, so 0x0a gives "0a".
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", unsigned{b});
        out += pair;
    }
    return out;
}

// The size picks the read: 02 40 gives 576. A 0 may be a real value or an unsupported size, so
// option_value_text checks the length first.
std::uint32_t big_endian_number(std::span<const std::uint8_t> data)
{
    byte_reader reader{data};
    std::uint8_t one = 0;
    std::uint16_t two = 0;
    std::uint32_t four = 0;
    if (data.size() == 1 && read_u8(reader, one))
        return one;
    if (data.size() == 2 && read_u16_be(reader, two))
        return two;
    if (data.size() == 4 && read_u32_be(reader, four))
        return four;
    return 0;
}

std::string quoted_text(std::span<const std::uint8_t> data)
{
    // The quote is passed as a further character to escape, so one inside the data cannot look
    // like the closing quote.
    return "\"" + escape_bytes(std::string(data.begin(), data.end()), "\"") + "\"";
}
