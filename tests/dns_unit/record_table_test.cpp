// The record table and the mappings file it is loaded from: records back to
// back, no header, every number little-endian:
//   [owner name, binary format][type u16][ttl u32][rdlength u16][rdata]
// The images here are built byte by byte, so that each test shows the layout
// it relies on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "rdata_layout.h"
#include "record_table.h"
#include "test_support.h"

namespace {

using namespace test_support;

// --- building images -------------------------------------------------------
//
// Names come from the tests' own encoder `wire`, so that these tests do not
// lean on the code under test.

// One record in the mappings layout; rdlength is the rdata's size unless given.
bytes record(const bytes& owner, std::uint16_t type, std::uint32_t ttl, const bytes& rdata,
             std::optional<std::uint16_t> rdlength = std::nullopt)
{
    return cat({owner, le16(type), le32(ttl), le16(rdlength.value_or(static_cast<std::uint16_t>(rdata.size()))),
                rdata});
}

bytes soa_rdata(std::string_view primary, std::string_view mailbox, std::uint32_t serial, std::uint32_t refresh,
                std::uint32_t retry, std::uint32_t expire, std::uint32_t minimum)
{
    return cat({wire(primary), wire(mailbox), le32(serial), le32(refresh), le32(retry), le32(expire), le32(minimum)});
}

bytes mx_rdata(std::uint16_t preference, std::string_view exchange) { return cat({le16(preference), wire(exchange)}); }

// The A record for stu, TTL 300, 10.0.0.1: 17 bytes.
const bytes STU_A = {0x03, 0x73, 0x74, 0x75, 0x00, 0x01, 0x00, 0x2c, 0x01,
                     0x00, 0x00, 0x04, 0x00, 0x0a, 0x00, 0x00, 0x01};

// --- fixture ---------------------------------------------------------------

class RecordTableTest : public testing::Test {
protected:
    // Parses a copy of the image held in an allocation of exactly its size,
    // so that a read past its end leaves the allocation; `err` gets stderr.
    std::optional<record_table> parse(const bytes& image)
    {
        bytes owned(image);
        std::optional<record_table> table;
        std::string fault;
        err = capture_stderr([&] { table = parse_mappings(owned, fault, narration{stderr}); });
        return table;
    }

    std::string err;
};

void expect_record(const resource_record& r, const bytes& name, std::uint16_t type, std::uint32_t ttl,
                   const bytes& rdata)
{
    EXPECT_EQ(copy_bytes(r.name), name);
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.ttl, ttl);
    EXPECT_EQ(r.rdlength, rdata.size());
    EXPECT_EQ(copy_bytes(r.rdata), rdata);
}

// --- well-formed images ----------------------------------------------------

TEST_F(RecordTableTest, LoadsSingleARecord)
{
    auto table = parse(STU_A);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 1u);
    expect_record(record_at(*table, 0), {0x03, 's', 't', 'u', 0x00}, 1, 300, {0x0a, 0x00, 0x00, 0x01});
    EXPECT_EQ(err, "");
}

TEST_F(RecordTableTest, EmptyImageIsEmptyTable)
{
    auto table = parse({});
    ASSERT_TRUE(table.has_value()) << err;
    EXPECT_TRUE(table->entries.empty());
    EXPECT_EQ(err, "");
}

// Type, TTL and rdlength are little-endian; TTL is unsigned 32 bits; an
// rdlength above 255 uses both of its bytes.
TEST_F(RecordTableTest, NumbersAreLittleEndian)
{
    const bytes aaaa_rdata = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const bytes opaque(300, 0x5a);
    const bytes image = cat({
        wire("v6.stu."), {0x1c, 0x00}, {0x78, 0x56, 0x34, 0x12}, {0x10, 0x00}, aaaa_rdata,
        wire("big.stu."), {0x10, 0x00}, {0xfe, 0xff, 0xff, 0xff}, {0x2c, 0x01}, opaque,
    });
    auto table = parse(image);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 2u);
    expect_record(record_at(*table, 0), wire("v6.stu."), 28, 0x12345678u, aaaa_rdata);
    expect_record(record_at(*table, 1), wire("big.stu."), 16, 4294967294u, opaque);
}

