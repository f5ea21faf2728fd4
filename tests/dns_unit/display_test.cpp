// Record display on standard error: one line per record in table mode (the
// -t dump), a labelled description in detailed mode, and with -d before the
// description the record rebuilt as an uncompressed wire record (RFC 1035
// section 4.1.3: NAME TYPE CLASS TTL RDLENGTH RDATA, numbers big-endian).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "display.h"
#include "record_table.h"
#include "test_support.h"

namespace {

using namespace test_support;

resource_record make(std::string_view owner, std::uint16_t type, std::uint32_t ttl, const bytes& rdata)
{
    return make_record(wire(owner), type, ttl, rdata);
}

const bytes V6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

resource_record a_host() { return make("host.stu.", 1, 300, {10, 0, 0, 1}); }
resource_record aaaa_v6() { return make("v6.stu.", 28, 300, V6); }
resource_record ns_stu() { return make("stu.", 2, 86400, wire("ns.stu.")); }
resource_record cname_www() { return make("www.stu.", 5, 300, wire("host.stu.")); }
resource_record ptr_rev() { return make("1.0.0.10.in-addr.arpa.", 12, 300, wire("host.stu.")); }
// Preference 258 is stored little-endian, 02 01.
resource_record mx_stu() { return make("stu.", 15, 300, cat({{0x02, 0x01}, wire("mail.stu.")})); }
// serial 2024010101, refresh 7200, retry 900, expire 1209600, minimum 300
resource_record soa_stu()
{
    return make("stu.", 6, 3600,
                cat({wire("ns.stu."), wire("admin.stu."), le32(2024010101), le32(7200), le32(900), le32(1209600),
                     le32(300)}));
}
resource_record a_root() { return make(".", 1, 0, {127, 0, 0, 1}); }
resource_record unknown_16() { return make("x.stu.", 16, 300, {0x03, 'a', 'b', 'c'}); }
// Names from a mappings file that anyone may have written: an ESC sequence
// that retitles a terminal window, a newline that would split a table line,
// and UTF-8 bytes. Their bytes are shown \DDD.
resource_record cname_control() { return make("\x1b]0;pwned\x07.stu.", 5, 300, wire("a\nb.\xc3\xa9.")); }
resource_record soa_control()
{
    return make("stu.", 6, 60, cat({wire("ns\x7f."), wire("\x01."), le32(1), le32(2), le32(3), le32(4), le32(5)}));
}
resource_record mx_control() { return make("stu.", 15, 60, cat({{10, 0}, wire("m\x1b.")})); }

class DisplayTest : public testing::Test {
protected:
    std::string shown(const resource_record& r, bool as_table)
    {
        const captured_output got = capture_output([&] { display_record(out, r, as_table); });
        EXPECT_EQ(got.out, "") << "the display writes to standard error only";
        return got.err;
    }

    narration out{stderr};
};

// --- table mode ------------------------------------------------------------

struct display_case {
    const char* label;
    resource_record record;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const display_case& c) { return os << c.label; }

class TableLineTest : public DisplayTest, public testing::WithParamInterface<display_case> {};

TEST_P(TableLineTest, OneLinePerRecord)
{
    EXPECT_EQ(shown(GetParam().record, true), GetParam().expected);
}

// Table mode writes no byte dump, -d or not.
TEST_P(TableLineTest, NoDumpWithDebug)
{
    out.debug = true;
    EXPECT_EQ(shown(GetParam().record, true), GetParam().expected);
}

// clang-format off
const display_case table_cases[] = {
    {"A", a_host(), "host.stu.                      01 300   4   10.0.0.1\n"},
    {"AAAA", aaaa_v6(), table_line("v6.stu.", "28 300   16  ", "2001:db8::1")},
    {"NS", ns_stu(), table_line("stu.", "02 86400 8   ", "ns.stu.")},
    {"CNAME", cname_www(), table_line("www.stu.", "05 300   10  ", "host.stu.")},
    {"PTR", ptr_rev(), table_line("1.0.0.10.in-addr.arpa.", "12 300   10  ", "host.stu.")},
    // The exchange name only; the preference is not shown here.
    {"MX", mx_stu(), table_line("stu.", "15 300   12  ", "mail.stu.")},
    // The numbers in stored order: serial, refresh, retry, expire, minimum.
    {"SOA", soa_stu(), table_line("stu.", "06 3600  39  ", "ns.stu. admin.stu. 2024010101 7200 900 1209600 300")},
    {"SOALargestNumbers", make("stu.", 6, 4294967295u,
        cat({wire("."), wire("."), le32(4294967295u), le32(0), le32(1), le32(2), le32(3)})),
        table_line("stu.", "06 4294967295" "22  ", ". . 4294967295 0 1 2 3")},
    {"RootOwner", a_root(), table_line(".", "01 0     4   ", "127.0.0.1")},
    // A TTL wider than its column pushes the following columns right.
    {"LargestTtl", make("host.stu.", 1, 4294967295u, {255, 255, 255, 255}),
        table_line("host.stu.", "01 4294967295" "4   ", "255.255.255.255")},
    // A name longer than 31 columns is not cut.
    {"LongOwner", make("a-very-long-owner-name.example.stu.", 1, 300, {10, 0, 0, 2}),
        "a-very-long-owner-name.example.stu.01 300   4   10.0.0.2\n"},
    {"IPv4MappedAAAA", make("m.stu.", 28, 300, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}),
        table_line("m.stu.", "28 300   16  ", "::ffff:192.0.2.1")},
    {"UnknownType", unknown_16(), "ERROR: Unsupported record type 16\n"},
    {"ControlBytesEscaped", cname_control(),
        table_line("\\027]0;pwned\\007.stu.", "05 300   8   ", "a\\010b.\\195\\169.")},
    {"SOAControlBytesEscaped", soa_control(), table_line("stu.", "06 60    28  ", "ns\\127. \\001. 1 2 3 4 5")},
    {"MXControlBytesEscaped", mx_control(), table_line("stu.", "15 60    6   ", "m\\027.")},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Records, TableLineTest, testing::ValuesIn(table_cases), label_name{});

