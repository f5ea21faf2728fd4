// The battery drawn from a table: the same on every run, owner names first
// (first, last, evenly between) with each held type and one not held, the
// fixed cases behind them in their order, a small count still spent on the
// table, and the reference reply of each case.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "battery.h"
#include "test_support.h"

namespace {

using test_support::compile_table;

// Ten owners of one type each, the sixth an MX, the last a loopback address.
const char* const TEN_OWNERS = "n0.test. 300 A 10.0.0.1\n"
                               "n1.test. 300 A 10.0.0.2\n"
                               "n2.test. 300 A 10.0.0.3\n"
                               "n3.test. 300 A 10.0.0.4\n"
                               "n4.test. 300 A 10.0.0.5\n"
                               "n5.test. 300 MX 10 n0.test.\n"
                               "n6.test. 300 A 10.0.0.7\n"
                               "n7.test. 300 A 10.0.0.8\n"
                               "n8.test. 300 A 10.0.0.9\n"
                               "n9.test. 300 A 127.0.0.9\n";

std::vector<std::string> labels(const std::vector<battery_query>& battery)
{
    std::vector<std::string> out;
    for (const battery_query& q : battery)
        out.push_back(q.label);
    return out;
}

std::uint16_t xid_of(const battery_query& q)
{
    return static_cast<std::uint16_t>(q.datagram[0] << 8 | q.datagram[1]);
}

TEST(Battery, SameOnEveryRun)
{
    const record_table table = compile_table(TEN_OWNERS, "ten.zone");
    const auto first = build_battery(table, 60);
    const auto second = build_battery(table, 60);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].id, second[i].id);
        EXPECT_EQ(first[i].datagram, second[i].datagram) << first[i].label;
    }
}

// The default count: every owner of a small table, each with its type and
// one it does not hold, then the fixed cases in their order.
TEST(Battery, OwnersFirstThenFixedCasesInOrder)
{
    const record_table table = compile_table(TEN_OWNERS, "ten.zone");
    const auto battery = build_battery(table, 60);
    const std::vector<std::string> expected = {
        "n0.test. A", "n0.test. MX", "n1.test. A", "n1.test. MX", "n2.test. A", "n2.test. MX", "n3.test. A",
        "n3.test. MX", "n4.test. A", "n4.test. MX", "n5.test. MX", "n5.test. NS", "n6.test. A", "n6.test. MX",
        "n7.test. A", "n7.test. MX", "n8.test. A", "n8.test. MX", "n9.test. A", "n9.test. MX",
        "not-held.n0.test. A (a name not held)", "sibling.test. A (a sibling not held)",
        "255.255.255.255.in-addr.arpa. PTR (no PTR record)", "N0.TEST. A (other letter case)",
        "xid 2 n0.test. A", "xid 1 n0.test. A", "1.1.0.127.in-addr.arpa. PTR (loopback)",
        "n9.test. A (loopback)", "flags 0x0000 (RD clear)", "flags 0x0120 (AD set)", "flags 0x8100 (QR set)",
        "flags 0x0900 (opcode 1)", "qdcount 0", "qdcount 2", "ancount 1", "EDNS OPT record",
        "compression pointer in the question", "name of 268 bytes", "label past the datagram", "QTYPE 255 (ANY)",
        "QTYPE 16 (TXT)", "QCLASS 3 (CH)", "11 bytes"};
    EXPECT_EQ(labels(battery), expected);
}

// A small count is spent on the table first: at least half of it, the first
// owner always, and never more queries than the count.
TEST(Battery, SmallCountStillGradesTheTable)
{
    const record_table table = compile_table(TEN_OWNERS, "ten.zone");
    for (std::size_t count : {1u, 2u, 5u, 9u, 30u}) {
        const auto battery = build_battery(table, count);
        ASSERT_LE(battery.size(), count);
        ASSERT_FALSE(battery.empty());
        EXPECT_EQ(battery.front().label, "n0.test. A") << count;
        std::size_t from_table = 0;
        while (from_table < battery.size() && battery[from_table].label.find('(') == std::string::npos &&
               battery[from_table].label.rfind("xid", 0) != 0 && battery[from_table].label.rfind("not-held", 0) != 0)
            ++from_table;
        EXPECT_GE(from_table * 2, std::min<std::size_t>(count, 2)) << count;
    }
    // Of ten owners and 30 queries, half go to the table: the first and the
    // last owner, and owners evenly between them, in table order.
    const auto got = labels(build_battery(table, 30));
    const std::vector<std::string> table_part(got.begin(), got.begin() + 14);
    EXPECT_EQ(table_part, (std::vector<std::string>{"n0.test. A", "n0.test. MX", "n2.test. A", "n2.test. MX",
                                                    "n3.test. A", "n3.test. MX", "n5.test. MX", "n5.test. NS",
                                                    "n6.test. A", "n6.test. MX", "n8.test. A", "n8.test. MX",
                                                    "n9.test. A", "n9.test. MX"}));
    const auto battery = build_battery(table, 30);
    EXPECT_EQ(battery.size(), 30u);
}