// Every known type with a layout that fits, in file order; rdata is kept as
// stored (MX preference and SOA numbers still little-endian).
TEST_F(RecordTableTest, LoadsEveryKnownTypeInFileOrder)
{
    const bytes aaaa = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const bytes soa = soa_rdata("ns.stu.", "admin.stu.", 1, 3600, 600, 86400, 300);
    const bytes mx = mx_rdata(10, "host.stu.");
    const bytes image = cat({
        record(wire("host.stu."), 1, 300, {10, 0, 0, 1}),
        record(wire("stu."), 2, 86400, wire("ns.stu.")),
        record(wire("www.stu."), 5, 300, wire("host.stu.")),
        record(wire("stu."), 6, 3600, soa),
        record(wire("1.0.0.10.in-addr.arpa."), 12, 300, wire("host.stu.")),
        record(wire("stu."), 15, 300, mx),
        record(wire("v6.stu."), 28, 300, aaaa),
    });
    auto table = parse(image);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 7u);
    expect_record(record_at(*table, 0), wire("host.stu."), 1, 300, {10, 0, 0, 1});
    expect_record(record_at(*table, 1), wire("stu."), 2, 86400, wire("ns.stu."));
    expect_record(record_at(*table, 2), wire("www.stu."), 5, 300, wire("host.stu."));
    expect_record(record_at(*table, 3), wire("stu."), 6, 3600, soa);
    expect_record(record_at(*table, 4), wire("1.0.0.10.in-addr.arpa."), 12, 300, wire("host.stu."));
    expect_record(record_at(*table, 5), wire("stu."), 15, 300, mx);
    EXPECT_EQ(record_at(*table, 5).rdata[0], 0x0a);
    EXPECT_EQ(record_at(*table, 5).rdata[1], 0x00);
    expect_record(record_at(*table, 6), wire("v6.stu."), 28, 300, aaaa);
    EXPECT_EQ(err, "");
}

// A root owner is the zero byte alone; its fixed fields are the very next 8
// bytes, whatever they hold (here a type whose first byte is zero).
TEST_F(RecordTableTest, RootOwner)
{
    const bytes image = cat({
        {0x00}, {0x00, 0x01}, le32(5), le16(0),
        {0x00}, {0x01, 0x00}, le32(300), le16(4), {127, 0, 0, 1},
        STU_A,
    });
    auto table = parse(image);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 3u);
    expect_record(record_at(*table, 0), {0x00}, 256, 5, {});
    expect_record(record_at(*table, 1), {0x00}, 1, 300, {127, 0, 0, 1});
    expect_record(record_at(*table, 2), wire("stu."), 1, 300, {10, 0, 0, 1});
}

// rdlength 0 gives an empty rdata, and the next record starts right after
// the 8 fixed bytes.
TEST_F(RecordTableTest, ZeroRdlength)
{
    const bytes image = cat({record(wire("empty.stu."), 16, 60, {}), STU_A});
    auto table = parse(image);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 2u);
    expect_record(record_at(*table, 0), wire("empty.stu."), 16, 60, {});
    expect_record(record_at(*table, 1), wire("stu."), 1, 300, {10, 0, 0, 1});
}

// A type the simulator does not know is loaded with its rdata opaque, even
// rdata that would be malformed for a known type.
TEST_F(RecordTableTest, UnknownTypeLoadsOpaque)
{
    const bytes image = cat({
        record(wire("x.stu."), 16, 300, {0x03, 'a', 'b', 'c'}),
        record(wire("y.stu."), 99, 300, {0xc0, 0x0c, 0x00}),
        record(wire("z.stu."), 0, 300, {0xff}),
        STU_A,
    });
    auto table = parse(image);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 4u);
    expect_record(record_at(*table, 0), wire("x.stu."), 16, 300, {0x03, 'a', 'b', 'c'});
    expect_record(record_at(*table, 1), wire("y.stu."), 99, 300, {0xc0, 0x0c, 0x00});
    expect_record(record_at(*table, 2), wire("z.stu."), 0, 300, {0xff});
    EXPECT_EQ(err, "") << "without -t nothing is shown";
}

// Owner names are copied byte for byte, case included.
TEST_F(RecordTableTest, OwnerCaseKept)
{
    auto table = parse(record(wire("HoSt.Stu."), 1, 1, {1, 2, 3, 4}));
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 1u);
    EXPECT_EQ(copy_bytes(record_at(*table, 0).name), wire("HoSt.Stu."));
}

