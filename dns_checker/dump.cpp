// The hex rows of -d, in the layout of quorin's byte blocks: two spaces, then
// sixteen bytes a row in groups of two.
#include "dump.h"

#include <string>

#include "byte_block.h"
#include "escape.h"

namespace {

constexpr std::size_t ROW_BYTES = 16;

} // namespace

void dump_message(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> bytes)
{
    std::fprintf(stream, "%s (%zu bytes):\n", heading.c_str(), bytes.size());
    print_byte_block(stream, bytes);
    std::fprintf(stream, "\n");
}

void dump_marked_reply(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> reply,
                       std::span<const std::uint8_t> reference)
{
    std::fprintf(stream, "%s (%zu bytes):\n", heading.c_str(), reply.size());
    if (reply.empty())
        std::fprintf(stream, "  \n");
    for (std::size_t row = 0; row < reply.size(); row += ROW_BYTES) {
        std::string bytes = "  ";
        std::string marks = "  ";
        for (std::size_t i = row; i < reply.size() && i < row + ROW_BYTES; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", reply[i]);
            bytes += pair;
            marks += i < reference.size() && reference[i] == reply[i] ? "  " : "^^";
            // One space after every second byte but the row's last.
            if (i % 2 == 1 && i + 1 < reply.size() && i + 1 < row + ROW_BYTES) {
                bytes += ' ';
                marks += ' ';
            }
        }
        // The indent stays, so that no line inside the block is empty.
        while (marks.size() > 2 && marks.back() == ' ')
            marks.pop_back();
        std::fprintf(stream, "%s\n%s\n", bytes.c_str(), marks.c_str());
    }
    std::fprintf(stream, "\n");
}

void dump_server_output(std::FILE* stream, const std::string& output)
{
    std::fprintf(stream, "the server's output:\n");
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::fprintf(stream, "  | %s\n", escape_bytes(std::string_view(output).substr(start, end - start)).c_str());
        start = end + 1;
    }
    std::fprintf(stream, "\n");
}
