// Helpers of the checker's unit tests: replies laid out by hand as raw bytes
// (never by the code under test), and the verdicts of a sheet in short form.
#pragma once

#include <string>
#include <vector>

#include "client_messages.h"
#include "gtest_helpers.h"
#include "reply_reader.h"
#include "rules.h"

namespace checker_test {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

// The 236-byte fixed part of a reply to C1's DISCOVER (xid 0x002a0001):
//   [op][htype][hlen][hops][xid][secs][flags][ciaddr][yiaddr][siaddr][giaddr]
//   [chaddr 16][sname 64][file 128]
struct fixed_part {
    bytes head = hex("02 01 06 00");
    bytes xid = hex("002a0001");
    bytes secs_flags = hex("0000 0000");
    bytes ciaddr = hex("00000000");
    bytes yiaddr = hex("c0000264"); // 192.0.2.100
    bytes siaddr = hex("00000000");
    bytes giaddr = hex("00000000");
    bytes chaddr = hex("020000000001");
    bytes sname = {}; // the start of sname, the rest zero
    bytes file = {};  // the start of file, the rest zero
};

inline bytes fixed_bytes(const fixed_part& f)
{
    bytes out = cat({f.head, f.xid, f.secs_flags, f.ciaddr, f.yiaddr, f.siaddr, f.giaddr, f.chaddr});
    out.resize(44, 0);
    out.insert(out.end(), f.sname.begin(), f.sname.end());
    out.resize(108, 0);
    out.insert(out.end(), f.file.begin(), f.file.end());
    out.resize(236, 0);
    return out;
}

inline const bytes COOKIE = hex("63825363");
// [53 1 OFFER] [54 4 192.0.2.1] [51 4 3600] [255]
inline const bytes OFFER_OPTIONS = hex("350102 3604c0000201 330400000e10 ff");

inline bytes reply_with(const bytes& options, const fixed_part& f = {})
{
    return cat({fixed_bytes(f), COOKIE, options});
}

// The verdicts as "RESULT rule" lines, the RFC reference cut off, in order.
inline std::vector<std::string> short_verdicts(const rule_sheet& sheet)
{
    std::vector<std::string> out;
    for (const verdict& judged : sheet.verdicts) {
        const char* word = judged.result == outcome::pass   ? "PASS"
                           : judged.result == outcome::fail ? "FAIL"
                           : judged.result == outcome::warn ? "WARN"
                                                            : "SKIP";
        const std::string rule = rule_text(judged);
        out.push_back(std::string(word) + " " + rule.substr(0, rule.find(" (")));
    }
    return out;
}

// C1's DISCOVER, xid 0x002a0001, as the battery sends it.
inline bootp_header discover_header()
{
    client_message message;
    message.xid = 0x2a0001;
    return build_client_header(message);
}

// The reply read as the checker reads it; a failure fails the test.
inline reply_view read_or_fail(const bytes& received)
{
    reply_view reply;
    std::string fault;
    EXPECT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    return reply;
}

// The verdicts that are not PASS, as "RESULT rule: detail".
inline std::vector<std::string> faults_of(const rule_sheet& sheet)
{
    std::vector<std::string> out;
    for (const verdict& judged : sheet.verdicts)
        if (judged.result != outcome::pass)
            out.push_back((judged.result == outcome::fail ? "FAIL " : judged.result == outcome::warn ? "WARN " : "SKIP ") +
                          rule_text(judged) + ": " + detail_text(judged));
    return out;
}

} // namespace checker_test