// Tables of 10, 11, 20, 21 and 41 records keep file order. Their room is
// taken once, before the first record, for as many records as the image
// could hold (each takes 9 bytes or more), and is never outgrown; it holds
// one 8-byte entry a record.
class RecordCountTest : public RecordTableTest, public testing::WithParamInterface<int> {};

TEST_P(RecordCountTest, KeepsEveryRecordInOrder)
{
    const int n = GetParam();
    bytes image;
    for (int i = 0; i < n; ++i) {
        bytes r = record(wire("r" + std::to_string(i) + ".stu."), 1, static_cast<std::uint32_t>(1000 + i),
                         {10, 0, 0, static_cast<std::uint8_t>(i)});
        image.insert(image.end(), r.begin(), r.end());
    }
    auto table = parse(image);
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        expect_record(record_at(*table, static_cast<std::size_t>(i)), wire("r" + std::to_string(i) + ".stu."), 1,
                      static_cast<std::uint32_t>(1000 + i), {10, 0, 0, static_cast<std::uint8_t>(i)});
    }
    EXPECT_EQ(table->entries.capacity(), image.size() / 9) << "room for an image of " << image.size() << " bytes";
    EXPECT_EQ(sizeof(record_entry), 8u);
    EXPECT_EQ(table->image, image) << "the table keeps the image, whose bytes its records are read from";
}

INSTANTIATE_TEST_SUITE_P(Counts, RecordCountTest, testing::Values(10, 11, 20, 21, 41));

// --- malformed images ------------------------------------------------------

struct malformed_case {
    const char* label;
    bytes image;
    std::size_t offset; // where the bad record begins
};

std::ostream& operator<<(std::ostream& os, const malformed_case& c) { return os << c.label; }

class MalformedImageTest : public RecordTableTest, public testing::WithParamInterface<malformed_case> {};

// The whole load is refused, with one line that begins "ERROR: " and names
// the byte offset of the bad record.
TEST_P(MalformedImageTest, RefusedWithOneErrorLine)
{
    const malformed_case& c = GetParam();
    auto table = parse(c.image);
    EXPECT_FALSE(table.has_value()) << "a malformed image gives no table, not even a partial one";
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line: " << err;
    const std::regex at_offset("at byte " + std::to_string(c.offset) + "([^0-9]|$)");
    EXPECT_TRUE(std::regex_search(err, at_offset)) << "offset " << c.offset << " not named in: " << err;
}

// A record that is bad because of its rdata layout alone, behind one good
// record (so at byte 17).
malformed_case bad_rdata(const char* label, std::uint16_t type, const bytes& rdata)
{
    return {label, cat({STU_A, record(wire("bad.stu."), type, 300, rdata)}), 17};
}

const bytes AAAA16 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

