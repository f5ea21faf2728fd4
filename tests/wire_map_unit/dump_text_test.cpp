// The dump reader against the text our programs write: every length written
// by the one hex dumper in each layout (quorin's, client's, the
// responder's) reads back as the same bytes; the
// headings the programs print before their dumps; the lines that are not
// rows; rows cut short; quorin -d's record blocks and dns-check -d's marker
// rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_block.h"
#include "dump_text.h"
#include "gtest_helpers.h"
#include "packet_dump.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// The span only borrows the characters of `text`, so the string must outlive it. A temporary built
// in the argument list lasts just until the end of the full expression that contains the call.
std::span<const std::uint8_t> as_bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Callers pass texts joined on the spot and look at the result after those texts are gone, so a
// dump_reading has to own its headings and bytes rather than point into the text.
dump_reading read_text(const std::string& text)
{
    return read_dump_text(as_bytes(text));
}

using test_helpers::hex;

// The rows come from write_hex_rows itself, caught from a stream, so the reader is held to the
// dumper's real output and not to a copy of its format typed in here.
std::string rows_of(const bytes& data, const hex_layout& layout)
{
    return test_helpers::text_written([&](std::FILE* stream) { write_hex_rows(stream, data, layout); });
}

// What quorin host.stu. 1 prints on standard error.
const std::string QUORIN_RUN = "Using fake packet:\n"
                               "  0000 0100 0001 0000 0000 0000 0468 6f73\n"
                               "  7403 7374 7500 0001 0001\n"
                               "\n"
                               "Answers (uncompressed):\n"
                               "    record: host.stu. (type 1 = A, TTL 300)\n"
                               "    rdata : 10.0.0.1\n"
                               "\n"
                               "Response as byte block (58 bytes):\n"
                               "  0000 8180 0001 0002 0000 0000 0468 6f73\n"
                               "  7403 7374 7500 0001 0001 c00c 0001 0001\n"
                               "  0000 012c 0004 0a00 0001 c00c 0001 0001\n"
                               "  0000 012c 0004 0a00 0002\n"
                               "\n";

// The 26 bytes of the first dump in QUORIN_RUN: a header of 12, then a question of 14 (the name
// host.stu. in 10, type and class in 4). Adjacent literals join into one string; the split only
// shows where the header ends.
const char* QUERY_HEX = "000001000001000000000000""04686f7374037374750000010001";
// 58 bytes, as the heading in QUORIN_RUN says: 12 of header, 14 of question and two answers of 16
// each. An answer is the name pointer c00c (offset 12, where the question's name starts), type,
// class, TTL 0000012c (300), length 0004 and a 4-byte address.
const char* RESPONSE_HEX = "000081800001000200000000""04686f7374037374750000010001"
                           "c00c000100010000012c00040a000001""c00c000100010000012c00040a000002";

// The head of a client -d run: the banner on standard output, the rows on
// standard error, the field dump after them.
std::string client_run(const bytes& message)
{
    return "Setting up UDP on port 4001\n"
           "+++++++++++++++++++++++++\n"
           "CLIENT SENDING " + std::to_string(message.size()) + " BYTES:\n"
           "+++++++++++++++++++++++++\n\n" +
           rows_of(message, PACKET_ROWS) + "\n"
           "------------------------------------------------------\n"
           "BOOTP Options\n"
           "------------------------------------------------------\n"
           "Op Code (op) = 1 [BOOTREQUEST]\n";
}

