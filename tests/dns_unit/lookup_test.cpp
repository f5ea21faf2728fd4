// Record lookup: which stored records land in the answer, additional and
// authority lists, and whether the queried name exists.
//
// The tables come from readable record text in tests/fixtures, compiled with
// the mappings tool's own compiler. Expected records are given by their line
// position in the table (1 = first record), and a result must refer to the
// records of the table itself, never to copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain.h"
#include "lookup.h"
#include "record_table.h"
#include "test_support.h"

namespace {

using namespace test_support;

// 1-based positions of the referenced records in `table`; 0 marks a
// reference to something that is not an entry of the table.
std::vector<int> positions(const record_table& table, const record_list& list)
{
    std::vector<int> out;
    for (const record_entry* record : list) {
        int found = 0;
        for (std::size_t i = 0; i < table.entries.size(); ++i)
            if (record == &table.entries[i])
                found = static_cast<int>(i) + 1;
        out.push_back(found);
    }
    return out;
}

lookup_result lookup_text(const record_table& table, const std::string& name, std::int32_t type)
{
    const std::vector<std::uint8_t> binary = convert_domain(name);
    return lookup(table, terminated_name(binary), type, 1);
}

struct lookup_case {
    const char* label; // test name suffix
    const char* name;  // queried name, dotted text
    std::int32_t type;
    std::vector<int> answers;
    std::vector<int> additional;
    std::vector<int> authority;
    int name_found;
};

void PrintTo(const lookup_case& c, std::ostream* os)
{
    *os << c.name << " type " << c.type;
}

// A top-level lookup on the table compiled from one file of tests/fixtures,
// which must hold `size` records; every test compiles its own.
class ZoneLookup : public testing::Test, public testing::WithParamInterface<lookup_case> {
protected:
    ZoneLookup(const char* file_name, std::size_t size) : file_name_(file_name), size_(size) {}

    void SetUp() override
    {
        table_ = load_fixture(file_name_);
        ASSERT_EQ(table_.entries.size(), size_);
    }

    // The records of each section, by position, and name_found, as the case
    // expects them.
    void expect_lookup(const lookup_case& c) const
    {
        const lookup_result result = lookup_text(table_, c.name, c.type);
        EXPECT_EQ(positions(table_, result.answers), c.answers) << "answers";
        EXPECT_EQ(positions(table_, result.additional), c.additional) << "additional";
        EXPECT_EQ(positions(table_, result.authority), c.authority) << "authority";
        EXPECT_EQ(result.name_found, c.name_found) << "name_found";
        EXPECT_EQ(result.records, &table_) << "the result names the table its references point into";
    }

