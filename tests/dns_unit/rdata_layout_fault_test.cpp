// The layout check's words, whole: each stored rdata that does not fit its
// type gives one fault, and the loader's one error line carries it as it is.
// A count or a field name gone wrong in the text fails here, where a match
// of a part of the line would let it pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rdata_layout.h"
#include "record_table.h"
#include "record_types.h"
#include "test_support.h"

namespace {

using namespace test_support;

struct fault_case {
    const char* label;
    std::uint16_t type;
    bytes rdata;        // stored layout: MX preference and SOA numbers little-endian
    std::string fault;  // "" where the rdata fits
};

std::ostream& operator<<(std::ostream& os, const fault_case& c) { return os << c.label; }

// "." and "." then `after` bytes: an SOA whose fixed part is `after` long.
bytes root_soa(std::size_t after) { return cat({{0x00, 0x00}, bytes(after, 0x01)}); }

// A name of `length` bytes in binary form: labels of 63 bytes, the last one
// shorter, then the zero byte.
bytes name_of_length(std::size_t length)
{
    bytes name;
    std::size_t left = length - 1; // the zero byte
    while (left > 0) {
        const std::size_t label = std::min<std::size_t>(left - 1, 63);
        name.push_back(static_cast<std::uint8_t>(label));
        name.insert(name.end(), label, 'a');
        left -= label + 1;
    }
    name.push_back(0x00);
    return name;
}

const bytes AAAA16 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

// clang-format off
const fault_case fault_cases[] = {
    {"AThreeBytes", 1, {10, 0, 0}, "rdata is 3 bytes, not 4"},
    {"AFiveBytes", 1, {10, 0, 0, 1, 2}, "rdata is 5 bytes, not 4"},
    {"AEmpty", 1, {}, "rdata is 0 bytes, not 4"},
    {"AFourBytes", 1, {10, 0, 0, 1}, ""},
    {"AaaaFifteenBytes", 28, bytes(AAAA16.begin(), AAAA16.end() - 1), "rdata is 15 bytes, not 16"},
    {"AaaaSeventeenBytes", 28, cat({AAAA16, {0}}), "rdata is 17 bytes, not 16"},
    {"AaaaSixteenBytes", 28, AAAA16, ""},
    {"NsEmpty", 2, {}, "rdata name: name has no terminating zero byte"},
    {"NsNameAndExtraByte", 2, cat({wire("ns.stu."), {0x00}}), "1 bytes follow the rdata name"},
    {"NsTwoNames", 2, cat({wire("ns.stu."), wire("ns2.stu.")}), "9 bytes follow the rdata name"},
    {"NsLength64", 2, cat({{0x40}, bytes(64, 'n'), {0x00}}), "rdata name: label length byte 64 is 64 or more"},
    {"NsLength63", 2, cat({{0x3f}, bytes(63, 'n'), {0x00}}), ""},
    {"CnamePointer", 5, {0xc0, 0x0c}, "rdata name: label length byte 192 is 64 or more"},
    {"CnameLabelHoldsZero", 5, {0x03, 'a', 0x00, 'b', 0x00}, "rdata name: label holds a zero byte"},
    {"PtrNameWithoutZero", 12, {0x04, 'h', 'o', 's', 't'}, "rdata name: name has no terminating zero byte"},
    {"PtrLabelPastRdata", 12, {0x05, 'n', 0x00}, "rdata name: name has no terminating zero byte"},
    {"PtrName255Bytes", 12, name_of_length(255), ""},
    {"PtrName256Bytes", 12, name_of_length(256), "rdata name: name over 255 bytes in binary form"},
    {"MxEmpty", 15, {}, "rdata is too short for a preference"},
    {"MxOneByte", 15, {0x0a}, "rdata is too short for a preference"},
    {"MxPreferenceOnly", 15, {0x0a, 0x00}, "rdata name: name has no terminating zero byte"},
    {"MxNameAndOneByte", 15, {0x0a, 0x00, 0x01, 'm', 0x00, 0xff}, "1 bytes follow the rdata name"},
    {"MxRootAndTwoBytes", 15, {0x0a, 0x00, 0x00, 0x00, 0x00}, "2 bytes follow the rdata name"},
    {"MxPreferenceAndName", 15, {0x0a, 0x00, 0x01, 'm', 0x00}, ""},
    {"SoaEmpty", 6, {}, "primary name: name has no terminating zero byte"},
    {"SoaPrimaryOnly", 6, {0x00}, "mailbox name: name has no terminating zero byte"},
    {"SoaNumbersOnly", 6, bytes{0x01, 0x00, 0x00, 0x00, 0x10, 0x0e, 0x00, 0x00},
     "primary name: label holds a zero byte"},
    {"SoaNoNumbers", 6, root_soa(0), "0 bytes follow the two names, not 20"},
    {"SoaNineteenAfterTheNames", 6, root_soa(19), "19 bytes follow the two names, not 20"},
    {"SoaTwentyOneAfterTheNames", 6, root_soa(21), "21 bytes follow the two names, not 20"},
    {"SoaTwentyAfterTheNames", 6, root_soa(20), ""},
    {"SoaNamedAndTwentyOne", 6, cat({wire("ns.stu."), wire("admin.stu."), bytes(21, 0x02)}),
     "21 bytes follow the two names, not 20"},
    {"UnknownTypeAnything", 16, {0xc0, 0x0c, 0xff}, ""},
};
// clang-format on

class RdataLayoutFault : public testing::TestWithParam<fault_case> {};

// The fault in words, whole, from both entry points; where the rdata fits,
// the fields it is cut into cover it in order.
TEST_P(RdataLayoutFault, IsNamedWhole)
{
    const fault_case& c = GetParam();
    const bytes owned(c.rdata);
    std::string fault;
    EXPECT_EQ(valid_rdata_layout(c.type, owned, fault), c.fault.empty());
    EXPECT_EQ(fault, c.fault);
    const record_type* type = find_record_type(c.type);
    if (!type)
        return;
    rdata_parts parts;
    std::string split_fault;
    ASSERT_EQ(split_rdata(*type, owned, &parts, split_fault), c.fault.empty());
    EXPECT_EQ(split_fault, c.fault);
    if (!c.fault.empty())
        return;
    ASSERT_EQ(parts.count, type->fields.size());
    bytes joined;
    for (std::size_t i = 0; i < parts.count; ++i) {
        const field_kind kind = type->fields[i].kind;
        if (kind != field_kind::name) {
            EXPECT_EQ(parts.fields[i].size(), field_length(kind)) << "field " << i;
        }
        joined.insert(joined.end(), parts.fields[i].begin(), parts.fields[i].end());
    }
    EXPECT_EQ(joined, c.rdata) << "the fields cover the rdata in order";
}

// The loader's one line for the same rdata behind a good A record: the
// offset, the type and the fault as above, nothing added.
TEST_P(RdataLayoutFault, IsTheLoadersWholeLine)
{
    const fault_case& c = GetParam();
    const bytes good_a = cat({wire("stu."), le16(1), le32(300), le16(4), {10, 0, 0, 1}});
    const bytes image = cat({good_a, wire("bad.stu."), le16(c.type), le32(300),
                             le16(static_cast<std::uint16_t>(c.rdata.size())), c.rdata});
    std::optional<record_table> table;
    std::string fault;
    const std::string err = capture_stderr([&] { table = parse_mappings(image, fault, narration{stderr}); });
    if (c.fault.empty()) {
        EXPECT_TRUE(table.has_value()) << err;
        EXPECT_EQ(err, "");
        return;
    }
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(err, "ERROR: bad record at byte 17 of the mappings file: " + std::string(qtype(c.type)) +
                       " record: " + c.fault + "\n");
}

// The reason is written only on a refusal: a caller's words from before
// (a check that gathers its faults, say) stay as they were where the rdata
// fits, and are replaced by the fault where it does not.
TEST_P(RdataLayoutFault, WritesTheFaultOnlyOnARefusal)
{
    const fault_case& c = GetParam();
    const std::string before = "words from before";
    const std::string expected = c.fault.empty() ? before : c.fault;
    std::string fault = before;
    valid_rdata_layout(c.type, c.rdata, fault);
    EXPECT_EQ(fault, expected);
    if (const record_type* type = find_record_type(c.type)) {
        std::string split_fault = before;
        split_rdata(*type, c.rdata, nullptr, split_fault);
        EXPECT_EQ(split_fault, expected);
    }
    const bytes image = cat({wire("bad.stu."), le16(c.type), le32(300),
                             le16(static_cast<std::uint16_t>(c.rdata.size())), c.rdata});
    std::string load_fault = before;
    parse_mappings(image, load_fault);
    EXPECT_EQ(load_fault, c.fault.empty() ? before : "record at byte 0: " + std::string(qtype(c.type)) +
                                                         " record: " + c.fault);
}

INSTANTIATE_TEST_SUITE_P(Layouts, RdataLayoutFault, testing::ValuesIn(fault_cases), label_name{});

// A loader that narrates tells its refusal on the stream it is handed, in
// its one line, and gives the caller the same fault in words too.
TEST(RdataLayoutFaultNarrated, GivesTheFaultAndTellsTheLine)
{
    const bytes image = cat({wire("bad.stu."), le16(1), le32(300), le16(3), {10, 0, 0}});
    std::string fault;
    std::optional<record_table> table;
    const std::string err = capture_stderr([&] { table = parse_mappings(image, fault, narration{stderr}); });
    EXPECT_FALSE(table.has_value());
    EXPECT_EQ(fault, "record at byte 0: A record: rdata is 3 bytes, not 4");
    EXPECT_EQ(err, "ERROR: bad record at byte 0 of the mappings file: A record: rdata is 3 bytes, not 4\n");
}

} // namespace
