// The hex rows of -d, in the layout of quorin's byte blocks: two spaces, then
// sixteen bytes a row in groups of two.
#include "dump.h"


#include <string>

#include "byte_block.h"
#include "escape.h"
#include "report.h"

void dump_message(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> bytes)
{
    std::fprintf(stream, "%s (%s):\n", heading.c_str(), count_text(bytes.size(), "byte", "bytes").c_str());
    print_byte_block(stream, bytes);
    std::fprintf(stream, "\n");
}

void dump_marked_reply(std::FILE* stream, const std::string& heading, std::span<const std::uint8_t> reply,
                       std::span<const std::uint8_t> reference)
{
    std::fprintf(stream, "%s (%s):\n", heading.c_str(), count_text(reply.size(), "byte", "bytes").c_str());
    // An empty reply has no bytes to lay out, so a row of the bare indent stands in for them.
    if (reply.empty())
        std::fprintf(stream, "  \n");
    write_hex_rows(stream, reply, BYTE_BLOCK_ROWS, reference);
    std::fprintf(stream, "\n");
}

void dump_server_output(std::FILE* stream, const server_output& output)
{
    std::fprintf(stream, "the server's output:\n");
    const std::string_view text = output.text;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text. For "a", a newline and "b",
        // the first pass takes offsets 0 to 1 and the second 2 to 3; start then becomes 4, past
        // the size of 3, and the loop ends.
        if (end == std::string::npos)
            end = text.size();
        std::fprintf(stream, "  | %s\n", escape_bytes(text.substr(start, end - start)).c_str());
        // Steps over the newline, so text that ends in one leaves start equal to the size and
        // gives no extra empty row.
        start = end + 1;
    }
    if (output.cut > 0)
        std::fprintf(stream, "  (%s more cut: only the first 1 MiB of the server's output is kept)\n",
                     count_text(output.cut, "byte", "bytes").c_str());
    std::fprintf(stream, "\n");
}