// Round trip from dumper to reader. The layout alone tells the protocol here, since the heading is
// the same neutral word in each case.
TEST(DumpText, EveryLengthReadsBackInEachLayout)
{
    struct layout_case {
        const hex_layout& rows;
        wire_protocol protocol;
    };
    for (const layout_case& layout : {layout_case{BYTE_BLOCK_ROWS, wire_protocol::dns},
                                      layout_case{PACKET_ROWS, wire_protocol::dhcp},
                                      layout_case{OFFSET_ROWS, wire_protocol::dhcp}}) {
        // Up to 600 covers each possible length of a last row, alone and after many full ones: 600
        // bytes make 37 full rows of 16 and one of 8, or 18 full rows of 32 and one of 24.
        for (std::size_t length = 1; length <= 600; ++length) {
            bytes data(length);
            // 37 is odd, so 256 bytes in a row are all different before the pattern repeats. A
            // byte dropped, doubled or swapped therefore shows up in the comparison.
            for (std::size_t i = 0; i < length; ++i)
                data[i] = static_cast<std::uint8_t>(i * 37 + 11);
            // The blank line closes the dump, and the text after it must not be drawn in. The
            // heading names no byte count, so a count that differs can't be the cause of a note.
            const dump_reading reading = read_text("heading\n" + rows_of(data, layout.rows) + "\nafter\n");
            ASSERT_EQ(reading.messages.size(), 1u) << "length " << length;
            EXPECT_EQ(reading.messages[0].bytes, data) << "length " << length;
            EXPECT_EQ(reading.messages[0].protocol, layout.protocol);
            EXPECT_TRUE(reading.messages[0].notes.empty()) << "length " << length;
        }
    }
}

TEST(DumpText, RowsLedByTheirOffsetsReadRowByRow)
{
    // The responder's rows, led by their offsets: each row read at its own
    // offset, and refused at any other.
    bytes data(40);
    // 40 bytes give three rows, at offsets 0, 16 and 32, the last with 8 bytes. That short row
    // must still read as whole, because a dump may end after any full byte.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(255 - i);
    const std::string text = rows_of(data, OFFSET_ROWS);
    bytes read;
    std::size_t offset = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const row_reading row = read_hex_row(as_bytes(line), OFFSET_ROWS, offset);
        ASSERT_EQ(row.fit, row_fit::whole) << line;
        // The same line is refused when 16 more is expected: the row printed for offset 0 does not
        // pass as the row for 16. A row lost from the middle of a dump can thus be told from one
        // in its place.
        EXPECT_EQ(read_hex_row(as_bytes(line), OFFSET_ROWS, offset + 16).fit, row_fit::none) << line;
        read.insert(read.end(), row.bytes.begin(), row.bytes.end());
        // Counts a full row each time. After the last, short row it stands at 48, past the 40
        // bytes, but no further row is read with it.
        offset += 16;
        // Steps over the newline. After the last row's newline this equals the text's size, which
        // ends the loop.
        start = end + 1;
    }
    // Equality also shows that the printed offsets are not taken for data.
    EXPECT_EQ(read, data);
}

TEST(DumpText, QuorinRunGivesQueryAndResponseWithTheirHeadings)
{
    const dump_reading reading = read_text(QUORIN_RUN);
    // Two, not three: the lines under "Answers (uncompressed):" are indented too, but they hold no
    // hex rows.
    ASSERT_EQ(reading.messages.size(), 2u);
    EXPECT_EQ(reading.messages[0].heading, "Using fake packet:");
    EXPECT_EQ(reading.messages[0].bytes, hex(QUERY_HEX));
    EXPECT_EQ(reading.messages[0].first_line, 2u);
    EXPECT_EQ(reading.messages[0].last_line, 3u);
    EXPECT_EQ(reading.messages[1].heading, "Response as byte block (58 bytes):");
    EXPECT_EQ(reading.messages[1].bytes, hex(RESPONSE_HEX));
    EXPECT_EQ(reading.messages[1].protocol, wire_protocol::dns);
    EXPECT_TRUE(reading.messages[1].notes.empty());
    // The text ends in a newline, and that does not open a fifteenth line.
    EXPECT_EQ(reading.lines, 14u);
}