// --- detailed mode ---------------------------------------------------------

const char* const SOA_DETAIL = "    record: stu. (type 6 = SOA, TTL 3600)\n"
                               "    rdata : primary = ns.stu.\n"
                               "            mailbox = admin.stu.\n"
                               "            expire  = 1209600 seconds until not authoritative\n"
                               "            minimum = 300 seconds for minimum TTL\n"
                               "            refresh = 7200 seconds until refresh needed\n"
                               "            retry   = 900 seconds after failed refresh\n"
                               "            serial  = 2024010101\n"
                               "\n";

// clang-format off
const display_case detail_cases[] = {
    {"A", a_host(), "    record: host.stu. (type 1 = A, TTL 300)\n    rdata : 10.0.0.1\n\n"},
    {"AAAA", aaaa_v6(), "    record: v6.stu. (type 28 = AAAA, TTL 300)\n    rdata : 2001:db8::1\n\n"},
    {"NS", ns_stu(), "    record: stu. (type 2 = NS, TTL 86400)\n    rdata : ns.stu.\n\n"},
    {"CNAME", cname_www(), "    record: www.stu. (type 5 = CNAME, TTL 300)\n    rdata : host.stu.\n\n"},
    {"PTR", ptr_rev(), "    record: 1.0.0.10.in-addr.arpa. (type 12 = PTR, TTL 300)\n    rdata : host.stu.\n\n"},
    {"MX", mx_stu(), "    record: stu. (type 15 = MX, TTL 300)\n    rdata : mail.stu. (preference 258)\n\n"},
    {"MXLargestPreference", make("stu.", 15, 300, cat({{0xff, 0xff}, wire("mail.stu.")})),
        "    record: stu. (type 15 = MX, TTL 300)\n    rdata : mail.stu. (preference 65535)\n\n"},
    // The labels come expire first and serial last, not in stored order.
    {"SOA", soa_stu(), SOA_DETAIL},
    {"RootOwner", a_root(), "    record: . (type 1 = A, TTL 0)\n    rdata : 127.0.0.1\n\n"},
    {"LargestTtl", make("host.stu.", 1, 4294967295u, {10, 0, 0, 1}),
        "    record: host.stu. (type 1 = A, TTL 4294967295)\n    rdata : 10.0.0.1\n\n"},
    {"UnknownType", unknown_16(), "ERROR: Unsupported record type 16\n"},
    {"ControlBytesEscaped", cname_control(),
        "    record: \\027]0;pwned\\007.stu. (type 5 = CNAME, TTL 300)\n    rdata : a\\010b.\\195\\169.\n\n"},
    {"MXControlBytesEscaped", mx_control(),
        "    record: stu. (type 15 = MX, TTL 60)\n    rdata : m\\027. (preference 10)\n\n"},
};
// clang-format on

class DetailTest : public DisplayTest, public testing::WithParamInterface<display_case> {};

