// Reading a grader's report: the counts and verdicts of its JSON, its score
// (the report's own "score" where it has one, else computed from the
// verdicts by the same rule), and its verdict lines.
#include "grader_report.h"

#include <cstdio>
#include <string_view>

#include "json_value.h"

namespace {

// The verdict lines of a grader's plain output, in order: "PASS  ...",
// "FAIL  ...", "WARN  ...", "SKIP  ...".
std::vector<std::string> verdict_lines(const std::string& output)
{
    // Holds the lines in the order printed, because read_grader_report pairs them with the
    // report's verdicts by position.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // The last line may lack its newline; it then ends where the output ends.
        if (end == std::string::npos)
            end = output.size();
        const std::string_view line(output.data() + start, end - start);
        // The two spaces belong to each word, so a line that starts "PASSED" or "PASS " with one
        // space is passed over.
        for (const std::string_view word : {"PASS  ", "FAIL  ", "WARN  ", "SKIP  "})
            if (line.starts_with(word))
                lines.emplace_back(line);
        // Steps over the newline. After a last line without one, `start` lands past the size and
        // the loop ends.
        start = end + 1;
    }
    return lines;
}

// A verdict line made from the report where the grader's own is not at hand.
std::string rebuild_line(const rule_result& rule, const std::optional<std::string>& reference)
{
    // With verdict "FAIL", label "a", rule "b", reference "c", level "SHOULD" and detail "d" the
    // line becomes "FAIL  a: b (c: SHOULD): d". The reference appears only with a rule's words, so
    // a query, whose `rule` is empty, goes straight from label to detail.
    std::string line = rule.verdict + "  " + rule.label;
    if (!rule.rule.empty()) {
        line += ": " + rule.rule;
        if (reference)
            line += " (" + *reference + (rule.level == "SHOULD" ? ": SHOULD" : "") + ")";
    }
    if (!rule.detail.empty())
        line += ": " + rule.detail;
    return line;
}

} // namespace

bool read_grader_report(const std::string& json, const std::string& output, half_result& half,
                        std::string& fault)
{
    // On a false return `half` may already hold the counts and some verdicts, since they are
    // stored as they are read. Causes and verdicts are appended, so `half` should arrive with both
    // lists empty.
    const std::optional<json_value> document = read_json(json, fault);
    if (!document)
        return false;
    const json_value* run = find_member(*document, "run");
    const json_value* counts = run ? find_member(*run, "counts") : nullptr;
    const json_value* verdicts = find_member(*document, "verdicts");
    // A "run" that is absent or no object also ends here, because find_member then gives null and
    // `counts` stays null. Past this check `run` is known to be set, and the code below relies on
    // that.
    if (counts == nullptr || verdicts == nullptr || verdicts->type != json_value::kind::array) {
        fault = "the report has no run counts or no verdicts";
        return false;
    }
    const auto rules = member_count(*counts, "rules");
    const auto passed = member_count(*counts, "passed");
    const auto failed = member_count(*counts, "failed");
    const auto warned = member_count(*counts, "warned");
    const auto not_judged = member_count(*counts, "not_judged");
    if (!rules || !passed || !failed || !warned || !not_judged) {
        fault = "the report's counts are not whole numbers";
        return false;
    }
    half.rules = *rules;
    half.passed = *passed;
    half.failed = *failed;
    half.warned = *warned;
    half.not_judged = *not_judged;
    // The causes are optional: without an array of that name the list gains nothing, and entries
    // that are not strings are skipped.
    if (const json_value* causes = find_member(*run, "not_judged_because");
        causes && causes->type == json_value::kind::array)
        for (const json_value& cause : causes->items)
            if (cause.type == json_value::kind::string)
                half.causes.push_back(cause.text);

    const std::vector<std::string> lines = verdict_lines(output);
    // Lines carry no id to match on, so they are used only when there is exactly one for each
    // verdict. With 3 lines for 4 verdicts it is unknown which is absent, and all 4 are rebuilt.
    const bool lines_fit = lines.size() == verdicts->items.size();
    std::size_t must_passed = 0;
    std::size_t must_judged = 0;
    for (std::size_t i = 0; i < verdicts->items.size(); ++i) {
        const json_value& item = verdicts->items[i];
        rule_result rule;
        rule.id = member_text(item, "id").value_or("");
        rule.label = member_text(item, "label").value_or("");
        rule.rule = member_text(item, "rule").value_or("");
        rule.level = member_text(item, "level").value_or("");
        rule.verdict = member_text(item, "verdict").value_or("");
        rule.detail = member_text(item, "detail").value_or("");
        // A verdict that is absent or not a string has become "" above and is refused here too.
        // The message counts verdicts from 1.
        if (rule.verdict != "PASS" && rule.verdict != "FAIL" && rule.verdict != "WARN" && rule.verdict != "SKIP") {
            fault = "verdict " + std::to_string(i + 1) + " is not PASS, FAIL, WARN or SKIP";
            return false;
        }
        // Must follow the fields above, because rebuild_line puts the line together from them.
        rule.line = lines_fit ? lines[i] : rebuild_line(rule, member_text(item, "reference"));
        // A MUST rule, or a query, judged: it passed or it failed.
        if (rule.level != "SHOULD" && (rule.verdict == "PASS" || rule.verdict == "FAIL")) {
            ++must_judged;
            // Adds 1 for a PASS and 0 for a FAIL. WARN and SKIP do not reach this point, so they
            // count neither for nor against the student.
            must_passed += rule.verdict == "PASS";
        }
        half.verdicts.push_back(std::move(rule));
    }
    half.score_passed = must_passed;
    half.score_judged = must_judged;
    // The grader's own score, where its report gives one (in "run", or
    // beside it).
    const json_value* score = find_member(*run, "score");
    // The document's "score" is looked up only when "run" has none; one in "run" with the wrong
    // type does not fall back to it.
    if (score == nullptr)
        score = find_member(*document, "score");
    if (score && score->type == json_value::kind::object) {
        const auto own_passed = member_count(*score, "passed");
        const auto own_judged = member_count(*score, "judged");
        // The two numbers replace the computed ones together or not at all. A pair with more
        // passed than judged would give a score above 1, so the computed pair stays.
        if (own_passed && own_judged && *own_passed <= *own_judged) {
            half.score_passed = *own_passed;
            half.score_judged = *own_judged;
        }
    }
    return true;
}

std::string score_text(const half_result& half)
{
    // Nothing judged would mean dividing by zero, so it gives 0.0000. With 28 passed of 29 judged
    // the text is 0.9655.
    const double score =
        half.score_judged == 0 ? 0.0 : static_cast<double>(half.score_passed) / static_cast<double>(half.score_judged);
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", score);
    return text;
}