TEST(DumpText, ServerModeHeadingsAndTwoBlocksBackToBack)
{
    // quorin -s: the received query, then what it sends; a full last row
    // ends a block at the next line that is not a row.
    const bytes query = hex(QUERY_HEX);
    // The three blocks end in three ways: the first at a blank line, the second straight at the
    // next heading, the third at the end of the text. The second holds exactly one full row of 16
    // bytes, so its length gives no sign that the dump is over.
    const std::string text = "Listening on 127.0.0.1 port 4001\n"
                             "Received 26 bytes from 127.0.0.1:5555:\n" +
                             rows_of(query, BYTE_BLOCK_ROWS) + "\nSending response to 127.0.0.1:5555\n" +
                             rows_of(bytes(16, 0xab), BYTE_BLOCK_ROWS) + "Sending response to 127.0.0.1:5556\n" +
                             rows_of(bytes(3, 0xcd), BYTE_BLOCK_ROWS);
    const dump_reading reading = read_text(text);
    ASSERT_EQ(reading.messages.size(), 3u);
    EXPECT_EQ(reading.messages[0].heading, "Received 26 bytes from 127.0.0.1:5555:");
    EXPECT_EQ(reading.messages[0].bytes, query);
    EXPECT_EQ(reading.messages[1].heading, "Sending response to 127.0.0.1:5555");
    EXPECT_EQ(reading.messages[1].bytes, bytes(16, 0xab));
    EXPECT_EQ(reading.messages[2].heading, "Sending response to 127.0.0.1:5556");
    EXPECT_EQ(reading.messages[2].bytes, bytes(3, 0xcd));
}

TEST(DumpText, ClientRowsTakeTheBannerLineAsHeading)
{
    bytes message(244, 0);
    // The first and last bytes differ from the zeros between them, so a byte lost or added at
    // either end would be noticed. The 1 also agrees with the op code that client_run prints below
    // the rows.
    message[0] = 1;
    message[243] = 0xff;
    const dump_reading reading = read_text(client_run(message));
    ASSERT_EQ(reading.messages.size(), 1u);
    EXPECT_EQ(reading.messages[0].heading, "CLIENT SENDING 244 BYTES:");
    EXPECT_EQ(reading.messages[0].protocol, wire_protocol::dhcp);
    EXPECT_EQ(reading.messages[0].bytes, message);
    EXPECT_EQ(reading.messages[0].first_line, 6u);
}

TEST(DumpText, LinesThatAreNotRowsReadAsNone)
{
    // Each line breaks one rule of the block layout. The first is refused rather than called cut
    // because its sixteen bytes are complete: nothing more was due, so the trailing space promises
    // nothing.
    const char* block_lines[] = {
        "  0000 0100 0001 0000 0000 0000 0468 6f73 ",      // a space after the last byte
        "  0000 0100 0001 0000 0000 0000 0468 6f73 7403", // seventeen bytes
        "  0000 0100 0001 0000 0000 0000 0468 6F73",      // upper-case digits
        "   0000 0100",                                   // a wider indent
        "  000 00100",                                    // a group of three digits
        "  0000  0100",                                   // two spaces between groups
        "    record: host.stu. (type 1 = A, TTL 300)",
        "  bad row",
        "",
        "  ",
    };
    for (const char* line : block_lines) {
        EXPECT_EQ(read_hex_row(as_bytes(line), BYTE_BLOCK_ROWS).fit, row_fit::none) << line;
        EXPECT_EQ(read_hex_row(as_bytes(line), PACKET_ROWS).fit, row_fit::none) << line;
    }
    // These are near misses of the client layout, where " ." follows the eighth byte and nowhere
    // else. A wrong separator in mid-row makes the line no row at all; only a line that stops
    // early counts as cut.
    const char* packet_lines[] = {
        " 01 01 06 00 00 00 00 2a  00",        // a wide gap after the 8th byte
        "01 01 06",                            // no space before the first byte
        " 01 01 06 00 00 00 00 2a . 00 00 00 00 00 00 00 00 . 00", // " ." after the 16th
        " 1 01",
        " ",
    };
    for (const char* line : packet_lines)
        EXPECT_EQ(read_hex_row(as_bytes(line), PACKET_ROWS).fit, row_fit::none) << line;
    // A row that ends where more was due is cut, never whole.
    EXPECT_EQ(read_hex_row(as_bytes(" 01 01 06 00 00 00 00 2a . 00 "), PACKET_ROWS).fit, row_fit::cut);
    // Text alone holds no message.
    EXPECT_TRUE(read_text("Answers (uncompressed):\n  add a record\n fg\n 01 01 06 00 00 00 00 2a . 00 \n")
                    .messages.empty());
}