TEST_P(DetailTest, DescribesRecord)
{
    EXPECT_EQ(shown(GetParam().record, false), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Records, DetailTest, testing::ValuesIn(detail_cases), label_name{});

// --- detailed mode with -d: the rebuilt record first -----------------------

// The dump format: two-space indent, hex pairs grouped by two, 16 a line.
std::string block(const bytes& b)
{
    std::string out = "  ";
    char hex[3];
    for (std::size_t i = 0; i < b.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", b[i]);
        out += hex;
        if (i + 1 == b.size())
            out += "\n";
        else if ((i + 1) % 16 == 0)
            out += "\n  ";
        else if (i % 2 == 1)
            out += " ";
    }
    return out;
}

struct dump_case {
    const char* label;
    resource_record record;
    bytes rebuilt;      // the uncompressed wire record
    std::string detail; // the description that follows it
};

std::ostream& operator<<(std::ostream& os, const dump_case& c) { return os << c.label; }

class DumpTest : public DisplayTest, public testing::WithParamInterface<dump_case> {};

TEST_P(DumpTest, RebuiltRecordThenDescription)
{
    out.debug = true;
    const dump_case& c = GetParam();
    EXPECT_EQ(shown(c.record, false), block(c.rebuilt) + c.detail);
}

// clang-format off
const dump_case dump_cases[] = {
    {"AAAASixteenBytes", aaaa_v6(),
        cat({wire("v6.stu."), {0x00, 0x1c, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x10}, V6}),
        "    record: v6.stu. (type 28 = AAAA, TTL 300)\n    rdata : 2001:db8::1\n\n"},
    {"NS", ns_stu(),
        cat({wire("stu."), {0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x51, 0x80, 0x00, 0x08}, wire("ns.stu.")}),
        "    record: stu. (type 2 = NS, TTL 86400)\n    rdata : ns.stu.\n\n"},
    {"CNAME", cname_www(),
        cat({wire("www.stu."), {0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x0a}, wire("host.stu.")}),
        "    record: www.stu. (type 5 = CNAME, TTL 300)\n    rdata : host.stu.\n\n"},
    // The preference is shown big-endian, as it goes on the wire: 01 02.
    {"MXPreferenceBigEndian", mx_stu(),
        cat({wire("stu."), {0x00, 0x0f, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x0c}, {0x01, 0x02},
             wire("mail.stu.")}),
        "    record: stu. (type 15 = MX, TTL 300)\n    rdata : mail.stu. (preference 258)\n\n"},
    // The five numbers stay little-endian, as stored.
    {"SOANumbersAsStored", soa_stu(),
        cat({wire("stu."), {0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x0e, 0x10, 0x00, 0x27}, wire("ns.stu."),
             wire("admin.stu."),
             {0x75, 0xf1, 0xa3, 0x78}, {0x20, 0x1c, 0x00, 0x00}, {0x84, 0x03, 0x00, 0x00},
             {0x00, 0x75, 0x12, 0x00}, {0x2c, 0x01, 0x00, 0x00}}),
        SOA_DETAIL},
    {"SOASerialOne", make("stu.", 6, 300, cat({wire("."), wire("."), le32(1), le32(2), le32(3), le32(4), le32(5)})),
        cat({wire("stu."), {0x00, 0x06, 0x00, 0x01, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x16}, {0x00, 0x00},
             {0x01, 0x00, 0x00, 0x00}, {0x02, 0x00, 0x00, 0x00}, {0x03, 0x00, 0x00, 0x00},
             {0x04, 0x00, 0x00, 0x00}, {0x05, 0x00, 0x00, 0x00}}),
        "    record: stu. (type 6 = SOA, TTL 300)\n"
        "    rdata : primary = .\n"
        "            mailbox = .\n"
        "            expire  = 4 seconds until not authoritative\n"
        "            minimum = 5 seconds for minimum TTL\n"
        "            refresh = 2 seconds until refresh needed\n"
        "            retry   = 3 seconds after failed refresh\n"
        "            serial  = 1\n"
        "\n"},
    {"RootOwner", a_root(),
        {0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x7f, 0x00, 0x00, 0x01},
        "    record: . (type 1 = A, TTL 0)\n    rdata : 127.0.0.1\n\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Records, DumpTest, testing::ValuesIn(dump_cases), label_name{});

// The A record host.stu., TTL 300, 10.0.0.1 with -d: its 24 rebuilt bytes,
// no blank line after the block, then the description and an empty line.
TEST_F(DisplayTest, HostStuWithDebug)
{
    out.debug = true;
    EXPECT_EQ(shown(a_host(), false), "  0468 6f73 7403 7374 7500 0001 0001 0000\n"
                                      "  012c 0004 0a00 0001\n"
                                      "    record: host.stu. (type 1 = A, TTL 300)\n"
                                      "    rdata : 10.0.0.1\n"
                                      "\n");
}

TEST_F(DisplayTest, HostStuTableLine)
{
    EXPECT_EQ(shown(a_host(), true), "host.stu.                      01 300   4   10.0.0.1\n");
}

// A type without display gives its error line alone, with -d too.
TEST_F(DisplayTest, UnknownTypeWithDebugHasNoDump)
{
    out.debug = true;
    EXPECT_EQ(shown(unknown_16(), false), "ERROR: Unsupported record type 16\n");
    EXPECT_EQ(shown(unknown_16(), true), "ERROR: Unsupported record type 16\n");
}

// The byte dump on its own: the name's length + 10 + the rdata bytes asked for.
TEST_F(DisplayTest, RebuiltRecordAlone)
{
    EXPECT_EQ(capture_stderr([this] { display_rebuilt_record(out, a_host(), 4); }),
              "  0468 6f73 7403 7374 7500 0001 0001 0000\n"
              "  012c 0004 0a00 0001\n");
}

} // namespace
