// The dumps: hex rows of byte blocks, and the field-by-field dump of messages
// built and received, character for character.
#include <gtest/gtest.h>

#include <string>

#include "client_support.h"
#include "dhcp_message.h"
#include "dump.h"

using namespace client_test;

namespace {

// One full row of 32 zero bytes. Each byte is a space and two digits, " ." follows the 8th and the
// 24th, and two more spaces follow the 16th.
const std::string ZERO_GROUPS = " 00 00 00 00 00 00 00 00 . 00 00 00 00 00 00 00 00   "
                                "00 00 00 00 00 00 00 00 . 00 00 00 00 00 00 00 00\n";

// What dump_msg prints for discover_example, to the last character. The message's only option is
// its type, so no request, lease or server line follows it.
const char* const DISCOVER_FIELDS = "------------------------------------------------------\n"
                                    "BOOTP Options\n"
                                    "------------------------------------------------------\n"
                                    "Op Code (op) = 1 [BOOTREQUEST]\n"
                                    "Hardware Type (htype) = 1 [Ethernet (10Mb)]\n"
                                    "Hardware Address Length (hlen) = 6\n"
                                    "Hops (hops) = 0\n"
                                    "Transaction ID (xid) = 42 (0x2a)\n"
                                    "Seconds (secs) = 0 Days, 0:00:00\n"
                                    "Flags (flags) = 0\n"
                                    "Client IP Address (ciaddr) = 0.0.0.0\n"
                                    "Your IP Address (yiaddr) = 0.0.0.0\n"
                                    "Server IP Address (siaddr) = 0.0.0.0\n"
                                    "Relay IP Address (giaddr) = 0.0.0.0\n"
                                    "Client Ethernet Address (chaddr) = 0a1b2c3d4e5f\n"
                                    "------------------------------------------------------\n"
                                    "DHCP Options\n"
                                    "------------------------------------------------------\n"
                                    "Magic Cookie = [OK]\n"
                                    "Message Type = DHCP Discover\n";

// Returns what dump_packet wrote to standard error, and checks on the way that nothing went to
// standard output, so each use of this helper tests that too.
std::string dumped_packet(const bytes& block)
{
    const auto got = capture_output([&] { dump_packet(block); });
    EXPECT_EQ(got.out, "");
    return got.err;
}

// The length given is the message's own size, so here the dump has no spare bytes behind the
// message. The tests with a long hlen use the larger receive buffer instead.
captured_output dumped_msg(const bytes& message) { return capture_output([&] { dump_msg(message, message.size()); }); }

// The BOOTP section of a reply with this fixed part, down to chaddr.
std::string bootp_section(const std::string& op_line, const std::string& middle, const std::string& chaddr_line)
{
    // op_line, middle and chaddr_line bring their own line ends. The hardware type and the length
    // are fixed at 1 and 6, so this text fits only messages with those values.
    return "------------------------------------------------------\n"
           "BOOTP Options\n"
           "------------------------------------------------------\n" +
           op_line + "Hardware Type (htype) = 1 [Ethernet (10Mb)]\n" + "Hardware Address Length (hlen) = 6\n" +
           middle + chaddr_line;
}

TEST(DumpPacket, DiscoverRowsOfThirtyTwoBytes)
{
    // 244 bytes make seven full rows and one of 20. The hardware address starts at byte 28, so its
    // first four bytes end row one and the other two open row two. Five rows of zeros follow. The
    // last row starts at byte 224: twelve zeros, the cookie at 236, and the options at 240.
    const std::string expected =
        " 01 01 06 00 00 00 00 2a . 00 00 00 00 00 00 00 00   00 00 00 00 00 00 00 00 . 00 00 00 00 0a 1b 2c 3d\n"
        " 4e 5f 00 00 00 00 00 00 . 00 00 00 00 00 00 00 00   00 00 00 00 00 00 00 00 . 00 00 00 00 00 00 00 00\n" +
        ZERO_GROUPS + ZERO_GROUPS + ZERO_GROUPS + ZERO_GROUPS + ZERO_GROUPS +
        " 00 00 00 00 00 00 00 00 . 00 00 00 00 63 82 53 63   35 01 01 ff\n"
        "\n";
    EXPECT_EQ(dumped_packet(discover_example()), expected);
}

TEST(DumpPacket, WholeRowsEndWithOneEmptyLine)
{
    // A block that ends exactly at a row's end must not start another row; only the one empty line
    // that closes the dump follows.
    EXPECT_EQ(dumped_packet(zeros(32)), ZERO_GROUPS + "\n");
    EXPECT_EQ(dumped_packet(zeros(64)), ZERO_GROUPS + ZERO_GROUPS + "\n");
}

TEST(DumpPacket, PartialRowsAndTheEmptyBlock)
{
    // The closing empty line is printed even when there are no bytes at all.
    EXPECT_EQ(dumped_packet({}), "\n");
    EXPECT_EQ(dumped_packet(hex("ab")), " ab\n\n");
    // The separators are written after the 8th and the 16th byte, not before the next one. A block
    // that stops there therefore keeps its trailing " ." or two spaces.
    EXPECT_EQ(dumped_packet(zeros(8)), " 00 00 00 00 00 00 00 00 .\n\n");
    EXPECT_EQ(dumped_packet(zeros(16)), " 00 00 00 00 00 00 00 00 . 00 00 00 00 00 00 00 00  \n\n");
    // The 33rd byte opens a second row, which gets its own line end before the closing empty line.
    EXPECT_EQ(dumped_packet(zeros(33)), ZERO_GROUPS + " 00\n\n");
}

TEST(DumpMsg, DiscoverFieldByField)
{
    const auto got = dumped_msg(discover_example());
    EXPECT_EQ(got.out, DISCOVER_FIELDS);
    EXPECT_EQ(got.err, "");
}

TEST(DumpMsg, RequestShowsRequestThenServer)
{
    fixed_part f;
    f.op = 1;
    // The message carries the server identifier (36) before the requested address (32), and the
    // dump must print them the other way round. The address c000024d is 192.0.2.77.
    const auto got = dumped_msg(cat({fixed_bytes(f), COOKIE, hex("350103 3604c0000201 3204c000024d ff")}));
    // Cuts off the BOOTP section, which other tests cover. If the cookie line is missing, find
    // gives npos and substr throws, so the test still fails.
    const std::string dhcp = got.out.substr(got.out.find("Magic Cookie"));
    EXPECT_EQ(dhcp, "Magic Cookie = [OK]\n"
                    "Message Type = DHCP Request\n"
                    "Request = 192.0.2.77\n"
                    "Server Identifier = 192.0.2.1\n");
}

TEST(DumpMsg, OptionsInFixedOrderWhateverTheirOrderInTheMessage)
{
    // The options come as server, lease, request, type, and are printed as type, request, lease,
    // server. The lease 00015180 is 86400 seconds, exactly one day.
    const auto got =
        dumped_msg(cat({fixed_bytes({}), COOKIE, hex("3604c0000201 330400015180 3204c0000264 350105 ff")}));
    const std::string dhcp = got.out.substr(got.out.find("Magic Cookie"));
    EXPECT_EQ(dhcp, "Magic Cookie = [OK]\n"
                    "Message Type = DHCP ACK\n"
                    "Request = 192.0.2.100\n"
                    "IP Address Lease Time = 1 Days, 0:00:00\n"
                    "Server Identifier = 192.0.2.1\n");
}

TEST(DumpMsg, FixedPartAloneHasNoDhcpSection)
{
    // Without a cookie the message ends with the fixed part, so the dump stops after the hardware
    // address. The values are chosen to show conversions: secs 005a is 90, printed as 0:01:30,
    // flags 8000 is 32768, and the xid is the largest 32-bit number.
    fixed_part f;
    f.op = 7; // any op but 1 is a reply
    f.secs = hex("005a");
    f.flags = hex("8000");
    f.yiaddr = hex("c0000264");
    f.hops = 2;
    f.xid = hex("ffffffff");
    const auto got = dumped_msg(fixed_bytes(f));
    EXPECT_EQ(got.out, bootp_section("Op Code (op) = 7 [BOOTREPLY]\n",
                                     "Hops (hops) = 2\n"
                                     "Transaction ID (xid) = 4294967295 (0xffffffff)\n"
                                     "Seconds (secs) = 0 Days, 0:01:30\n"
                                     "Flags (flags) = 32768\n"
                                     "Client IP Address (ciaddr) = 0.0.0.0\n"
                                     "Your IP Address (yiaddr) = 192.0.2.100\n"
                                     "Server IP Address (siaddr) = 0.0.0.0\n"
                                     "Relay IP Address (giaddr) = 0.0.0.0\n",
                                     "Client Ethernet Address (chaddr) = 0a1b2c3d4e5f\n"));
}

TEST(DumpMsg, BadOptionsShowTheWholeMessageInHex)
{
    // Behind the cookie stands a single zero byte, which does not make valid options.
    const bytes message = cat({fixed_bytes({}), COOKIE, hex("00")});
    const auto got = dumped_msg(message);
    // This line is the whole of standard output: no BOOTP section comes before it, so the options
    // must be checked before any field is printed.
    EXPECT_EQ(got.out, "Invalid DHCP options\n");
    // The hex is compared with dump_packet's own output; its exact layout is held by the
    // DumpPacket tests.
    EXPECT_EQ(got.err, dumped_packet(message));
}

TEST(DumpMsg, LongHlenShowsTheBytesAfterChaddrFromTheBuffer)
{
    // A reply of 240 bytes in the receive buffer, hlen 20: chaddr's 16 bytes
    // and the first four of sname.
    fixed_part f;
    // chaddr has room for 16 bytes, so a length of 20 reaches four bytes into the field behind it.
    // Five bytes are placed there, and the line end expected right after a3 proves that the fifth,
    // a4, is left out.
    f.hlen = 20;
    f.chaddr = hex("000102030405060708090a0b0c0d0e0f");
    f.after_chaddr = hex("a0a1a2a3a4");
    const bytes reply = cat({fixed_bytes(f), COOKIE});
    const auto buffer = receive_buffer_holding(reply);
    // The buffer and the received length are passed separately: the length says where the message
    // ends, while the buffer gives the bytes a large hlen can reach.
    const auto got = capture_output([&] { dump_msg(buffer, reply.size()); });
    EXPECT_NE(got.out.find("Client Ethernet Address (chaddr) = 000102030405060708090a0b0c0d0e0fa0a1a2a3\n"),
              std::string::npos);
    EXPECT_NE(got.out.find("Magic Cookie = [OK]\n"), std::string::npos);
}

TEST(DumpMsg, LargestHlenStaysInsideTheBuffer)
{
    fixed_part f;
    // The largest value one byte can hold. Starting at byte 28, the address would run up to byte
    // 282, but this reply has only 249 bytes; the last 34 come from the zeros behind it in the
    // 576-byte buffer.
    f.hlen = 255;
    const bytes reply = cat({fixed_bytes(f), COOKIE, hex("350102 3604c0000201")});
    const auto buffer = receive_buffer_holding(reply);
    const auto got = capture_output([&] { dump_msg(buffer, reply.size()); });
    const std::string label = "Client Ethernet Address (chaddr) = ";
    const auto at = got.out.find(label);
    ASSERT_NE(at, std::string::npos);
    // Takes the text from the end of the label to the end of its line, leaving the digits alone.
    const std::string digits = got.out.substr(at + label.size(), got.out.find('\n', at) - at - label.size());
    // Two digits for each of the 255 bytes: the length is not cut down to chaddr's 16.
    EXPECT_EQ(digits.size(), 510u);
    // Bytes 28 to 282: chaddr, sname, file, the cookie, then the options.
    EXPECT_EQ(digits.substr(0, 12), "0a1b2c3d4e5f");
    // The cookie is at byte 236 of the message, 208 bytes after chaddr's start, so its digits
    // begin at 2 * 208. The 22 digits are 11 bytes: the cookie, the type option, and the first
    // four bytes of the server option.
    EXPECT_EQ(digits.substr(2 * 208, 22), "638253633501023604c000");
}

// One call of a printer and the exact line it must give. The calls are lambdas without captures,
// so they convert to plain function pointers and the table can hold printers with different
// parameters.
struct printer_case {
    const char* label;
    void (*print)();
    const char* line;
};

// The cases sit at the edges of each printer. Only op 1 is a request, and even 0 counts as a
// reply. An unknown hardware type loses its brackets, while an unknown message type is named with
// its number. Times split into days, hours, minutes and seconds, with the hours not padded: 65535
// is 18:12:15, and 4294967295 is 49710 days and 23295 seconds, or 6:28:15.
const printer_case printer_cases[] = {
    {"OpRequest", [] { dump_op(1); }, "Op Code (op) = 1 [BOOTREQUEST]\n"},
    {"OpReply", [] { dump_op(2); }, "Op Code (op) = 2 [BOOTREPLY]\n"},
    {"OpZero", [] { dump_op(0); }, "Op Code (op) = 0 [BOOTREPLY]\n"},
    {"HtypeEthernet", [] { dump_htype(1); }, "Hardware Type (htype) = 1 [Ethernet (10Mb)]\n"},
    {"HtypeIeee802", [] { dump_htype(6); }, "Hardware Type (htype) = 6 [IEEE 802 Networks]\n"},
    {"HtypeArcnet", [] { dump_htype(7); }, "Hardware Type (htype) = 7 [ARCNET]\n"},
    {"HtypeFrameRelay", [] { dump_htype(15); }, "Hardware Type (htype) = 15 [Frame Relay]\n"},
    {"HtypeFibreChannel", [] { dump_htype(18); }, "Hardware Type (htype) = 18 [Fibre Channel]\n"},
    {"HtypeUnknown", [] { dump_htype(2); }, "Hardware Type (htype) = 2\n"},
    {"SecsLargest", [] { dump_secs(65535); }, "Seconds (secs) = 0 Days, 18:12:15\n"},
    {"SecsMinuteAndAHalf", [] { dump_secs(90); }, "Seconds (secs) = 0 Days, 0:01:30\n"},
    {"LeaseOneDay", [] { dump_lease(86400); }, "IP Address Lease Time = 1 Days, 0:00:00\n"},
    {"LeaseHour", [] { dump_lease(3600); }, "IP Address Lease Time = 0 Days, 1:00:00\n"},
    {"LeaseAllBits", [] { dump_lease(4294967295u); }, "IP Address Lease Time = 49710 Days, 6:28:15\n"},
    {"Xid", [] { dump_xid(3735928559u); }, "Transaction ID (xid) = 3735928559 (0xdeadbeef)\n"},
    {"Addr", [] { dump_addr("Relay", "giaddr", {10, 1, 2, 3}); }, "Relay IP Address (giaddr) = 10.1.2.3\n"},
    {"Reqid", [] { dump_reqid({192, 0, 2, 77}); }, "Request = 192.0.2.77\n"},
    {"Sid", [] { dump_sid({192, 0, 2, 1}); }, "Server Identifier = 192.0.2.1\n"},
    {"TypeDiscover", [] { dump_dhcp_type(1); }, "Message Type = DHCP Discover\n"},
    {"TypeOffer", [] { dump_dhcp_type(2); }, "Message Type = DHCP Offer\n"},
    {"TypeRequest", [] { dump_dhcp_type(3); }, "Message Type = DHCP Request\n"},
    {"TypeDecline", [] { dump_dhcp_type(4); }, "Message Type = DHCP Decline\n"},
    {"TypeAck", [] { dump_dhcp_type(5); }, "Message Type = DHCP ACK\n"},
    {"TypeNak", [] { dump_dhcp_type(6); }, "Message Type = DHCP NAK\n"},
    {"TypeRelease", [] { dump_dhcp_type(7); }, "Message Type = DHCP Release\n"},
    {"TypeInform", [] { dump_dhcp_type(8); }, "Message Type = DHCP Inform\n"},
    {"TypeZero", [] { dump_dhcp_type(0); }, "Message Type = (unknown type 0)\n"},
    {"TypeNine", [] { dump_dhcp_type(9); }, "Message Type = (unknown type 9)\n"},
    {"TypeLargest", [] { dump_dhcp_type(255); }, "Message Type = (unknown type 255)\n"},
};

class FieldPrinter : public testing::TestWithParam<printer_case> {};

// Only standard output is compared here; what a printer might send to standard error is not looked
// at.
TEST_P(FieldPrinter, PrintsItsLine)
{
    const auto got = capture_output(GetParam().print);
    EXPECT_EQ(got.out, GetParam().line);
}

// label_name supplies the names of the generated tests, and GoogleTest requires those to be
// unique, so a new row needs a label of its own.
INSTANTIATE_TEST_SUITE_P(Printers, FieldPrinter, testing::ValuesIn(printer_cases), label_name{});

} // namespace