// Half a byte is dropped and the whole ones before it are kept: "  7403 7" adds 74 and 03 to the
// 16 bytes of the row above, 18 in all.
TEST(DumpText, RowCutShortKeepsItsWholeBytesAndSaysSo)
{
    struct cut_case {
        const char* name;
        std::string text;
        bytes expected;
    };
    // One complete row of each layout, 16 and 32 bytes. Each case needs it in front, because a cut
    // row counts only as the continuation of a dump.
    const bytes full_block(16, 0x11);
    const bytes full_row(32, 0x22);
    // A row can be cut without a broken byte. In the second case the space after 7403 announces
    // another group; in the last, eight bytes stand without the " ." that the dumper puts after
    // the eighth even when nothing follows.
    const cut_case cases[] = {
        {"block row cut inside a byte", "Response as byte block (20 bytes):\n" + rows_of(full_block, BYTE_BLOCK_ROWS) +
                                            "  7403 7",
         [&] { bytes b = full_block; b.push_back(0x74); b.push_back(0x03); return b; }()},
        {"block row cut after a group's gap", "x\n" + rows_of(full_block, BYTE_BLOCK_ROWS) + "  7403 \n",
         [&] { bytes b = full_block; b.push_back(0x74); b.push_back(0x03); return b; }()},
        {"client row cut inside a byte", "CLIENT RECEIVED 40 BYTES:\n" + rows_of(full_row, PACKET_ROWS) + " 4e 5f 0\n",
         [&] { bytes b = full_row; b.push_back(0x4e); b.push_back(0x5f); return b; }()},
        {"client row cut where its gap was due", "x\n" + rows_of(full_row, PACKET_ROWS) + " 01 02 03 04 05 06 07 08\n",
         [&] { bytes b = full_row; for (std::uint8_t i = 1; i <= 8; ++i) b.push_back(i); return b; }()},
    };
    for (const cut_case& c : cases) {
        const dump_reading reading = read_text(c.text);
        ASSERT_EQ(reading.messages.size(), 1u) << c.name;
        EXPECT_EQ(reading.messages[0].bytes, c.expected) << c.name;
        ASSERT_FALSE(reading.messages[0].notes.empty()) << c.name;
        // Only the first note is checked. Two of the headings also give counts that the bytes read
        // don't reach (20 against 18, 40 against 34), so a further note may follow this one.
        EXPECT_NE(reading.messages[0].notes[0].find("cut short"), std::string::npos) << c.name;
    }
    // A cut row with nothing before it is no dump at all.
    EXPECT_TRUE(read_text("heading\n  7403 7\n").messages.empty());
}

TEST(DumpText, HeadingCountThatDiffersIsNoted)
{
    const dump_reading reading = read_text("Response as byte block (58 bytes):\n" +
                                           rows_of(bytes(32, 1), BYTE_BLOCK_ROWS) + "\n");
    ASSERT_EQ(reading.messages.size(), 1u);
    ASSERT_EQ(reading.messages[0].notes.size(), 1u);
    EXPECT_EQ(reading.messages[0].notes[0], "the heading says 58 bytes, the dump holds 32 bytes");
    // The count is the number directly before the word byte or bytes, in either case of letters. A
    // port number without that word is no count, and a number of thirteen digits gives none
    // instead of a wrapped value.
    EXPECT_EQ(heading_byte_count("CLIENT RECEIVED 256 BYTES:"), 256u);
    EXPECT_EQ(heading_byte_count("Received 1 byte from 127.0.0.1:5555:"), 1u);
    EXPECT_EQ(heading_byte_count("Sending response to 127.0.0.1:5555"), std::nullopt);
    EXPECT_EQ(heading_byte_count("port 4001 bytes2"), 4001u);
    EXPECT_EQ(heading_byte_count("1234567890123 bytes"), std::nullopt);
}

