// The rules of the contract a reference reply depends on: each read from
// the reply and the table (the sections, the flags, where a name points and
// what else it could point to); the battery's query for each rule that the
// table allows, and the list of what the table cannot exercise.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "battery.h"
#include "reference.h"
#include "rule_list.h"
#include "rules.h"
#include "test_support.h"

namespace {

using test_support::bytes;
using test_support::compile_table;
using test_support::wire;

// The sample's kinds of record: an alias, an SOA of stu. and of the root
// (which cover ns.stu. and admin.stu.), a reverse name, a name server, an
// IPv6 loopback address.
const char* const TABLE = "stu. 3600 SOA ns.stu. admin.stu. 1 7200 900 1209600 300\n"
                          "alias.stu. 300 CNAME host.stu.\n"
                          "host.stu. 300 A 10.0.0.1\n"
                          "host.stu. 300 A 10.0.0.2\n"
                          "host.stu. 300 AAAA 2001:db8::1\n"
                          "stu. 300 CNAME host.stu.\n"
                          "in-addr.arpa. 3600 SOA ns.stu. admin.stu. 1 7200 900 1209600 300\n"
                          ". 86400 SOA a.root-servers.net. nstld.verisign-grs.com. 1 1800 900 604800 86400\n"
                          "stu. 3600 NS ns.stu.\n"
                          "ns.stu. 3600 A 10.0.0.53\n"
                          "1.0.0.10.in-addr.arpa. 300 PTR host.stu.\n"
                          "localhost.stu. 300 AAAA ::1\n"
                          "first.stu. 300 CNAME second.stu.\n"
                          "second.stu. 300 CNAME third.stu.\n"
                          "third.stu. 300 A 10.0.0.3\n";

std::set<std::string> rule_ids(const record_table& table, const bytes& datagram)
{
    const table_facts facts = gather_table_facts(table);
    std::set<std::string> ids;
    for (std::size_t rule : rules_depended_on(table, facts, datagram, build_reference(table, datagram)))
        ids.insert(contract_rules()[rule].id);
    return ids;
}

struct depends_case {
    const char* label;
    bytes name;
    std::uint16_t type;
    std::uint16_t xid;
    std::vector<std::string> depends; // among the rules the reply depends on
    std::vector<std::string> not_on;  // and among those it does not
};

class DependsOn : public testing::TestWithParam<depends_case> {};

TEST_P(DependsOn, RulesReadFromTheReplyAndTheTable)
{
    const depends_case& c = GetParam();
    const record_table table = compile_table(TABLE, "rules.zone");
    const auto ids = rule_ids(table, build_query(c.xid, c.name, c.type));
    for (const std::string& id : c.depends)
        EXPECT_EQ(ids.count(id), 1u) << id;
    for (const std::string& id : c.not_on)
        EXPECT_EQ(ids.count(id), 0u) << id;
}

// stu.x. holds the bytes of stu. but does not end in its labels; x\003stu.
// holds them inside one label, at offset 14 of the question.
INSTANTIATE_TEST_SUITE_P(
    Queries, DependsOn,
    testing::Values(
        depends_case{"AliasFollowed", wire("alias.stu."), 1, 0x1000,
                     {"cname-following", "table-order", "compress-owner", "compress-suffix"},
                     {"one-step", "compress-lowest", "soa-covers"}},
        depends_case{"AliasFollowedOneStep", wire("first.stu."), 1, 0x1000, {"one-step"}, {"cname-following"}},
        depends_case{"AliasOfStu", wire("stu."), 5, 0x1000, {"cname-stu"}, {"cname-additional"}},
        depends_case{"AliasTargetAsAdditional", wire("alias.stu."), 5, 0x1000, {"cname-additional"}, {"cname-stu"}},
        depends_case{"PtrOfAnAlias", wire("alias.stu."), 12, 0x1000,
                     {"ptr-additional", "rcode-ptr", "authority-soa", "authority-first"}, {"soa-covers"}},
        depends_case{"SoaOfANameAround", wire("stu.x."), 6, 0x1000, {"soa-covers", "soa-every", "compress-root"},
                     {"compress-byte-search"}},
        depends_case{"SoaInsideALabel", bytes{5, 'x', 3, 's', 't', 'u', 0}, 6, 0x1000,
                     {"soa-covers", "compress-byte-search"}, {}},
        depends_case{"SoaOfItsOwnName", wire("stu."), 6, 0x1000, {"soa-every"}, {"soa-covers"}},
        depends_case{"MailboxNotIntoItsPrimary", wire("in-addr.arpa."), 6, 0x1000, {"compress-rdata-range"}, {}},
        depends_case{"AaaaOfAnAlias", wire("alias.stu."), 28, 0x1000, {"aaaa-cname", "authority-soa"},
                     {"cname-following"}},
        depends_case{"NameServerWithAnAddress", wire("stu."), 2, 0x1000, {"ns-nothing-more"}, {"mx-nothing-more"}},
        depends_case{"Ipv6Loopback", wire("localhost.stu."), 28, 0x1000, {"aa-not-ipv6-loopback"}, {"aa-loopback"}},
        depends_case{"HeldUnderOtherTypes", wire("host.stu."), 15, 0x1000, {"rcode-held-name"},
                     {"rcode-name-error"}},
        depends_case{"NotHeld", wire("nothere.stu."), 1, 0x1000, {"rcode-name-error"}, {"letter-case"}},
        depends_case{"OtherLetterCase", wire("HOST.stu."), 1, 0x1000, {"letter-case", "rcode-name-error"}, {}},
        depends_case{"Xid1", wire("host.stu."), 1, 1, {"xid-1"}, {"table-order", "compress-owner"}},
        // With the answer written whole, stu. stands in the question and in
        // the answer: the authority record's owner points to the lowest.
        depends_case{"Xid2", wire("stu."), 28, 2, {"xid-2", "compress-lowest"}, {"cname-following"}}),
    test_helpers::label_name{});

// The error reply depends on the checks of the datagram, none of these.
TEST(DependsOn, NothingForTheErrorReplyOrSilence)
{
    const record_table table = compile_table(TABLE, "rules.zone");
    bytes refused = build_query(0x1000, wire("host.stu."), 1);
    refused[2] = 0;
    EXPECT_TRUE(rule_ids(table, refused).empty());
    EXPECT_TRUE(rule_ids(table, bytes(11, 0)).empty());
}

// A reply past 512 bytes: TC, and the rest left out where a later record
// would fit written whole (a short additional record behind long answers).
TEST(DependsOn, RecordsLeftOut)
{
    std::string text = "wide.stu. 300 CNAME t.stu.\nt.stu. 300 A 10.0.0.9\n";
    for (int i = 0; i < 8; ++i)
        text += "wide.stu. 300 CNAME " + std::string(55, static_cast<char>('a' + i)) + ".stu.\n";
    const record_table table = compile_table(text, "wide.zone");
    const auto ids = rule_ids(table, build_query(0x1000, wire("wide.stu."), 5));
    EXPECT_EQ(ids.count("tc"), 1u);
    EXPECT_EQ(ids.count("tc-rest-left-out"), 1u);
}

std::vector<std::string> labels(const std::vector<battery_query>& battery)
{
    std::vector<std::string> out;
    for (const battery_query& q : battery)
        out.push_back(q.label);
    return out;
}

bool has(const std::vector<std::string>& all, const std::string& one)
{
    return std::find(all.begin(), all.end(), one) != all.end();
}

// Each rule the table allows has a query in the battery: those the owner
// names and the fixed cases leave get one of their own, between the two,
// named by the rule; the rest are the table's to lack.
TEST(RuleCases, EveryRuleTheTableAllows)
{
    const record_table table = compile_table(TABLE, "rules.zone");
    const battery_plan plan = plan_battery(table, 200);
    std::set<std::size_t> exercised;
    for (const battery_query& q : plan.queries)
        exercised.insert(q.rules.begin(), q.rules.end());
    std::set<std::string> beyond;
    for (std::size_t rule : plan.beyond_table)
        beyond.insert(contract_rules()[rule].id);
    EXPECT_EQ(beyond, (std::set<std::string>{"mx-nothing-more", "aa-loopback", "tc", "tc-rest-left-out"}));
    EXPECT_EQ(exercised.size() + plan.beyond_table.size(), contract_rules().size());
    const auto got = labels(plan.queries);
    for (const char* label : {"alias.stu. A (CNAME followed)", "stu.x. SOA (covered by a byte search)",
                              "x\\003stu. SOA (a plain byte search)", "alias.stu. PTR (CNAME as additional)"})
        EXPECT_TRUE(has(got, label)) << label;
    // Between the owner names and the fixed cases, which begin with a name
    // not held.
    EXPECT_EQ(got.front(), "stu. SOA");
    const auto rule_case = std::find(got.begin(), got.end(), "alias.stu. A (CNAME followed)");
    const auto fixed = std::find_if(got.begin(), got.end(), [](const std::string& l) {
        return l.find("(a name not held)") != std::string::npos;
    });
    EXPECT_LT(rule_case, fixed);
}

// A rule the owner names exercise gets no query of its own; a count too
// small for the rule cases leaves them out, and the list says why.
TEST(RuleCases, ListSaysWhatIsLeft)
{
    const record_table table = compile_table(TABLE, "rules.zone");
    const auto lines = list_rules(plan_battery(table, 200), 200);
    EXPECT_TRUE(has(lines, "cname-following: A without A records: the CNAME records of the name, then the A "
                           "records of the first one's target"));
    EXPECT_TRUE(has(lines, "    alias.stu. A (CNAME followed)"));
    EXPECT_TRUE(has(lines, "    not exercised: this table cannot, it needs an answer of more than 512 bytes"));
    const std::size_t all = contract_rules().size();
    EXPECT_EQ(lines.back(), std::to_string(all) + " rules: " + std::to_string(all - 4) +
                                " exercised, 4 this table cannot exercise (mx-nothing-more, aa-loopback, tc, "
                                "tc-rest-left-out)");

    const auto few = list_rules(plan_battery(table, 2), 2);
    EXPECT_TRUE(has(few, "    not exercised: a battery of more than 2 queries has a query for it (-n)"));
    EXPECT_NE(few.back().find("left out by -n 2 ("), std::string::npos) << few.back();
}

} // namespace
