// Hex rows, and the rows of markers beneath them.
#include "hex_dump.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::string_view DIGITS = "0123456789abcdef";

// The marker row's counterpart of a piece of the byte row: spaces as wide.
void add_blank(std::string& marks, std::string_view piece)
{
    marks.append(piece.size(), ' ');
}

} // namespace

void write_hex_rows(std::FILE* stream, std::span<const std::uint8_t> bytes, const hex_layout& layout,
                    std::optional<std::span<const std::uint8_t>> reference)
{
    for (std::size_t row = 0; row < bytes.size(); row += layout.row_bytes) {
        std::string text(layout.indent);
        std::string marks(layout.indent.size(), ' ');
        if (layout.offsets) {
            char offset[24];
            std::snprintf(offset, sizeof offset, "%04zx ", row);
            text += offset;
            add_blank(marks, offset);
        }
        const std::size_t end = std::min(bytes.size(), row + layout.row_bytes);
        for (std::size_t i = row; i < end; ++i) {
            text += layout.before_byte;
            add_blank(marks, layout.before_byte);
            text += DIGITS[bytes[i] >> 4];
            text += DIGITS[bytes[i] & 0x0F];
            const bool same = reference && i < reference->size() && (*reference)[i] == bytes[i];
            marks += same ? "  " : "^^";

            const std::size_t place = i - row + 1;
            if (place == layout.row_bytes || (i + 1 == bytes.size() && !layout.gap_after_last))
                continue;
            for (const hex_gap& gap : layout.gaps) {
                if (gap.every != 0 && place % gap.every == 0) {
                    text += gap.text;
                    add_blank(marks, gap.text);
                    break;
                }
            }
        }
        std::fprintf(stream, "%s\n", text.c_str());
        if (!reference)
            continue;
        while (!marks.empty() && marks.back() == ' ')
            marks.pop_back();
        if (marks.find('^') != std::string::npos)
            std::fprintf(stream, "%s\n", marks.c_str());
    }
}