bytes take(const bytes& b, std::size_t n) { return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// clang-format off
const malformed_case malformed_cases[] = {
    // The record runs past the end of the image.
    {"FirstRecordCutInRdata", take(STU_A, 16), 0},
    {"FirstRecordCutInFixedFields", take(STU_A, 9), 0},
    {"OwnerAloneAtEnd", cat({STU_A, wire("host.stu.")}), 17},
    {"FixedFieldsCut", cat({STU_A, wire("host.stu."), {0x01, 0x00, 0x2c, 0x01, 0x00}}), 17},
    {"RdataCut", cat({STU_A, wire("host.stu."), le16(1), le32(300), le16(4), {10, 0}}), 17},
    {"RdlengthFarPastEnd", cat({STU_A, wire("x.stu."), le16(16), le32(300), le16(0xffff), {1, 2, 3, 4}}), 17},
    {"UnknownTypeRdataCut", cat({STU_A, wire("x.stu."), le16(16), le32(300), le16(3), {'a', 'b'}}), 17},
    {"ThirdRecordCut", cat({STU_A, STU_A, take(STU_A, 12)}), 34},
    {"RootOwnerAloneAtEnd", cat({STU_A, {0x00}}), 17},

    // The owner name is not a well-formed name.
    {"OwnerWithoutZero", cat({STU_A, {0x03, 'a', 'b', 'c'}}), 17},
    {"OwnerLabelPastEnd", cat({STU_A, {0x05, 'a', 'b'}}), 17},
    {"OwnerZeroAtByte512", cat({STU_A, long_labels_name(7, 63), le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 17},
    {"OwnerZeroPast512", cat({STU_A, long_labels_name(9, 0), le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 17},
    {"OwnerLength64", cat({STU_A, {0x40}, bytes(64, 'a'), {0x00}, le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 17},
    {"OwnerLength128", cat({STU_A, {0x80, 'a', 0x00}, le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 17},
    {"OwnerPointer", cat({STU_A, {0x01, 'a', 0xc0, 0x00}, le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 17},
    {"OwnerLabelHoldsZero", cat({STU_A, {0x03, 'a', 0x00, 'b', 0x00}, le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 17},
    {"FirstOwnerBad", cat({{0x40, 0x00}, le16(1), le32(300), le16(4), {10, 0, 0, 1}}), 0},

    // A known type whose rdata does not fit its layout.
    bad_rdata("AThreeBytes", 1, {10, 0, 0}),
    bad_rdata("AFiveBytes", 1, {10, 0, 0, 1, 2}),
    bad_rdata("AEmpty", 1, {}),
    bad_rdata("AaaaFourBytes", 28, {10, 0, 0, 1}),
    bad_rdata("AaaaFifteenBytes", 28, take(AAAA16, 15)),
    bad_rdata("AaaaSeventeenBytes", 28, cat({AAAA16, {0}})),
    bad_rdata("NsEmpty", 2, {}),
    bad_rdata("NsNameWithoutZero", 2, {0x02, 'n', 's'}),
    bad_rdata("NsLabelPastRdata", 2, {0x05, 'n', 0x00}),
    bad_rdata("NsNameAndExtraByte", 2, cat({wire("ns.stu."), {0x00}})),
    bad_rdata("NsTwoNames", 2, cat({wire("ns.stu."), wire("ns2.stu.")})),
    bad_rdata("NsLength64", 2, cat({{0x40}, bytes(64, 'n'), {0x00}})),
    bad_rdata("CnamePointer", 5, {0x01, 'a', 0xc0, 0x0c}),
    bad_rdata("CnameLabelHoldsZero", 5, {0x03, 'a', 0x00, 'b', 0x00}),
    bad_rdata("PtrNameWithoutZero", 12, {0x04, 'h', 'o', 's', 't'}),
    bad_rdata("MxEmpty", 15, {}),
    bad_rdata("MxOneByte", 15, {0x0a}),
    bad_rdata("MxPreferenceOnly", 15, {0x0a, 0x00}),
    bad_rdata("MxNameWithoutZero", 15, {0x0a, 0x00, 0x04, 'h', 'o', 's', 't'}),
    bad_rdata("MxNameAndExtraByte", 15, cat({mx_rdata(10, "host.stu."), {0x00}})),
    bad_rdata("SoaNumbersOnly", 6, cat({le32(1), le32(3600), le32(600), le32(86400), le32(300)})),
    bad_rdata("SoaOneNumberShort", 6, take(soa_rdata("ns.stu.", "admin.stu.", 1, 3600, 600, 86400, 300), 38)),
    bad_rdata("SoaOneByteTooMany", 6, cat({soa_rdata("ns.stu.", "admin.stu.", 1, 3600, 600, 86400, 300), {0}})),
    bad_rdata("SoaMailboxMissing", 6, cat({wire("ns.stu."), le32(1), le32(3600), le32(600), le32(86400), le32(300)})),
    bad_rdata("SoaPrimaryWithoutZero", 6, {0x02, 'n', 's', 0x03, 's', 't', 'u'}),
    bad_rdata("SoaMailboxLength64", 6, cat({wire("ns.stu."), {0x40}, bytes(64, 'm'), {0x00}, bytes(20, 1)})),
    bad_rdata("SoaEmpty", 6, {}),
    // The bad record is named by where it begins, after records of every
    // shape: a root owner and an empty rdata.
    {"OffsetAfterRootAndEmptyRdata",
     cat({{0x00}, le16(16), le32(0), le16(0), STU_A, record(wire("bad.stu."), 1, 300, {1, 2})}), 9 + 17},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Images, MalformedImageTest, testing::ValuesIn(malformed_cases), label_name{});

// The layout check itself, on the rdata of the cases above and on good rdata.
struct layout_case {
    const char* label;
    std::uint16_t type;
    bytes rdata;
    bool fits;
};

std::ostream& operator<<(std::ostream& os, const layout_case& c) { return os << c.label; }

class RdataLayoutTest : public testing::TestWithParam<layout_case> {};

TEST_P(RdataLayoutTest, ChecksLayout)
{
    const layout_case& c = GetParam();
    bytes owned(c.rdata);
    std::string fault;
    EXPECT_EQ(valid_rdata_layout(c.type, owned, fault), c.fits);
    if (!c.fits) {
        EXPECT_FALSE(fault.empty()) << "the fault is given in words";
    }
    std::string again;
    EXPECT_EQ(valid_rdata_layout(c.type, owned, again), c.fits);
}

// clang-format off
const layout_case layout_cases[] = {
    {"AFourBytes", 1, {10, 0, 0, 1}, true},
    {"AThreeBytes", 1, {10, 0, 0}, false},
    {"AaaaSixteenBytes", 28, AAAA16, true},
    {"AaaaFourBytes", 28, {10, 0, 0, 1}, false},
    {"NsName", 2, wire("ns.stu."), true},
    {"NsRoot", 2, {0x00}, true},
    {"NsNameAndExtraByte", 2, cat({wire("ns.stu."), {0x00}}), false},
    {"NsEmpty", 2, {}, false},
    {"CnameName", 5, wire("host.stu."), true},
    {"CnamePointer", 5, {0xc0, 0x0c}, false},
    {"PtrName", 12, wire("host.stu."), true},
    {"PtrLabelHoldsZero", 12, {0x03, 'a', 0x00, 'b', 0x00}, false},
    {"MxPreferenceAndName", 15, mx_rdata(10, "host.stu."), true},
    {"MxPreferenceAndRoot", 15, {0x0a, 0x00, 0x00}, true},
    {"MxPreferenceOnly", 15, {0x0a, 0x00}, false},
    {"SoaTwoNamesAndNumbers", 6, soa_rdata("ns.stu.", "admin.stu.", 1, 3600, 600, 86400, 300), true},
    {"SoaRootNames", 6, soa_rdata(".", ".", 1, 2, 3, 4, 5), true},
    {"SoaNumbersOnly", 6, cat({le32(1), le32(3600), le32(600), le32(86400), le32(300)}), false},
    {"SoaOneByteTooMany", 6, cat({soa_rdata("ns.stu.", "admin.stu.", 1, 3600, 600, 86400, 300), {0}}), false},
    {"UnknownTypeEmpty", 16, {}, true},
    {"UnknownTypeAnything", 16, {0xc0, 0x0c, 0xff}, true},
    {"TypeZeroAnything", 0, {0x40}, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Layouts, RdataLayoutTest, testing::ValuesIn(layout_cases), label_name{});

// --- build_lookup_table: the file ------------------------------------------

class LookupTableFileTest : public RecordTableTest {
protected:
    void SetUp() override
    {
        RecordTableTest::SetUp();
        dir = std::filesystem::path(testing::TempDir()) /
              ("quorin-table-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(dir);
        RecordTableTest::TearDown();
    }

    narration settings{stderr};

    std::string write_file(const bytes& image)
    {
        std::filesystem::path path = dir / "mappings.bin";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        return path.string();
    }

    std::optional<record_table> load(const std::string& path)
    {
        std::optional<record_table> table;
        err = capture_stderr([&] { table = build_lookup_table(path.c_str(), settings); });
        return table;
    }

    std::filesystem::path dir;
};

const char* const OPENING_BANNER = "Building lookup table of stored records:\n\n===============\n";
const char* const CLOSING_BANNER = "===============\n\n";

TEST_F(LookupTableFileTest, MissingFile)
{
    const std::string path = (dir / "nowhere" / "mappings.bin").string();
    auto table = load(path);
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err, "ERROR: Could not load local configuration file " + path + "\n");
}

// The opening banner comes before the file is opened; the closing one only
// after a load.
TEST_F(LookupTableFileTest, MissingFileWithTableDump)
{
    settings.dump_table = true;
    const std::string path = (dir / "nowhere" / "mappings.bin").string();
    auto table = load(path);
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err, std::string(OPENING_BANNER) + "ERROR: Could not load local configuration file " + path + "\n");
}

// A folder opens but cannot be read as a file: no table, not an empty one.
TEST_F(LookupTableFileTest, FolderIsNoTable)
{
    auto table = load(dir.string());
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err, "ERROR: Failed to read the contents of the configuration file " + dir.string() + "\n");
}

// Entries hold 32-bit offsets: a file past 4294967295 bytes is refused by its
// size, in one line, before any of it is read. The file here is sparse.
TEST_F(LookupTableFileTest, FileTooLargeForOffsetsIsNoTable)
{
    const std::string path = write_file(STU_A);
    std::filesystem::resize_file(path, std::uintmax_t{1} << 32);
    settings.dump_table = true;
    auto table = load(path);
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err, std::string(OPENING_BANNER) + "ERROR: The configuration file " + path +
                       " is 4294967296 bytes, more than the 4294967295 that can be loaded\n");
}

TEST_F(LookupTableFileTest, LoadsFileQuietly)
{
    const bytes image = cat({STU_A, record(wire("stu."), 15, 300, mx_rdata(10, "host.stu."))});
    auto table = load(write_file(image));
    ASSERT_TRUE(table.has_value()) << err;
    ASSERT_EQ(table->entries.size(), 2u);
    expect_record(record_at(*table, 0), wire("stu."), 1, 300, {10, 0, 0, 1});
    expect_record(record_at(*table, 1), wire("stu."), 15, 300, mx_rdata(10, "host.stu."));
    EXPECT_EQ(err, "");
}

TEST_F(LookupTableFileTest, EmptyFileIsEmptyTable)
{
    auto table = load(write_file({}));
    ASSERT_TRUE(table.has_value()) << err;
    EXPECT_TRUE(table->entries.empty());
    EXPECT_EQ(err, "");
}

TEST_F(LookupTableFileTest, EmptyFileWithTableDump)
{
    settings.dump_table = true;
    auto table = load(write_file({}));
    ASSERT_TRUE(table.has_value()) << err;
    EXPECT_TRUE(table->entries.empty());
    EXPECT_EQ(err, std::string(OPENING_BANNER) + CLOSING_BANNER);
}

TEST_F(LookupTableFileTest, MalformedFileIsNoTable)
{
    auto table = load(write_file(cat({STU_A, record(wire("bad.stu."), 28, 300, {1, 2, 3, 4})})));
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line: " << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("at byte 17([^0-9]|$)"))) << err;
}

// With -t every record is shown as it loads, in file order, between the two
// banners; a record of a type without display shows an error line in its
// place and is loaded all the same.
TEST_F(LookupTableFileTest, TableDumpInFileOrder)
{
    const bytes aaaa = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    const bytes image = cat({
        record(wire("host.stu."), 1, 300, {10, 0, 0, 1}),
        record(wire("stu."), 2, 86400, wire("ns.stu.")),
        record(wire("www.stu."), 5, 300, wire("host.stu.")),
        record(wire("stu."), 6, 3600, soa_rdata("ns.stu.", "admin.stu.", 2024010101, 3600, 600, 86400, 300)),
        record(wire("1.0.0.10.in-addr.arpa."), 12, 300, wire("host.stu.")),
        record(wire("stu."), 15, 300, mx_rdata(10, "host.stu.")),
        record(wire("x.stu."), 16, 300, {0x03, 'a', 'b', 'c'}),
        record(wire("v6.stu."), 28, 300, aaaa),
        record({0x00}, 1, 0, {127, 0, 0, 1}),
    });
    settings.dump_table = true;
    auto table = load(write_file(image));
    ASSERT_TRUE(table.has_value()) << err;
    EXPECT_EQ(table->entries.size(), 9u);
    const std::string expected = std::string(OPENING_BANNER) +
                                 "host.stu.                      01 300   4   10.0.0.1\n" +
                                 table_line("stu.", "02 86400 8   ", "ns.stu.") +
                                 table_line("www.stu.", "05 300   10  ", "host.stu.") +
                                 table_line("stu.", "06 3600  39  ", "ns.stu. admin.stu. 2024010101 3600 600 86400 300") +
                                 table_line("1.0.0.10.in-addr.arpa.", "12 300   10  ", "host.stu.") +
                                 table_line("stu.", "15 300   12  ", "host.stu.") +
                                 "ERROR: Unsupported record type 16\n" +
                                 table_line("v6.stu.", "28 300   16  ", "2001:db8::1") +
                                 table_line(".", "01 0     4   ", "127.0.0.1") + CLOSING_BANNER;
    EXPECT_EQ(err, expected);
}

// A FIFO has no size to tell beforehand (fstat gives 0): it is read to its
// end, and its records load as those of a regular file do.
TEST_F(LookupTableFileTest, FifoIsReadToItsEnd)
{
    struct fifo_case {
        const char* label;
        bytes image;
        bool dump;
        std::size_t records;
    };
    bytes many;
    for (int i = 0; i < 40000; ++i) {
        const bytes r = record(wire("r" + std::to_string(i) + ".stu."), 1, 300, {10, 0, 0, 1});
        many.insert(many.end(), r.begin(), r.end());
    }
    const fifo_case cases[] = {
        {"one record", STU_A, false, 1},
        {"shown", cat({STU_A, record(wire("stu."), 15, 300, mx_rdata(10, "host.stu."))}), true, 2},
        {"empty", {}, true, 0},
        {"many pipe loads and more than the first room", many, false, 40000},
    };
    for (const fifo_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = (dir / "mappings.bin").string();
        std::filesystem::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        std::thread writer([&] {
            // Opening waits for the reader; closing ends its stream.
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.image.data()), static_cast<std::streamsize>(c.image.size()));
        });
        settings.dump_table = c.dump;
        auto table = load(path);
        writer.join();
        ASSERT_TRUE(table.has_value()) << err;
        EXPECT_EQ(table->entries.size(), c.records);
        EXPECT_EQ(table->image, c.image);
        if (c.dump) {
            EXPECT_EQ(err.rfind(OPENING_BANNER, 0), 0u) << err;
            EXPECT_TRUE(err.ends_with(CLOSING_BANNER)) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// A character device tells no size either (fstat gives 0, as for a FIFO):
// it is read to its end, not taken for an empty table. The device here is a
// pseudo-terminal in canonical mode whose special characters are all bytes
// that the image does not hold: the bytes written to its master come out of
// the terminal as they are, and its end-of-file character, at the start of
// a line, ends the stream.
TEST_F(LookupTableFileTest, CharacterDeviceIsReadToItsEnd)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    // The terminal stays open here, so that what it holds is kept until read.
    const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(held, &modes), 0);
    modes.c_iflag = 0;
    modes.c_oflag = 0;
    modes.c_lflag = ICANON;
    constexpr cc_t END_OF_FILE = 0xff;
    modes.c_cc[VEOF] = END_OF_FILE;
    modes.c_cc[VEOL] = 0xfe;
    modes.c_cc[VEOL2] = 0xfd;
    modes.c_cc[VERASE] = 0xfc;
    modes.c_cc[VKILL] = 0xfb;
    ASSERT_EQ(tcsetattr(held, TCSANOW, &modes), 0);

    const bytes image = cat({STU_A, record(wire("stu."), 15, 300, mx_rdata(10, "host.stu.")),
                             record(wire("v6.stu."), 28, 300, bytes(16, 0x20))});
    ASSERT_TRUE(std::ranges::none_of(image, [](std::uint8_t byte) { return byte >= 0xfb; }));
    // The first end-of-file character hands over the bytes before it, the
    // second, at the start of a line, is the end of the stream.
    const bytes written = cat({image, {END_OF_FILE, END_OF_FILE}});
    ASSERT_EQ(write(master, written.data(), written.size()), static_cast<ssize_t>(written.size()));

    const std::filesystem::path link = dir / "mappings.bin";
    std::filesystem::create_symlink(terminal, link);
    struct stat status {};
    ASSERT_EQ(stat(link.c_str(), &status), 0);
    ASSERT_TRUE(S_ISCHR(status.st_mode));
    ASSERT_EQ(status.st_size, 0);
    auto table = load(link.string());
    close(held);
    close(master);
    ASSERT_TRUE(table.has_value()) << err;
    EXPECT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->image, image);
    EXPECT_EQ(err, "");
}

// A FIFO that holds a malformed image is refused with the line a regular
// file gets.
TEST_F(LookupTableFileTest, MalformedFifoIsNoTable)
{
    const std::string path = (dir / "mappings.bin").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(STU_A.data()), 16);
    });
    auto table = load(path);
    writer.join();
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err, "ERROR: bad record at byte 0 of the mappings file: rdata of 4 bytes runs past the end of the file\n");
}

// A read request may give fewer bytes than asked: a pipe gives what it holds
// (64 KiB at most), Linux at most 2,147,479,552 bytes of any file. The image
// is read request after request until it is all there, and a file that ends
// first is no image.
TEST(ReadImage, ReadsShortCountsToTheEnd)
{
    struct read_case {
        std::size_t sent;
        bool whole;
    };
    const std::size_t wanted = 200000;
    for (const read_case c : {read_case{wanted, true}, read_case{wanted - 1, false}, read_case{0, false}}) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        bytes sent(c.sent);
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        std::thread writer([&] {
            // In pieces, each one a read of its own at most.
            for (std::size_t done = 0; done < sent.size();) {
                const std::size_t piece = std::min<std::size_t>(30000, sent.size() - done);
                const ssize_t wrote = write(ends[1], sent.data() + done, piece);
                ASSERT_GT(wrote, 0);
                done += static_cast<std::size_t>(wrote);
            }
            close(ends[1]);
        });
        bytes got(wanted);
        const bool whole = read_image(ends[0], got);
        // What a failed read left in the pipe, so that the writer ends.
        std::uint8_t rest[65536];
        while (read(ends[0], rest, sizeof rest) > 0) {
        }
        writer.join();
        close(ends[0]);
        EXPECT_EQ(whole, c.whole) << c.sent;
        if (c.whole) {
            EXPECT_TRUE(got == sent);
        }
    }
}

// A stream is read to its end, however many requests that takes and however
// often its room grows, and refused once it goes on past the limit.
TEST(ReadStream, ReadsToTheEndWithinTheLimit)
{
    struct stream_case {
        std::size_t sent;
        std::size_t limit;
        stream_read result;
    };
    // clang-format off
    const stream_case cases[] = {
        {0, 100, stream_read::whole},
        {100, 100, stream_read::whole},
        {101, 100, stream_read::too_long},
        {200000, 300000, stream_read::whole},
        {200000, 199999, stream_read::too_long},
        // Past the first room of a stream (1 MiB) and past a huge page.
        {2500000, 4000000, stream_read::whole},
        {2500000, 2500000, stream_read::whole},
        {2500001, 2500000, stream_read::too_long},
    };
    // clang-format on
    for (const stream_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sent) + " bytes, limit " + std::to_string(c.limit));
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        bytes sent(c.sent);
        for (std::size_t i = 0; i < sent.size(); ++i)
            sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        std::thread writer([&] {
            for (std::size_t done = 0; done < sent.size();) {
                const std::size_t piece = std::min<std::size_t>(30000, sent.size() - done);
                const ssize_t wrote = write(ends[1], sent.data() + done, piece);
                if (wrote <= 0)
                    break; // the reader gave up
                done += static_cast<std::size_t>(wrote);
            }
            close(ends[1]);
        });
        file_image image;
        const stream_read result = read_stream(ends[0], c.limit, image);
        close(ends[0]);
        writer.join();
        EXPECT_EQ(result, c.result);
        if (c.result == stream_read::whole) {
            EXPECT_EQ(image.size(), c.sent);
            EXPECT_TRUE(image == sent) << "the bytes are kept as the room grows";
        }
    }
}

TEST(ReadStream, FailedReadIsNoImage)
{
    file_image image;
    EXPECT_EQ(read_stream(-1, 100, image), stream_read::failed);
}

// The image owns its mapping alone: a move hands it over and leaves the
// source empty, and an empty image maps nothing.
TEST(FileImage, MovedNeverCopied)
{
    static_assert(!std::is_copy_constructible_v<file_image> && std::is_nothrow_move_constructible_v<file_image>);
    file_image empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_TRUE(empty == bytes{});

    file_image image;
    ASSERT_TRUE(image.map_room(STU_A.size()));
    std::copy(STU_A.begin(), STU_A.end(), image.writable_room().begin());
    image.set_size(STU_A.size());
    file_image moved = std::move(image);
    EXPECT_TRUE(moved == STU_A);
    EXPECT_EQ(image.size(), 0u);
    EXPECT_EQ(image.data(), nullptr);
    image = std::move(moved);
    EXPECT_TRUE(image == STU_A);
}

} // namespace