// Each query has an XID of its own but the special ones; each id is unique.
TEST(Battery, OwnXidsAndIds)
{
    const record_table table = compile_table(TEN_OWNERS, "ten.zone");
    const auto battery = build_battery(table, 60);
    std::set<std::uint16_t> xids;
    std::set<std::string> ids;
    for (const battery_query& q : battery) {
        EXPECT_TRUE(ids.insert(q.id).second) << q.id;
        const std::uint16_t xid = xid_of(q);
        if (q.label.rfind("xid 1 ", 0) == 0)
            EXPECT_EQ(xid, 1);
        else if (q.label.rfind("xid 2 ", 0) == 0)
            EXPECT_EQ(xid, 2);
        else
            EXPECT_TRUE(xids.insert(xid).second && xid > 2) << q.label;
    }
    EXPECT_EQ(battery.front().id, "n0-test-a");
}

const battery_query& find_case(const std::vector<battery_query>& battery, const std::string& label)
{
    const auto at = std::find_if(battery.begin(), battery.end(), [&](const battery_query& q) { return q.label == label; });
    EXPECT_NE(at, battery.end()) << label;
    return *at;
}

// The reference of each kind of case: the error reply for the refused
// queries, silence for 11 bytes, two replies for XID 1.
TEST(Battery, ReferenceRepliesOfTheFixedCases)
{
    const record_table table = compile_table(TEN_OWNERS, "ten.zone");
    const auto battery = build_battery(table, 60);
    for (const char* label : {"flags 0x0000 (RD clear)", "qdcount 2", "EDNS OPT record",
                              "compression pointer in the question", "name of 268 bytes", "label past the datagram",
                              "QTYPE 255 (ANY)", "QCLASS 3 (CH)"}) {
        const battery_query& q = find_case(battery, label);
        ASSERT_EQ(q.reference.replies.size(), 1u) << label;
        const auto& reply = q.reference.replies[0];
        EXPECT_EQ(reply, test_support::cat({test_support::bytes{q.datagram[0], q.datagram[1]},
                                            test_support::hex("8181 0000 0000 0000 0000")}))
            << label;
    }
    const battery_query& short_one = find_case(battery, "11 bytes");
    EXPECT_EQ(short_one.datagram.size(), 11u);
    EXPECT_TRUE(short_one.reference.silent);
    EXPECT_EQ(short_one.silence, "no reply: 11 bytes is not a DNS message");

    const battery_query& dummy = find_case(battery, "xid 1 n0.test. A");
    ASSERT_EQ(dummy.reference.replies.size(), 2u);
    EXPECT_NE(dummy.reference.replies[0], dummy.reference.replies[1]);
    // flags 81 80, one answer, for either root server.
    for (const auto& reply : dummy.reference.replies)
        EXPECT_EQ(test_support::bytes(reply.begin(), reply.begin() + 8), test_support::hex("0001 8180 0001 0001"));

    // A name that is not held: RCODE 2 with AA, as quorin answers.
    const auto& unheld = find_case(battery, "not-held.n0.test. A (a name not held)").reference.replies.at(0);
    EXPECT_EQ(unheld[2], 0x85);
    EXPECT_EQ(unheld[3], 0x82);
    const auto& loopback = find_case(battery, "n9.test. A (loopback)").reference.replies.at(0);
    EXPECT_EQ(loopback[2], 0x85);
}

// A table with an answer over 512 bytes has it asked, and its reference sets
// TC; a table without one has no such case.
TEST(Battery, AnswerOver512BytesWhereTheTableHasOne)
{
    std::string text = "small.test. 300 A 10.0.0.1\n";
    for (int i = 0; i < 40; ++i)
        text += "big.test. 300 A 10.1.0." + std::to_string(i) + "\n";
    const record_table table = compile_table(text, "big.zone");
    const auto battery = build_battery(table, 60);
    const battery_query& big = find_case(battery, "big.test. A (over 512 bytes)");
    const auto& reply = big.reference.replies.at(0);
    EXPECT_LE(reply.size(), 512u);
    EXPECT_EQ(reply[2] & 0x02, 0x02); // TC

    const auto plain = labels(build_battery(compile_table(TEN_OWNERS, "ten.zone"), 60));
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(),
                             [](const std::string& l) { return l.find("over 512 bytes") != std::string::npos; }));
}

// Names that leave no room for a label in front of them: the name not held
// is then a label under the root, and the battery is made all the same.
TEST(Battery, LongestOwnerNamesLeaveRoomForNoLabel)
{
    std::string longest;
    for (int i = 0; i < 3; ++i)
        longest += std::string(63, static_cast<char>('a' + i)) + ".";
    longest += std::string(61, 'd') + "."; // 255 bytes in binary format
    const record_table table = compile_table(longest + " 300 A 10.0.0.1\n. 300 NS " + longest + "\n", "long.zone");
    const auto battery = build_battery(table, 60);
    const auto got = labels(battery);
    EXPECT_NE(std::find(got.begin(), got.end(), "not-held. A (a name not held)"), got.end());
    for (const battery_query& q : battery)
        EXPECT_TRUE(q.reference.silent || !q.reference.replies.empty()) << q.label;
}

} // namespace
