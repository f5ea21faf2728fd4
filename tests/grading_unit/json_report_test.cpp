// The JSON form of a run: the run's facts, a grader's own facts beside them,
// and each verdict with its id, rule, level, reference and values, from the
// rule's words or as the grader names them.
#include <gtest/gtest.h>

#include <string>

#include "gtest_helpers.h"
#include "grading_run_fixture.h"
#include "json_report.h"

namespace {

// Records hand-made verdicts and notes in quiet reports and compares the JSON text made from them
// with the exact text expected. The facts of the "run" object come from a shared sample, which the
// test of queries changes first; the counts, verdicts and notes come from the report.
// json_report_text joins the two with a status that the caller passes in. Verdicts and notes have
// to be recorded before that call, in the order they are to be numbered.
grading_run make_run()
{
    // The expected texts below spell out this sample's address, port 4005, login and waits of 4
    // and 1 seconds, so a change to the shared sample has to be made in them too.
    return test_helpers::sample_dhcp_run();
}

report keep(std::initializer_list<verdict> verdicts)
{
    // The list order is the order of recording, and so the "number" of each verdict, counted from
    // 1.
    report out;
    // Set before the first verdict is recorded, since a report that is not quiet prints each one
    // as it comes.
    out.quiet = true;
    for (const verdict& judged : verdicts)
        record_verdict(out, judged);
    return out;
}

TEST(JsonReport, RuleVerdictsSplitTheirWordsAndDetail)
{
    verdict passed{.result = outcome::pass, .label = "offer", .words = "op is BOOTREPLY",
                   .reference = "RFC 2131 4.3.1, table 3", .level = rule_level::must};
    // The two values are given apart, and the "detail" is put together from them: "got 0x0000002b,
    // expected 0x0000002a". The passed verdict has neither, so all three are null.
    verdict failed{.result = outcome::fail, .label = "offer", .words = "xid is the DISCOVER's",
                   .reference = "RFC 2131 4.3.1, table 3", .level = rule_level::must, .got = "0x0000002b",
                   .expected = "0x0000002a"};
    const report out = keep({passed, failed});
    // No id is given, so each is made from label and words: "offer", a point, then the words in
    // lower case with hyphens for spaces and the apostrophe dropped, as in
    // "offer.xid-is-the-discovers".
    EXPECT_EQ(json_report_text(make_run(), out, 1),
              "{\"program\": \"dhcp-check\",\n"
              " \"run\": {\"server\": \"DHCP server\", \"address\": \"127.0.0.1\", \"port\": 4005, \"login\": "
              "\"stu05\", \"waits\": {\"reply\": 4, \"silence\": 1}, \"rules\": \"course\", \"counts\": {\"rules\": "
              "2, \"passed\": 1, \"failed\": 1, \"warned\": 0, \"not_judged\": 0}, \"score\": {\"passed\": 1, "
              "\"judged\": 2}, \"not_judged_because\": [], \"status\": 1},\n"
              " \"verdicts\": [\n"
              "  {\"number\": 1, \"id\": \"offer.op-is-bootreply\", \"label\": \"offer\", \"rule\": \"op is "
              "BOOTREPLY\", \"level\": \"MUST\", \"verdict\": \"PASS\", \"reference\": \"RFC 2131 4.3.1, table 3\", "
              "\"got\": null, \"expected\": null, \"detail\": null},\n"
              "  {\"number\": 2, \"id\": \"offer.xid-is-the-discovers\", \"label\": \"offer\", \"rule\": \"xid is "
              "the DISCOVER's\", \"level\": \"MUST\", \"verdict\": \"FAIL\", \"reference\": \"RFC 2131 4.3.1, table "
              "3\", \"got\": \"0x0000002b\", \"expected\": \"0x0000002a\", \"detail\": \"got 0x0000002b, expected "
              "0x0000002a\"}\n"
              " ],\n"
              " \"notes\": []}\n");
}

// A grader of queries: no rule sets, facts of its own in "run", its own ids
// and values; no rule, level or reference; a PASS that says why nothing
// came keeps its detail.
TEST(JsonReport, QueryVerdictsWithTheGradersOwnIdsValuesAndFacts)
{
    grading_run run = make_run();
    run.program = "dns-check";
    run.server = "DNS server";
    // A run without a login keeps the "login" key, with null as its value.
    run.login.reset();
    // The key in "waits" is the first text, "reply"; the empty second one does not show in the
    // JSON.
    run.waits = {{"reply", "", 0.5}};
    run.rule_sets = false;
    // Each value is JSON already and goes in unchanged: the file name carries its own quotes,
    // while 27 and null stand bare. The facts come after "rules" and before "counts".
    run.facts = {{"mappings", "\"mappings.bin\""}, {"records", "27"}, {"command", "null"}};
    verdict differs;
    differs.result = outcome::fail;
    differs.label = "host.stu. A";
    // The detail says where the answer differs; got, expected and then the aside in parentheses
    // are joined to it in the JSON.
    differs.detail = "answer 1 ttl";
    differs.aside = "the bytes of 60 in little-endian order";
    differs.id = "host-stu-a";
    // 60 is 0x0000003c; its four bytes read in the other order are 0x3c000000, which is
    // 1006632960.
    differs.got = "1006632960";
    differs.expected = "60";
    // No result is set, and a verdict starts as a pass: the JSON says PASS and counts it among the
    // passed.
    verdict silent;
    silent.label = "11 bytes";
    silent.detail = "no reply: 11 bytes is not a DNS message";
    silent.id = "11-bytes";
    const std::string text = json_report_text(run, keep({differs, silent}), 1);
    EXPECT_EQ(text,
              "{\"program\": \"dns-check\",\n"
              " \"run\": {\"server\": \"DNS server\", \"address\": \"127.0.0.1\", \"port\": 4005, \"login\": null, "
              "\"waits\": {\"reply\": 0.5}, \"rules\": null, \"mappings\": \"mappings.bin\", \"records\": 27, "
              "\"command\": null, \"counts\": {\"rules\": 2, \"passed\": 1, \"failed\": 1, \"warned\": 0, "
              "\"not_judged\": 0}, \"score\": {\"passed\": 1, \"judged\": 2}, \"not_judged_because\": [], "
              "\"status\": 1},\n"
              " \"verdicts\": [\n"
              "  {\"number\": 1, \"id\": \"host-stu-a\", \"label\": \"host.stu. A\", \"rule\": null, \"level\": null, "
              "\"verdict\": \"FAIL\", \"reference\": null, \"got\": \"1006632960\", \"expected\": \"60\", \"detail\": "
              "\"answer 1 ttl: got 1006632960, expected 60 (the bytes of 60 in little-endian order)\"},\n"
              "  {\"number\": 2, \"id\": \"11-bytes\", \"label\": \"11 bytes\", \"rule\": null, \"level\": null, "
              "\"verdict\": \"PASS\", \"reference\": null, \"got\": null, \"expected\": null, \"detail\": \"no "
              "reply: 11 bytes is not a DNS message\"}\n"
              " ],\n"
              " \"notes\": []}\n")
        << text;
}

// The NOTE lines, in an array of their own, each with the count of
// verdicts printed before it; a run of no verdicts has empty arrays.
TEST(JsonReport, NotesHaveAnArrayOfTheirOwn)
{
    report out;
    out.quiet = true;
    record_note(out, "set aside a \"copy\" of the DHCPOFFER for C1");
    record_verdict(out, {outcome::pass, "offer", "op is BOOTREPLY (RFC 2131 4.3.1, table 3)", "", rule_level::must});
    record_note(out, "set aside 7 bytes that belong to no exchange");
    const std::string text = json_report_text(make_run(), out, 0);
    // Only the end of the text is compared. The first note came before any verdict and has "after"
    // 0, the second came after one and has 1.
    EXPECT_TRUE(text.ends_with("\"detail\": null}\n"
                               " ],\n"
                               " \"notes\": [\n"
                               "  {\"after\": 0, \"text\": \"set aside a \\\"copy\\\" of the DHCPOFFER for C1\"},\n"
                               "  {\"after\": 1, \"text\": \"set aside 7 bytes that belong to no exchange\"}\n"
                               " ]}\n"))
        << text;
    // With nothing recorded the score is 0 of 0, and both arrays close on the line they open on.
    report empty;
    empty.quiet = true;
    const std::string none = json_report_text(make_run(), empty, 0);
    EXPECT_TRUE(none.ends_with("\"score\": {\"passed\": 0, \"judged\": 0}, \"not_judged_because\": [], "
                               "\"status\": 0},\n"
                               " \"verdicts\": [],\n"
                               " \"notes\": []}\n"))
        << none;
}

} // namespace
