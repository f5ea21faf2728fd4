// The report: plain and TAP lines of a verdict, -q, the count line, and the
// JSON report read back, its strings escaped whatever they hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gtest_helpers.h"
#include "report.h"

namespace {

// The id is fixed and fields such as level and rfc stay unset, which is why both verdicts show
// them as null in the JSON report. Leaving out got and expected gives empty strings, and those too
// come out as null.
verdict make(outcome result, std::string label, std::string detail, std::string got = {}, std::string expected = {})
{
    verdict v;
    v.id = "id";
    v.label = std::move(label);
    v.result = result;
    v.detail = std::move(detail);
    v.got = std::move(got);
    v.expected = std::move(expected);
    return v;
}

std::string run(bool tap, bool quiet)
{
    return test_helpers::capture_output([&] {
               report out;
               out.tap = tap;
               out.quiet = quiet;
               // The 3 is announced before any verdict is recorded and becomes the TAP plan 1..3,
               // so it must equal the number of record_verdict calls that follow.
               begin_report(out, "dns-check: grading", 3);
               record_verdict(out, make(outcome::pass, "host.stu. A", ""));
               record_verdict(out, make(outcome::fail, "host.stu. AAAA", "answer 1 ttl: got 1, expected 2"));
               // A pass that still carries a detail: unlike a failure's, it stays on the test line
               // in TAP.
               record_verdict(out, make(outcome::pass, "11 bytes", "no reply: 11 bytes is not a DNS message"));
               end_report(out);
           })
        .out;
}

TEST(DnsReport, PlainLines)
{
    EXPECT_EQ(run(false, false), "dns-check: grading\n"
                                 "PASS  host.stu. A\n"
                                 "FAIL  host.stu. AAAA: answer 1 ttl: got 1, expected 2\n"
                                 "PASS  11 bytes: no reply: 11 bytes is not a DNS message\n"
                                 "3 queries: 2 passed, 1 failed\n");
    // With quiet set even a pass with a detail is dropped, yet the count line still counts it.
    EXPECT_EQ(run(false, true), "dns-check: grading\n"
                                "FAIL  host.stu. AAAA: answer 1 ttl: got 1, expected 2\n"
                                "3 queries: 2 passed, 1 failed\n");
}

// TAP keeps every test line, -q or not, so that the plan holds.
TEST(DnsReport, TapLines)
{
    const std::string tap = "TAP version 13\n"
                            "# dns-check: grading\n"
                            "1..3\n"
                            "ok 1 - host.stu. A\n"
                            "not ok 2 - host.stu. AAAA\n"
                            "# answer 1 ttl: got 1, expected 2\n"
                            "ok 3 - 11 bytes: no reply: 11 bytes is not a DNS message\n"
                            "# 3 queries: 2 passed, 1 failed\n";
    EXPECT_EQ(run(true, false), tap);
    EXPECT_EQ(run(true, true), tap);
}

TEST(DnsReport, JsonStringEscapes)
{
    EXPECT_EQ(json_string("plain"), "\"plain\"");
    EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_string("line\nnext\ttab"), "\"line\\nnext\\ttab\"");
    // The length is given because the bytes are raw. c3 a9 would be one character in UTF-8, but
    // each byte gets its own escape, so the output stays ASCII.
    EXPECT_EQ(json_string(std::string("\x01\x1f\x7f\xc3\xa9", 5)), "\"\\u0001\\u001f\\u007f\\u00c3\\u00a9\"");
    // Without the length 8 the string would end at the NUL, after three characters.
    EXPECT_EQ(json_string(std::string("nul\0byte", 8)), "\"nul\\u0000byte\"");
}

TEST(DnsReport, JsonReport)
{
    report out;
    // Quiet drops lines from the printed output only: the passing verdict must still appear in the
    // JSON.
    out.quiet = true;
    // Neither begin_report nor end_report is called, so the JSON counts rest on the recorded
    // verdicts alone.
    test_helpers::capture_output([&] {
        record_verdict(out, make(outcome::pass, "host.stu. A", ""));
        record_verdict(out, make(outcome::fail, "x\"y", "answer 1 ttl: got 1, expected 2", "1", "2"));
    });
    // This local hides the helper function run for the rest of the test.
    run_facts run;
    run.port = 4005;
    run.login = "stu05";
    run.mappings = "mappings.bin";
    run.records = 27;
    run.command = {"quorin", "-s", "5"};
    run.wait_seconds = 0.5;
    run.status = 1;
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(write_json_report(file, run, out));
    // The stream stands at its end after the write, and C requires a repositioning between writing
    // and reading the same stream.
    std::rewind(file);
    std::string text;
    char chunk[512];
    // The expected text is longer than one 512-byte chunk, so this takes more than one read;
    // appending only the count read keeps stale bytes of the last chunk out.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, got);
    std::fclose(file);
    // The whole text is compared, so key order, spacing and the final newline are fixed too.
    EXPECT_EQ(text, "{\n"
                    "  \"program\": \"dns-check\",\n"
                    "  \"run\": {\n"
                    "    \"server\": \"127.0.0.1\",\n"
                    "    \"port\": 4005,\n"
                    "    \"login\": \"stu05\",\n"
                    "    \"mappings\": \"mappings.bin\",\n"
                    "    \"records\": 27,\n"
                    "    \"command\": [\"quorin\", \"-s\", \"5\"],\n"
                    "    \"waits\": {\"reply\": 0.5},\n"
                    "    \"counts\": {\"queries\": 2, \"passed\": 1, \"failed\": 1},\n"
                    "    \"status\": 1\n"
                    "  },\n"
                    "  \"verdicts\": [\n"
                    "    {\"id\": \"id\", \"label\": \"host.stu. A\", \"level\": null, \"verdict\": \"PASS\", "
                    "\"rfc\": null, \"detail\": null, \"got\": null, \"expected\": null},\n"
                    "    {\"id\": \"id\", \"label\": \"x\\\"y\", \"level\": null, \"verdict\": \"FAIL\", \"rfc\": "
                    "null, \"detail\": \"answer 1 ttl: got 1, expected 2\", \"got\": \"1\", \"expected\": \"2\"}\n"
                    "  ]\n"
                    "}\n");
}

} // namespace
