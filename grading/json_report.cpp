// The JSON form of a run: its facts, its counts and every verdict.
#include "json_report.h"

#include "json_text.h"

namespace {

// The value goes in as it stands, so callers must hand over finished JSON: a json_string result,
// digits, null, or a whole object or array. Only the name is quoted and escaped here.
std::string field(const char* name, const std::string& value)
{
    return json_string(name) + ": " + value;
}

std::string verdict_object(std::size_t number, const verdict& judged)
{
    // A verdict without an id of its own gets one from its label and words, so rewording such a
    // rule may change the id that scripts see.
    const std::string id = judged.id ? *judged.id : rule_id(judged.label, judged.words);
    const std::string detail = detail_text(judged);
    std::string out = "{";
    out += field("number", json_number(number)) + ", ";
    out += field("id", json_string(id)) + ", ";
    out += field("label", json_string(judged.label)) + ", ";
    out += field("rule", judged.words.empty() ? "null" : json_string(judged.words)) + ", ";
    // level_word can give a null pointer, for which the const char* overload writes a bare null.
    out += field("level", json_string_or_null(level_word(judged.level))) + ", ";
    out += field("verdict", json_string(outcome_word(judged.result))) + ", ";
    out += field("reference", json_string_or_null(judged.reference)) + ", ";
    out += field("got", json_string_or_null(judged.got)) + ", ";
    out += field("expected", json_string_or_null(judged.expected)) + ", ";
    out += field("detail", detail.empty() ? "null" : json_string(detail));
    return out + "}";
}

} // namespace

std::string json_report_text(const grading_run& run, const report& out, int status)
{
    std::string waits;
    for (const wait_fact& wait : run.waits)
        waits += (waits.empty() ? "" : ", ") + field(wait.name.c_str(), json_seconds(wait.seconds));
    std::string causes;
    // Causes may have been added though no verdict was skipped; the list is then written empty, so
    // that both forms of the report agree.
    if (out.skipped > 0) // as the count line
        for (const std::string& cause : out.causes)
            causes += (causes.empty() ? "" : ", ") + json_string(cause);
    const std::string counts = "{" + field("rules", json_number(out.number)) + ", " +
                               field("passed", json_number(out.passed)) + ", " +
                               field("failed", json_number(out.failed)) + ", " +
                               field("warned", json_number(out.warned)) + ", " +
                               field("not_judged", json_number(out.skipped)) + "}";
    // Counted afresh from the kept verdicts, while the counts above are the running totals of
    // record_verdict.
    const run_score score = score_report(out);
    const std::string score_text =
        "{" + field("passed", json_number(score.passed)) + ", " + field("judged", json_number(score.judged)) + "}";

    std::string text = "{" + field("program", json_string(run.program)) + ",\n";
    text += " " + json_string("run") + ": {";
    text += field("server", json_string(run.server)) + ", ";
    text += field("address", json_string(run.address)) + ", ";
    text += field("port", json_number(run.port)) + ", ";
    text += field("login", json_string_or_null(run.login)) + ", ";
    text += field("waits", "{" + waits + "}") + ", ";
    text += field("rules", run.rule_sets ? json_string(run.rfc_only ? "rfc" : "course") : "null") + ", ";
    // The fact's JSON is inserted unescaped, so it must be valid already. The trailing comma is
    // right even after the last fact, because "counts" follows.
    for (const json_fact& fact : run.facts)
        text += field(fact.name.c_str(), fact.json) + ", ";
    text += field("counts", counts) + ", ";
    text += field("score", score_text) + ", ";
    text += field("not_judged_because", "[" + causes + "]") + ", ";
    // Not json_number: that takes a size_t, which would turn a negative status into a huge number.
    text += field("status", std::to_string(status)) + "},\n";
    text += " " + json_string("verdicts") + ": [";
    // The number is the place in the list plus one. It matches the printed number as long as
    // verdicts are added through record_verdict, which raises out.number with each.
    for (std::size_t i = 0; i < out.verdicts.size(); ++i)
        text += std::string(i ? ",\n  " : "\n  ") + verdict_object(i + 1, out.verdicts[i]);
    text += out.verdicts.empty() ? "],\n" : "\n ],\n";
    text += " " + json_string("notes") + ": [";
    for (std::size_t i = 0; i < out.notes.size(); ++i)
        text += std::string(i ? ",\n  " : "\n  ") + "{" + field("after", json_number(out.notes[i].after)) + ", " +
                field("text", json_string(out.notes[i].text)) + "}";
    text += out.notes.empty() ? "]}\n" : "\n ]}\n";
    return text;
}
