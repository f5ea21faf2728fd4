// Printing verdicts, plain or as TAP, counting and keeping them, and the
// first and last lines of a run.
#include "report.h"

#include <algorithm>
#include <cstdio>

#include "escape.h"

namespace {

// "label: rule", or the label alone where the verdict has no rule.
std::string verdict_name(const verdict& judged)
{
    const std::string rule = rule_text(judged);
    return rule.empty() ? judged.label : judged.label + ": " + rule;
}

// ": detail" after a PASS, where it has one.
std::string pass_detail(const verdict& judged)
{
    const std::string detail = detail_text(judged);
    return detail.empty() ? "" : ": " + detail;
}

void print_plain(const verdict& judged)
{
    std::printf("%s\n", verdict_line(judged).c_str());
}

void print_tap(std::size_t number, const verdict& judged)
{
    // The label and detail pointers reach into these two strings, which must therefore stay alive
    // until the printing below is done.
    const std::string name = verdict_name(judged);
    const char* label = name.c_str();
    const std::string detail_line = detail_text(judged);
    const char* detail = detail_line.c_str();
    switch (judged.result) {
    case outcome::pass:
        std::printf("ok %zu - %s%s\n", number, label, pass_detail(judged).c_str());
        break;
    case outcome::fail:
        std::printf("not ok %zu - %s\n# %s\n", number, label, detail);
        break;
    case outcome::warn:
        std::printf("not ok %zu - %s # TODO SHOULD: %s\n", number, label, detail);
        break;
    case outcome::skip:
        std::printf("ok %zu - %s # SKIP %s\n", number, label, detail);
        break;
    }
}

} // namespace

std::string verdict_line(const verdict& judged)
{
    const std::string name = verdict_name(judged);
    // Only a PASS may go without a detail; the other outcomes get the colon and detail_text in any
    // case.
    if (judged.result == outcome::pass)
        return "PASS  " + name + pass_detail(judged);
    return std::string(outcome_word(judged.result)) + "  " + name + ": " + detail_text(judged);
}

std::string seconds_text(double seconds)
{
    // Milliseconds at most, trailing zeros and a trailing point dropped.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string out = text;
    // Three decimals are always printed, so the loop stops at the point at the latest and cannot
    // eat zeros of the whole part: "10.000" ends as "10", "0.050" as "0.05".
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.')
        out.pop_back();
    return out;
}

std::string heading_line(const grading_run& run)
{
    std::string line = run.program + ": grading the " + run.server + " at " + run.address + " port " +
                       std::to_string(run.port) + " (" + (run.login ? escape_value(*run.login) : "port given") + ")";
    // A wait without words is left out of the heading, though the JSON report still lists it by
    // name.
    for (const wait_fact& wait : run.waits)
        if (!wait.words.empty())
            line += ", " + wait.words + " " + seconds_text(wait.seconds) + " s";
    if (run.rule_sets)
        line += run.rfc_only ? ", RFC rules only" : ", course rules";
    return line + run.heading_end;
}

void begin_report(report& out, std::size_t total, const std::string& heading)
{
    out.total = total;
    if (out.quiet)
        return;
    if (out.tap) {
        std::printf("TAP version 13\n");
        std::printf("# %s\n", heading.c_str());
        // The plan goes out before the first verdict, so the caller must then record exactly
        // `total` verdicts, or a TAP reader finds the run incomplete.
        std::printf("1..%zu\n", total);
    } else {
        std::printf("%s\n", heading.c_str());
    }
    // Output to a pipe is held back in a buffer; flushing shows the heading at once, before the
    // grader starts to wait on a server.
    std::fflush(stdout);
}

void record_verdict(report& out, const verdict& judged)
{
    // Counting and keeping come before the returns below, so that a quiet or brief run still has
    // full totals, score and JSON. Raised first, the number starts at 1.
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
    out.verdicts.push_back(judged);
    if (out.quiet)
        return;
    // Brief drops the PASS and SKIP lines, but not under TAP, whose plan expects a line for every
    // number.
    if (out.brief && !out.tap && judged.result != outcome::fail && judged.result != outcome::warn)
        return;
    if (out.tap)
        print_tap(out.number, judged);
    else
        print_plain(judged);
    std::fflush(stdout);
}

void record_note(report& out, const std::string& text)
{
    // The number is the count of verdicts recorded so far, 0 for a note before the first; it
    // places the note among them in the JSON report.
    out.notes.push_back({out.number, text});
    if (out.quiet)
        return;
    std::printf("%sNOTE  %s\n", out.tap ? "# " : "", text.c_str());
    std::fflush(stdout);
}

void add_cause(report& out, const std::string& cause)
{
    // The search keeps each cause once, in the order first seen, however many verdicts were
    // skipped for it.
    if (std::find(out.causes.begin(), out.causes.end(), cause) == out.causes.end())
        out.causes.push_back(cause);
}

std::string count_line(const report& out)
{
    std::string causes;
    if (out.skipped > 0)
        for (const std::string& cause : out.causes)
            causes += (causes.empty() ? ": " : "; ") + cause;
    const std::string set = out.rule_set.empty() ? "" : out.rule_set + " ";
    const std::string counted = count_text(out.number, set + out.counted_one, set + out.counted);
    std::string line = counted + ": " + std::to_string(out.passed) + " passed, " + std::to_string(out.failed) +
                       " failed";
    // This leaves out only the two counts; causes are still appended when something was skipped.
    if (!out.pass_fail_only)
        line += ", " + std::to_string(out.warned) + " warned, " + std::to_string(out.skipped) + " not judged";
    return line + causes;
}

void end_report(const report& out)
{
    if (out.quiet)
        return;
    std::printf("%s%s\n", out.tap ? "# " : "", count_line(out).c_str());
    std::fflush(stdout);
}

void print_skipped_plan(const std::string& reason, bool version_line)
{
    // A plan of 1..0 tells a TAP reader that the whole run was skipped, so no verdict may follow
    // it.
    std::printf("%s1..0 # SKIP %s\n", version_line ? "TAP version 13\n" : "", reason.c_str());
}

void print_rule_table(const std::vector<verdict>& rules)
{
    for (const verdict& rule : rules) {
        const char* level = level_word(rule.level);
        // The column is six wide to hold "SHOULD". A missing level becomes a dash, since printf
        // must not be given a null string.
        std::printf("%-6s  %s: %s\n", level ? level : "-", rule.label.c_str(), rule_text(rule).c_str());
    }
}

int report_status(const report& out)
{
    // Warnings and skips do not count, so a run in which every rule was skipped also gives 0.
    return out.failed == 0 ? 0 : 1;
}

run_score score_report(const report& out)
{
    run_score score;
    for (const verdict& judged : out.verdicts) {
        // A SHOULD rule is left out even when it passed, so the score can be lower than the
        // counts: with 129 rules, 5 failed and 6 passed ones at SHOULD, it is 118 of 123, not 124
        // of 129.
        if (judged.result == outcome::skip || judged.level == rule_level::should)
            continue;
        ++score.judged;
        if (judged.result == outcome::pass)
            ++score.passed;
    }
    return score;
}

std::string count_text(std::size_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