    record_table table_;

private:
    const char* file_name_;
    std::size_t size_;
};

// ---------------------------------------------------------------------------
// The rule table of the lookup, on tests/fixtures/lookup_edge.zone:
//   1 stu. SOA            2 alias.stu. CNAME host.stu.   3 host.stu. A 10.0.0.1
//   4 host.stu. A 10.0.0.2   5 stu. CNAME host.stu.      6 r.stu. PTR host.stu.
//   7 mail.stu. MX 10 host.stu.                          8 other. SOA
// ---------------------------------------------------------------------------
class LookupEdge : public ZoneLookup {
protected:
    LookupEdge() : ZoneLookup("lookup_edge.zone", 8) {}
};

TEST_P(LookupEdge, SelectsRecordsPerSection)
{
    expect_lookup(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    RuleTable, LookupEdge,
    ::testing::Values(
        // Exact name and type; A answered directly has no second stage.
        lookup_case{"A_direct", "host.stu.", TYPE_A, {3, 4}, {}, {}, 1},
        // An unanswered A query follows the alias one step.
        lookup_case{"A_via_alias", "alias.stu.", TYPE_A, {2, 3, 4}, {}, {}, 1},
        // A name that has records, but neither A nor CNAME.
        lookup_case{"A_name_without_alias", "r.stu.", TYPE_A, {}, {}, {}, 1},
        lookup_case{"A_absent", "nothing.stu.", TYPE_A, {}, {}, {}, 0},
        // Names are compared byte for byte, case included.
        lookup_case{"A_case_sensitive", "Stu.", TYPE_A, {}, {}, {}, 0},
        lookup_case{"A_case_sensitive_upper", "HOST.stu.", TYPE_A, {}, {}, {}, 0},
        // CNAME: the target's A records go to additional...
        lookup_case{"CNAME_alias", "alias.stu.", TYPE_CNAME, {2}, {3, 4}, {}, 1},
        // ...except for the single-label name stu., where they join the answers.
        lookup_case{"CNAME_stu", "stu.", TYPE_CNAME, {5, 3, 4}, {}, {}, 1},
        // A CNAME query without an answer has no second stage.
        lookup_case{"CNAME_unanswered", "host.stu.", TYPE_CNAME, {}, {}, {}, 1},
        // AAAA without answer: the CNAMEs (targets not followed), the covering SOA.
        lookup_case{"AAAA_alias", "alias.stu.", TYPE_AAAA, {2}, {}, {1}, 1},
        lookup_case{"AAAA_absent_name", "nothing.stu.", TYPE_AAAA, {}, {}, {1}, 0},
        lookup_case{"AAAA_name_with_A_only", "host.stu.", TYPE_AAAA, {}, {}, {1}, 1},
        // No SOA covers x.org.: no authority at all.
        lookup_case{"AAAA_uncovered", "x.org.", TYPE_AAAA, {}, {}, {}, 0},
        // PTR: always CNAMEs as additional, covering SOA, and name_found 1.
        lookup_case{"PTR_present", "r.stu.", TYPE_PTR, {6}, {}, {1}, 1},
        lookup_case{"PTR_name_without_ptr", "host.stu.", TYPE_PTR, {}, {}, {1}, 1},
        lookup_case{"PTR_alias", "alias.stu.", TYPE_PTR, {}, {2}, {1}, 1},
        lookup_case{"PTR_uncovered_absent", "x.org.", TYPE_PTR, {}, {}, {}, 1},
        lookup_case{"PTR_covered_by_other", "q.other.", TYPE_PTR, {}, {}, {8}, 1},
        // SOA by containment of the owner's bytes anywhere in the queried name.
        lookup_case{"SOA_below_zone", "x.stu.", TYPE_SOA, {1}, {}, {}, 0},
        lookup_case{"SOA_not_anchored_at_end", "stu.x.", TYPE_SOA, {1}, {}, {}, 0},
        lookup_case{"SOA_zone_itself", "stu.", TYPE_SOA, {1}, {}, {}, 1},
        lookup_case{"SOA_other_zone", "ns.other.", TYPE_SOA, {8}, {}, {}, 0},
        // Containment is a byte search, not aligned to labels: the label
        // "q\3stu" holds the bytes 03 73 74 75 of stu.'s owner name.
        lookup_case{"SOA_not_label_aligned", "q\x03stu.y.", TYPE_SOA, {1}, {}, {}, 0},
        // The bytes of "stu" alone are not the owner 03 73 74 75.
        lookup_case{"SOA_label_length_counts", "xstu.", TYPE_SOA, {}, {}, {}, 0},
        lookup_case{"SOA_uncovered", "x.org.", TYPE_SOA, {}, {}, {}, 0},
        // The root name contains no owner's bytes.
        lookup_case{"SOA_root", ".", TYPE_SOA, {}, {}, {}, 0},
        // Records 1 and 5 bear the name stu.; there is no NS record.
        lookup_case{"NS_name_present", "stu.", TYPE_NS, {}, {}, {}, 1},
        // MX: the exchange's addresses are not added.
        lookup_case{"MX_only", "mail.stu.", TYPE_MX, {7}, {}, {}, 1}),
    label_name{});

// ---------------------------------------------------------------------------
// An SOA owned by the root, first in tests/fixtures/answers_root_soa.zone:
//   1 . SOA   2 stu. SOA   3 host.stu. A   4 r.stu. PTR host.stu.
// ---------------------------------------------------------------------------
class LookupRootSoa : public ZoneLookup {
protected:
    LookupRootSoa() : ZoneLookup("answers_root_soa.zone", 4) {}

    void SetUp() override
    {
        ZoneLookup::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(copy_bytes(record_at(table_, 0).name), bytes{0}) << "record 1 must be owned by the root";
    }
};

TEST_P(LookupRootSoa, RootSoaCoversEveryName)
{
    expect_lookup(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    RootFirst, LookupRootSoa,
    ::testing::Values(
        lookup_case{"SOA_unrelated_name", "x.org.", TYPE_SOA, {1}, {}, {}, 0},
        // Both cover x.stu.; answers keep table order.
        lookup_case{"SOA_both_cover", "x.stu.", TYPE_SOA, {1, 2}, {}, {}, 0},
        // The root itself: the empty byte string occurs in the empty name.
        lookup_case{"SOA_root_query", ".", TYPE_SOA, {1}, {}, {}, 1},
        // Only the first covering SOA is authority, the root's, not stu.'s.
        lookup_case{"PTR_present", "r.stu.", TYPE_PTR, {4}, {}, {1}, 1},
        lookup_case{"PTR_unrelated", "4.3.2.1.in-addr.arpa.", TYPE_PTR, {}, {}, {1}, 1},
        lookup_case{"AAAA_unanswered", "host.stu.", TYPE_AAAA, {}, {}, {1}, 1},
        lookup_case{"AAAA_unrelated", "x.org.", TYPE_AAAA, {}, {}, {1}, 0},
        // Answered queries have no authority, root SOA or not.
        lookup_case{"A_answered", "host.stu.", TYPE_A, {3}, {}, {}, 1}),
    label_name{});

// ---------------------------------------------------------------------------
// Lists beyond their first room, tests/fixtures/answers_lists.zone:
//   1,2 many A   3 filler A   4,5,6,7 many A
//   8 web CNAME t1   9 t1 A   10 web CNAME t2   11 t1 A   12 t2 A   13 t1 A
//   14 web CNAME t3   15 t1 A   16 t3 A   17 hop CNAME web.stu.
// ---------------------------------------------------------------------------
class LookupLists : public ZoneLookup {
protected:
    LookupLists() : ZoneLookup("answers_lists.zone", 17) {}
};

TEST_P(LookupLists, ListsGrowAndKeepTableOrder)
{
    expect_lookup(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Growth, LookupLists,
    ::testing::Values(
        // Six answers in one pass: the list grows past its first five.
        lookup_case{"six_A_records", "many.stu.", TYPE_A, {1, 2, 4, 5, 6, 7}, {}, {}, 1},
        // Three CNAMEs, then the four A records of the first one's target
        // only: seven answers, grown while merging.
        lookup_case{"A_via_three_aliases", "web.stu.", TYPE_A, {8, 10, 14, 9, 11, 13, 15}, {}, {}, 1},
        // A CNAME query gives every CNAME; the first target's A records go to
        // additional.
        lookup_case{"CNAME_three_aliases", "web.stu.", TYPE_CNAME, {8, 10, 14}, {9, 11, 13, 15}, {}, 1},
        // One step only: web.stu. is itself an alias and is not followed.
        lookup_case{"alias_of_alias", "hop.stu.", TYPE_A, {17}, {}, {}, 1},
        lookup_case{"CNAME_alias_of_alias", "hop.stu.", TYPE_CNAME, {17}, {}, {}, 1},
        // AAAA: every CNAME of the name, no target followed, no SOA in the table.
        lookup_case{"AAAA_three_aliases", "web.stu.", TYPE_AAAA, {8, 10, 14}, {}, {}, 1},
        // PTR: every CNAME of the name as additional.
        lookup_case{"PTR_three_aliases", "web.stu.", TYPE_PTR, {}, {8, 10, 14}, {}, 1}),
    label_name{});

// ---------------------------------------------------------------------------
// Properties that hold whatever the query.
// ---------------------------------------------------------------------------
class LookupGeneral : public testing::Test {};

TEST_F(LookupGeneral, EmptyTableFindsNothing)
{
    const record_table empty;
    for (std::int32_t type : {TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA, TYPE_MX, TYPE_AAAA}) {
        const lookup_result result = lookup_text(empty, "host.stu.", type);
        EXPECT_TRUE(result.answers.empty()) << "type " << type;
        EXPECT_TRUE(result.additional.empty()) << "type " << type;
        EXPECT_TRUE(result.authority.empty()) << "type " << type;
        EXPECT_EQ(result.name_found, 0) << "type " << type;
    }
    // A top-level PTR query claims the name even in an empty table.
    const lookup_result ptr = lookup_text(empty, "host.stu.", TYPE_PTR);
    EXPECT_TRUE(ptr.answers.empty());
    EXPECT_EQ(ptr.name_found, 1);
}

// An inner call (top_level 0) is a first pass only: no alias following, no
// SOA authority, and a PTR query's name_found comes from the table alone.
TEST_F(LookupGeneral, InnerCallIsFirstPassOnly)
{
    const record_table table = load_fixture("lookup_edge.zone");
    ASSERT_EQ(table.entries.size(), 8u);
    struct inner_case {
        const char* name;
        std::int32_t type;
        std::vector<int> answers;
        int name_found;
    };
    const inner_case cases[] = {
        {"alias.stu.", TYPE_A, {}, 1},         // no alias following
        {"alias.stu.", TYPE_CNAME, {2}, 1},    // no target added
        {"nothing.stu.", TYPE_AAAA, {}, 0},    // no SOA authority
        {"nothing.stu.", TYPE_PTR, {}, 0},     // name_found from the table only
        {"x.stu.", TYPE_SOA, {1}, 0},          // containment holds in every pass
    };
    for (const inner_case& c : cases) {
        const std::vector<std::uint8_t> binary = convert_domain(c.name);
        const lookup_result result = lookup(table, terminated_name(binary), c.type, 0);
        EXPECT_EQ(positions(table, result.answers), c.answers) << c.name << " type " << c.type;
        EXPECT_TRUE(result.additional.empty()) << c.name << " type " << c.type;
        EXPECT_TRUE(result.authority.empty()) << c.name << " type " << c.type;
        EXPECT_EQ(result.name_found, c.name_found) << c.name << " type " << c.type;
    }
}

// The lookup only reads the table: after every kind of query the records are
// as they were loaded.
TEST_F(LookupGeneral, LeavesTableUnchanged)
{
    const record_table table = load_fixture("lookup_edge.zone");
    // The table's image is its own and is not copied; its bytes are.
    const struct {
        bytes image;
        std::vector<record_entry> entries;
    } before{copy_bytes(table.image), {table.entries.begin(), table.entries.end()}};
    for (std::int32_t type : {TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA, TYPE_PTR, TYPE_MX, TYPE_AAAA})
        for (const char* name : {"alias.stu.", "stu.", "r.stu.", "nothing.stu."})
            (void)lookup_text(table, name, type);
    EXPECT_EQ(table.image, before.image);
    ASSERT_EQ(table.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        EXPECT_EQ(table.entries[i].offset, before.entries[i].offset) << "record " << i + 1;
        EXPECT_EQ(table.entries[i].name_length, before.entries[i].name_length) << "record " << i + 1;
        EXPECT_EQ(table.entries[i].type, before.entries[i].type) << "record " << i + 1;
    }
}

} // namespace
