// Cases that the mutation sample found untried, through dns-check's public
// functions: the rule list's "and N more" only past three queries; of
// reference replies that a reply shares as long a beginning with, the first;
// a name of 255 bytes, the most a name may have; a name reached through a
// chain of pointers; one byte after the last record in the singular; the
// rules a reply depends on where one SOA covers the name, and where a record
// left out would fill the room left in 512 bytes exactly; a name not held
// that takes the 255 bytes a name may have.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "battery.h"
#include "compare.h"
#include "grade.h"
#include "message_walk.h"
#include "reference.h"
#include "rules.h"
#include "test_support.h"
#include "rule_list.h"

namespace {

battery_query exercising(const std::string& label, std::size_t rule)
{
    battery_query query;
    query.id = label;
    query.label = label;
    query.rules = {rule};
    return query;
}

TEST(MutationSurvivors, RuleListCountsOnlyTheQueriesPastThree)
{
    battery_plan plan;
    for (const char* label : {"a.test. A", "b.test. A", "c.test. A"})
        plan.queries.push_back(exercising(label, 0));
    for (const char* label : {"d.test. A", "e.test. A", "f.test. A", "g.test. A"})
        plan.queries.push_back(exercising(label, 1));
    const std::vector<std::string> lines = list_rules(plan, 80);
    ASSERT_GE(lines.size(), 10u);
    // The first rule: its heading and its three queries, nothing counted.
    EXPECT_EQ(lines[1], "    a.test. A");
    EXPECT_EQ(lines[3], "    c.test. A");
    EXPECT_EQ(lines[4].rfind("    ", 0), std::string::npos) << lines[4];
    // The second: three named and one counted.
    EXPECT_EQ(lines[5], "    d.test. A");
    EXPECT_EQ(lines[7], "    f.test. A");
    EXPECT_EQ(lines[8], "    and 1 more");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    and 0 more"), 0);
}

TEST(MutationSurvivors, ReplyIsShownAgainstTheFirstOfEqualReferences)
{
    battery_query query;
    query.reference.replies = {{1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 9, 9}};
    // Two bytes in common with each: the first is the one shown.
    const std::vector<std::uint8_t> tie{1, 2, 7, 7};
    EXPECT_EQ(closest_reference(query, tie).data(), query.reference.replies[0].data());
    const std::vector<std::uint8_t> longer{1, 2, 3, 5, 0};
    EXPECT_EQ(closest_reference(query, longer).data(), query.reference.replies[1].data());
}

// Labels of these lengths, each filled with 'a', and the terminating zero.
std::vector<std::uint8_t> name_of(std::initializer_list<std::size_t> lengths)
{
    std::vector<std::uint8_t> name;
    for (std::size_t length : lengths) {
        name.push_back(static_cast<std::uint8_t>(length));
        name.insert(name.end(), length, 'a');
    }
    name.push_back(0);
    return name;
}

TEST(MutationSurvivors, NameOf255BytesReadsAndOf256DoesNot)
{
    const std::vector<std::uint8_t> longest = name_of({63, 63, 63, 61});
    ASSERT_EQ(longest.size(), 255u);
    std::string fault;
    const auto name = walk_name(longest, 0, fault);
    ASSERT_TRUE(name) << fault;
    EXPECT_EQ(name->expanded, longest);
    EXPECT_EQ(name->length, 255u);

    const std::vector<std::uint8_t> over = name_of({63, 63, 63, 62});
    EXPECT_FALSE(walk_name(over, 0, fault));
    EXPECT_EQ(fault, "a name longer than 255 bytes");
}

TEST(MutationSurvivors, NameThroughAChainOfPointersReads)
{
    // "a." at 0, then pointers at 3, 5, 7 and 9, each to the one before: the
    // name at 9 takes four jumps to reach its label.
    const std::vector<std::uint8_t> message{1, 'a', 0, 0xC0, 0x00, 0xC0, 0x03, 0xC0, 0x05, 0xC0, 0x07};
    std::string fault;
    const auto name = walk_name(message, 9, fault);
    ASSERT_TRUE(name) << fault;
    EXPECT_EQ(name->expanded, (std::vector<std::uint8_t>{1, 'a', 0}));
    EXPECT_EQ(name->length, 2u);
    EXPECT_EQ(name->pointer, 7u);
}

TEST(MutationSurvivors, OneByteAfterTheLastRecordIsSingular)
{
    const std::vector<std::uint8_t> expected{0x12, 0x34, 0x81, 0x80, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> got = expected;
    got.push_back(0);
    const auto found = compare_reply(got, expected);
    ASSERT_TRUE(found);
    EXPECT_EQ(describe_difference(*found), "length: got 13 bytes, expected 12 bytes (1 byte after the last record)");
    got.push_back(0);
    EXPECT_EQ(describe_difference(*compare_reply(got, expected)),
              "length: got 14 bytes, expected 12 bytes (2 bytes after the last record)");
}

std::set<std::string> rule_ids(const record_table& table, const std::vector<std::uint8_t>& datagram)
{
    const table_facts facts = gather_table_facts(table);
    std::set<std::string> ids;
    for (std::size_t rule : rules_depended_on(table, facts, datagram, build_reference(table, datagram)))
        ids.insert(contract_rules()[rule].id);
    return ids;
}

// One SOA, no root: a name it covers has one covering SOA, so neither "every
// covering SOA" nor "the first covering SOA" changes its reply.
TEST(MutationSurvivors, OneCoveringSoaIsNeitherEveryNorFirst)
{
    const record_table table = test_support::compile_table(
        "only.stu. 3600 SOA ns.only.stu. admin.only.stu. 1 7200 900 1209600 300\n"
        "ns.only.stu. 300 A 10.0.0.53\n",
        "one_soa.zone");
    const auto own = rule_ids(table, build_query(0x1000, test_support::wire("only.stu."), 6));
    EXPECT_EQ(own.count("soa-every"), 0u);
    const auto under = rule_ids(table, build_query(0x1000, test_support::wire("ns.only.stu."), 28));
    EXPECT_EQ(under.count("authority-soa"), 1u);
    EXPECT_EQ(under.count("authority-first"), 0u);
}

// wide.stu. CNAME: a short alias, then aliases of 61 bytes each; seven of
// them fit in 512 bytes with 32 to spare, the eighth does not, and the
// short alias's target, the additional record behind them, takes 32 bytes
// written whole: it would fit, so the reply depends on the rest being left
// out.
TEST(MutationSurvivors, RecordThatFillsTheRoomExactlyWouldFit)
{
    std::string text = "wide.stu. 300 CNAME tttttttttttt.stu.\ntttttttttttt.stu. 300 A 10.0.0.9\n";
    for (int i = 0; i < 8; ++i)
        text += "wide.stu. 300 CNAME " + std::string(46, static_cast<char>('a' + i)) + ".stu.\n";
    const record_table table = test_support::compile_table(text, "exact.zone");
    const auto datagram = build_query(0x1000, test_support::wire("wide.stu."), 5);
    const reference_reply reference = build_reference(table, datagram);
    ASSERT_EQ(reference.replies.size(), 1u);
    ASSERT_EQ(reference.replies[0].size(), 480u);
    const auto ids = rule_ids(table, datagram);
    EXPECT_EQ(ids.count("tc"), 1u);
    EXPECT_EQ(ids.count("tc-rest-left-out"), 1u);
}

// A first owner of 246 bytes leaves room for "not-held" in front of it,
// the longest name there is, 255 bytes.
TEST(MutationSurvivors, NameNotHeldMayTakeAll255Bytes)
{
    std::string owner;
    for (int i = 0; i < 3; ++i)
        owner += std::string(63, static_cast<char>('a' + i)) + ".";
    owner += std::string(52, 'd') + "."; // 246 bytes in binary format
    const record_table table = test_support::compile_table(owner + " 300 A 10.0.0.1\n", "long.zone");
    bool found = false;
    for (const battery_query& query : build_battery(table, 60))
        found = found || query.label == "not-held." + owner + " A (a name not held)";
    EXPECT_TRUE(found);
}

} // namespace
