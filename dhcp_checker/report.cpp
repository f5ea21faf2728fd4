// Printing verdicts, plain or as TAP, and counting them.
#include "report.h"

#include <cstdio>

namespace {

// The switch covers the four enumerators, so the "?" after it is reached just by a value outside
// them.
const char* plain_word(outcome result)
{
    switch (result) {
    case outcome::pass:
        return "PASS";
    case outcome::fail:
        return "FAIL";
    case outcome::warn:
        return "WARN";
    case outcome::skip:
        return "SKIP";
    }
    return "?";
}

void print_plain(const verdict& judged)
{
    // A pass drops its detail, since a rule that held has nothing to explain. The other three
    // results share one format, with the word as the only difference.
    if (judged.result == outcome::pass)
        std::printf("PASS  %s: %s\n", judged.label.c_str(), judged.rule.c_str());
    else
        std::printf("%s  %s: %s: %s\n", plain_word(judged.result), judged.label.c_str(), judged.rule.c_str(),
                    judged.detail.c_str());
}

void print_tap(std::size_t number, const verdict& judged)
{
    const char* label = judged.label.c_str();
    const char* rule = judged.rule.c_str();
    const char* detail = judged.detail.c_str();
    switch (judged.result) {
    case outcome::pass:
        std::printf("ok %zu - %s: %s\n", number, label, rule);
        break;
    case outcome::fail:
        // The detail goes on a line of its own behind "#", which TAP reads as a diagnostic. It has
        // to be a single line, because text after a newline would lack the mark.
        std::printf("not ok %zu - %s: %s\n# %s\n", number, label, rule, detail);
        break;
    case outcome::warn:
        std::printf("not ok %zu - %s: %s # TODO SHOULD: %s\n", number, label, rule, detail);
        break;
    case outcome::skip:
        std::printf("ok %zu - %s: %s # SKIP %s\n", number, label, rule, detail);
        break;
    }
}

} // namespace

void begin_report(report& out, std::size_t total)
{
    out.total = total;
    // The plan is a promise to the harness: record_verdict must later be called exactly `total`
    // times, and nothing here compares the two numbers.
    if (out.tap && !out.quiet) {
        std::printf("TAP version 13\n");
        std::printf("1..%zu\n", total);
    }
}

void record_verdict(report& out, const verdict& judged)
{
    // Counting up before printing makes the first TAP line number 1. Quiet runs are counted too,
    // so report_status works for them.
    ++out.number;
    switch (judged.result) {
    case outcome::pass:
        ++out.passed;
        break;
    case outcome::fail:
        ++out.failed;
        break;
    case outcome::warn:
        ++out.warned;
        break;
    case outcome::skip:
        ++out.skipped;
        break;
    }
    if (out.quiet)
        return;
    if (out.tap)
        print_tap(out.number, judged);
    else
        print_plain(judged);
    // Output to a pipe or file is normally block buffered; the flush shows each verdict as soon as
    // it is judged.
    std::fflush(stdout);
}

void end_report(const report& out)
{
    if (out.quiet)
        return;
    std::printf("%s%zu %s rules: %zu passed, %zu failed, %zu warned, %zu not judged\n", out.tap ? "# " : "",
                out.number, out.rules == rule_set::rfc ? "RFC" : "course", out.passed, out.failed, out.warned,
                out.skipped);
}

void print_skipped_plan(const std::string& reason)
{
    std::printf("1..0 # SKIP %s\n", reason.c_str());
}

int report_status(const report& out)
{
    // Only failures matter here, so a run whose rules were all skipped also returns 0.
    return out.failed == 0 ? 0 : 1;
}
