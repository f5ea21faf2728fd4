// Printing verdicts, plain or as TAP, counting them, and the JSON report.
#include "report.h"

#include <cstdio>

namespace {

void print_plain(const verdict& judged)
{
    const char* word = judged.result == outcome::pass ? "PASS" : "FAIL";
    if (judged.detail.empty())
        std::printf("%s  %s\n", word, judged.label.c_str());
    else
        std::printf("%s  %s: %s\n", word, judged.label.c_str(), judged.detail.c_str());
}

// A pass keeps its detail on the test line; a failure puts it on a "# " line below, which TAP
// readers take as a diagnostic.
void print_tap(std::size_t number, const verdict& judged)
{
    const char* label = judged.label.c_str();
    const char* detail = judged.detail.c_str();
    if (judged.result == outcome::pass) {
        if (judged.detail.empty())
            std::printf("ok %zu - %s\n", number, label);
        else
            std::printf("ok %zu - %s: %s\n", number, label, detail);
    } else {
        std::printf("not ok %zu - %s\n# %s\n", number, label, detail);
    }
}

// An absent text becomes null, while one that is present but empty stays "". json_value differs:
// there an empty text is null too.
std::string json_optional(const std::optional<std::string>& text)
{
    return text ? json_string(*text) : "null";
}

std::string json_value(const std::string& text)
{
    return text.empty() ? "null" : json_string(text);
}

} // namespace

// The plan "1..total" is printed before any verdict, so under TAP `total` must equal the number of
// record_verdict calls that follow.
void begin_report(const report& out, const std::string& first_line, std::size_t total)
{
    if (out.tap) {
        std::printf("TAP version 13\n");
        std::printf("# %s\n", first_line.c_str());
        std::printf("1..%zu\n", total);
    } else {
        std::printf("%s\n", first_line.c_str());
    }
    std::fflush(stdout);
}

// Counts and keeps every verdict, even one that `quiet` leaves unprinted, so the summary and the
// JSON report still hold it.
void record_verdict(report& out, verdict judged)
{
    if (judged.result == outcome::pass)
        ++out.passed;
    else
        ++out.failed;
    // `judged` is moved from here, so the printing below reads the stored verdict. Its place gives
    // the TAP number: the first verdict makes the size 1 and prints as "ok 1".
    out.verdicts.push_back(std::move(judged));
    const verdict& kept = out.verdicts.back();
    // Under TAP every line stays, so that the plan holds.
    if (out.tap)
        print_tap(out.verdicts.size(), kept);
    else if (!out.quiet || kept.result == outcome::fail)
        print_plain(kept);
    std::fflush(stdout);
}

void end_report(const report& out)
{
    // Under TAP the summary starts with "# ", which makes it a comment and not a test line.
    std::printf("%s%zu queries: %zu passed, %zu failed\n", out.tap ? "# " : "", out.verdicts.size(), out.passed,
                out.failed);
    std::fflush(stdout);
}

// Stands in place of begin_report, since a TAP stream holds one plan.
void print_skipped_plan(const std::string& reason)
{
    std::printf("TAP version 13\n1..0 # SKIP %s\n", reason.c_str());
}

// A report without any verdict also gives 0, as only failures count.
int report_status(const report& out)
{
    return out.failed == 0 ? 0 : 1;
}

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the byte C3 would otherwise reach snprintf as a negative number
        // and print as ffffffc3.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                // A backslash, the u, four digits and the ending null take seven of these bytes.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Gathers the whole report in memory and writes it in one go. `run.status` must be set before the
// call, and the file stays open for the caller.
bool write_json_report(std::FILE* file, const run_facts& run, const report& out)
{
    std::string text = "{\n  \"program\": \"dns-check\",\n  \"run\": {\n";
    text += "    \"server\": " + json_string(run.server) + ",\n";
    text += "    \"port\": " + std::to_string(run.port) + ",\n";
    text += "    \"login\": " + json_optional(run.login) + ",\n";
    text += "    \"mappings\": " + json_string(run.mappings) + ",\n";
    text += "    \"records\": " + std::to_string(run.records) + ",\n";
    text += "    \"command\": ";
    if (run.command.empty()) {
        text += "null";
    } else {
        text += "[";
        for (std::size_t i = 0; i < run.command.size(); ++i)
            text += (i ? ", " : "") + json_string(run.command[i]);
        text += "]";
    }
    char wait[32];
    // %g drops trailing zeros, so 0.5 gives 0.5 and 2.0 gives 2; it stands unquoted as a JSON
    // number.
    std::snprintf(wait, sizeof wait, "%g", run.wait_seconds);
    text += ",\n    \"waits\": {\"reply\": " + std::string(wait) + "},\n";
    text += "    \"counts\": {\"queries\": " + std::to_string(out.verdicts.size()) +
            ", \"passed\": " + std::to_string(out.passed) + ", \"failed\": " + std::to_string(out.failed) + "},\n";
    text += "    \"status\": " + std::to_string(run.status) + "\n  },\n  \"verdicts\": [";
    for (std::size_t i = 0; i < out.verdicts.size(); ++i) {
        const verdict& v = out.verdicts[i];
        // The comma goes before each verdict but the first, as JSON allows none after the last.
        text += i ? ",\n    {" : "\n    {";
        text += "\"id\": " + json_string(v.id);
        text += ", \"label\": " + json_string(v.label);
        text += ", \"level\": " + json_optional(v.level);
        text += ", \"verdict\": " + json_string(v.result == outcome::pass ? "PASS" : "FAIL");
        text += ", \"rfc\": " + json_optional(v.rfc);
        text += ", \"detail\": " + json_value(v.detail);
        text += ", \"got\": " + json_value(v.got);
        text += ", \"expected\": " + json_value(v.expected) + "}";
    }
    // Without verdicts the bracket closes on the same line, giving "verdicts": [].
    text += out.verdicts.empty() ? "]\n}\n" : "\n  ]\n}\n";
    // The flush makes an error in writing out buffered bytes, such as a full disk, show in the
    // result here.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}