TEST(DumpText, RecordBlocksOfQuorinDebugAreLeftOutAndCounted)
{
    // The record's rows are well formed, 24 bytes of them, so their shape alone does not set them
    // apart from a message. They must raise record_blocks and leave the two messages of QUORIN_RUN
    // as they were.
    const std::string text = "Answers (uncompressed):\n"
                             "Appending resource record to buffer\n"
                             "  0468 6f73 7403 7374 7500 0001 0001 0000\n"
                             "  012c 0004 0a00 0001\n"
                             "    record: host.stu. (type 1 = A, TTL 300)\n"
                             "\n" +
                             QUORIN_RUN;
    const dump_reading reading = read_text(text);
    EXPECT_EQ(reading.record_blocks, 1u);
    ASSERT_EQ(reading.messages.size(), 2u);
    EXPECT_EQ(reading.messages[0].heading, "Using fake packet:");
}

TEST(DumpText, MarkerRowsInsideADumpArePassedOver)
{
    // dns-check -d marks the bytes of a reply that differ from the reference.
    const std::string text = "the reply received (18 bytes):\n"
                             "  0000 8180 0001 0002 0000 0000 0468 6f73\n"
                             "            ^^\n"
                             "  7403\n";
    // Were the marker row to end the dump, the two bytes after it would be lost or start a message
    // of their own, and the heading's 18 would no longer match.
    const dump_reading reading = read_text(text);
    ASSERT_EQ(reading.messages.size(), 1u);
    // The literal is split in the middle of a byte, which is harmless: the pieces are joined
    // before hex sees them, 27 and 9 digits making 18 bytes.
    EXPECT_EQ(reading.messages[0].bytes, hex("000081800001000200000000046" "86f737403"));
    EXPECT_TRUE(reading.messages[0].notes.empty());
}

TEST(DumpText, CarriageReturnLineEndsReadAsNewlines)
{
    std::string text;
    // Puts a carriage return before each newline. It must neither spoil the last group of a row
    // nor stay at the end of a heading, which is why both are compared below.
    for (const char c : QUORIN_RUN) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    const dump_reading reading = read_text(text);
    ASSERT_EQ(reading.messages.size(), 2u);
    EXPECT_EQ(reading.messages[1].bytes, hex(RESPONSE_HEX));
    EXPECT_EQ(reading.messages[1].heading, "Response as byte block (58 bytes):");
}

} // namespace

namespace {

// The main check is that reading returns at all; the expectations hold for whatever messages
// happen to come out, and a text without one passes.
TEST(DumpText, AnyTextReadsWithoutFault)
{
    // Text of dump-like pieces in any order: every message found holds
    // bytes, and its lines lie within the text.
    const char* pieces[] = {"  0000 ", "8180", " 01", " .", "   ", "\n", "\r\n", "  ", "Using fake packet:\n",
                            "^^", "ff", "0", " ", "CLIENT SENDING 9 BYTES:\n", "\t", "zz"};
    // A fixed seed makes the same texts on each run, so a failure can be repeated. The state
    // carries on from round to round, which keeps the rounds from being beginnings of one another.
    std::uint32_t state = 7;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // From 0 to 59 pieces, so the empty text is read as well, and each length comes up 50
        // times in the 3000 rounds.
        for (int i = 0; i < round % 60; ++i) {
            // Unsigned arithmetic wraps at 32 bits by definition. The piece is picked with the top
            // byte, as the low bits of such a generator repeat quickly: from 7 the state becomes
            // 1025555898, its top byte is 61, and 61 % 16 picks piece 13, the client heading.
            state = state * 1664525u + 1013904223u;
            text += pieces[(state >> 24) % std::size(pieces)];
        }
        const dump_reading reading = read_text(text);
        for (const dump_message& message : reading.messages) {
            EXPECT_FALSE(message.bytes.empty()) << text;
            EXPECT_LE(message.first_line, message.last_line);
            EXPECT_LE(message.last_line, reading.lines);
        }
    }
}

} // namespace
