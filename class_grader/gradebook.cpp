// Writing the gradebook and each student's result files.
#include "gradebook.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "escape.h"
#include "json_text.h"
#include "markup_text.h"

namespace fs = std::filesystem;

namespace {

// The pointers lead into `student`, which must outlive the vector. DHCP comes before DNS, the
// order of the columns in gradebook_text, and a half the student does not have is left out.
std::vector<const graded_half*> halves_of(const student_result& student)
{
    std::vector<const graded_half*> halves;
    if (student.dhcp)
        halves.push_back(&*student.dhcp);
    if (student.dns)
        halves.push_back(&*student.dns);
    return halves;
}

// Written whole to a temporary name and renamed, so that a reader never
// sees half a file.
bool write_file(const fs::path& path, const std::string& text)
{
    // The temporary file lies in the same folder as the target, because a rename replaces a file
    // in one step only within one file system.
    const fs::path partial = path.string() + ".partial";
    {
        // The enclosing block closes the stream before the rename. The flush brings out write
        // errors while the old file is still in place, and a file that did not open fails the same
        // test.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file.flush()) {
            std::fprintf(stderr, "grade-class: cannot write %s\n", escape_bytes(path.string()).c_str());
            return false;
        }
    }
    std::error_code error;
    fs::rename(partial, path, error);
    if (error) {
        std::fprintf(stderr, "grade-class: cannot write %s: %s\n", escape_bytes(path.string()).c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

// A field of RFC 4180: quoted where it holds a comma, a quote or a line
// break, a quote inside written twice.
std::string csv_field(const std::string& text)
{
    // Text without special characters goes out unchanged. The text a "b" has quotes in it and
    // becomes "a ""b""", with the outer pair added and each inner quote doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// A rule's name in Gradescope and JUnit: "offer: op is BOOTREPLY", or the
// query, "host.stu. A".
std::string rule_name(const rule_result& rule)
{
    return rule.rule.empty() ? rule.label : rule.label + ": " + rule.rule;
}

// A rule counts towards the score where it is a MUST (or a query) and was
// judged.
bool counts_in_score(const rule_result& rule)
{
    // A SHOULD is left out even where it passed, and a SKIP or WARN is left out at any level, so
    // neither raises the highest score a student can reach.
    return rule.level != "SHOULD" && (rule.verdict == "PASS" || rule.verdict == "FAIL");
}

} // namespace

// Builds the tests first and adds up both totals on the way, so the totals at the top always equal
// the sums over the list. A MUST that passed, a MUST that failed and a SHOULD with a WARN give a
// score of 1 out of 2 and three tests.
std::string gradescope_text(const student_result& student)
{
    std::size_t score = 0;
    std::size_t max_score = 0;
    std::string tests;
    const auto add_test = [&](const std::string& name, std::size_t got, std::size_t most, bool passed,
                              const std::string& output) {
        // The separator goes before each test, with no comma before the first, because JSON allows
        // no comma after the last element.
        tests += tests.empty() ? "\n    " : ",\n    ";
        tests += "{\"name\": " + json_string(name) + ", \"score\": " + json_number(got) +
                 ", \"max_score\": " + json_number(most) + ", \"status\": " +
                 json_string(passed ? "passed" : "failed") + ", \"output\": " + json_string(output) + "}";
        score += got;
        max_score += most;
    };
    for (const graded_half* half : halves_of(student)) {
        const half_result& result = half->result;
        if (result.reason) {
            // A half that was not graded counts as one test with 0 of 1, so it lowers the result
            // instead of dropping out of the total.
            add_test(result.grader + ": not graded", 0, 1, false, *result.reason);
            continue;
        }
        for (const rule_result& rule : result.verdicts) {
            const bool counted = counts_in_score(rule);
            // Rules that do not count are still listed, worth 0 of 0. Their status follows the
            // verdict alone, so a WARN or SKIP shows as "failed" without costing a point.
            add_test(result.grader + ": " + rule_name(rule), counted && rule.verdict == "PASS" ? 1 : 0,
                     counted ? 1 : 0, rule.verdict == "PASS", rule.line);
        }
    }
    return "{\"score\": " + json_number(score) + ", \"max_score\": " + json_number(max_score) + ",\n \"tests\": [" +
           tests + "\n ]}\n";
}

// Makes one suite for each half the student has and adds its counts to the totals of the root
// element. Those totals stand in the opening tag, so the suites are collected first and the root
// is put around them at the end.
std::string junit_text(const student_result& student)
{
    std::string suites;
    std::size_t all_tests = 0;
    std::size_t all_failures = 0;
    std::size_t all_skipped = 0;
    std::size_t all_errors = 0;
    for (const graded_half* half : halves_of(student)) {
        const half_result& result = half->result;
        const std::string suite_name = markup_text(result.grader);
        if (result.reason) {
            // A half without verdicts becomes a suite with a single test in error. That keeps
            // `errors` for halves that could not be graded and `failures` for rules that were
            // judged and broken.
            suites += "  <testsuite name=\"" + suite_name + "\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\">\n"
                      "    <testcase classname=\"" + suite_name + "\" name=\"not graded\">\n"
                      "      <error message=\"" + markup_text(*result.reason) + "\"/>\n"
                      "    </testcase>\n"
                      "  </testsuite>\n";
            ++all_tests;
            ++all_errors;
            continue;
        }
        std::string cases;
        std::size_t failures = 0;
        std::size_t skipped = 0;
        for (const rule_result& rule : result.verdicts) {
            // A query has no rule text, so its label is the test's name and the grader alone its
            // class. For the label "offer" and the rule "op is BOOTREPLY" under a grader called
            // dhcp-check, the class is "dhcp-check.offer" and the name is the rule.
            const std::string class_name =
                markup_text(rule.rule.empty() ? result.grader : result.grader + "." + rule.label);
            const std::string name = markup_text(rule.rule.empty() ? rule.label : rule.rule);
            cases += "    <testcase classname=\"" + class_name + "\" name=\"" + name + "\"";
            // A passed test has no content and closes itself. The other verdicts open the element,
            // add one child and share the closing tag at the end of the loop.
            if (rule.verdict == "PASS") {
                cases += "/>\n";
                continue;
            }
            cases += ">\n";
            if (rule.verdict == "FAIL") {
                ++failures;
                cases += "      <failure message=\"" + markup_text(rule.detail) + "\">" + markup_text(rule.line) +
                         "</failure>\n";
            } else if (rule.verdict == "SKIP") {
                ++skipped;
                cases += "      <skipped message=\"" + markup_text(rule.detail) + "\"/>\n";
            } else {
                // A WARN: a SHOULD not followed, which fails nothing.
                cases += "      <system-out>" + markup_text(rule.line) + "</system-out>\n";
            }
            cases += "    </testcase>\n";
        }
        // The opening tag carries the counts, so it can be written only after the loop over the
        // verdicts. A WARN is part of `tests` alone: one verdict each of PASS, FAIL, SKIP and WARN
        // gives 4 tests, 1 failure and 1 skipped.
        suites += "  <testsuite name=\"" + suite_name + "\" tests=\"" + std::to_string(result.verdicts.size()) +
                  "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                  std::to_string(skipped) + "\">\n" + cases + "  </testsuite>\n";
        all_tests += result.verdicts.size();
        all_failures += failures;
        all_skipped += skipped;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + markup_text(student.entry.login) +
           "\" tests=\"" + std::to_string(all_tests) + "\" failures=\"" + std::to_string(all_failures) +
           "\" errors=\"" + std::to_string(all_errors) + "\" skipped=\"" + std::to_string(all_skipped) + "\">\n" +
           suites + "</testsuites>\n";
}

std::string log_text(const bounded_text& log)
{
    std::string text = log.text;
    if (log.dropped > 0) {
        // The cut may fall in the middle of a line, so a line break is added to give the notice a
        // line of its own. An empty log gets none, which avoids a blank first line.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        // The 1 MiB is fixed text and is not taken from `log`, so it has to be changed along with
        // the limit used when the log is collected.
        text += "--- server.log cut at 1 MiB: " + std::to_string(log.dropped) + " more bytes were not kept ---\n";
    }
    return text;
}

// The header follows `options`, while each row follows the halves the student holds. The columns
// line up only if every student has exactly the halves selected in `options`; with both that makes
// 13 fields a row.
std::string gradebook_text(const std::vector<student_result>& students, const class_options& options)
{
    std::vector<std::string> halves;
    if (options.dhcp)
        halves.push_back("dhcp");
    if (options.dns)
        halves.push_back("dns");
    std::string text = "login";
    for (const std::string& half : halves)
        for (const char* column : {"passed", "failed", "warned", "not_judged", "score", "reason"})
            text += "," + half + "_" + column;
    // RFC 4180 ends its records with CR LF, hence the explicit "\r\n" here and after each row.
    text += "\r\n";
    for (const student_result& student : students) {
        text += csv_field(student.entry.login);
        for (const graded_half* half : halves_of(student)) {
            const half_result& result = half->result;
            if (result.reason) {
                // Six commas leave passed, failed, warned, not_judged and score empty and put the
                // reason into the sixth field of the half.
                text += ",,,,,," + csv_field(*result.reason);
                continue;
            }
            // The last comma opens an empty reason field, so that a graded half also fills six
            // fields.
            text += "," + std::to_string(result.passed) + "," + std::to_string(result.failed) + "," +
                    std::to_string(result.warned) + "," + std::to_string(result.not_judged) + "," +
                    score_text(result) + ",";
        }
        text += "\r\n";
    }
    return text;
}

bool write_student_files(const std::string& results, const student_result& student)
{
    const fs::path folder = fs::path(results) / student.entry.login;
    std::error_code error;
    // Without this a dns.json from an earlier run would remain beside the results of a run that
    // graded DHCP only. The login becomes part of a path that is deleted with all its contents, so
    // it must be a plain, non-empty name; looks_like_login keeps '/' and '.' out when the class
    // file is read.
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "grade-class: cannot make %s: %s\n", escape_bytes(folder.string()).c_str(),
                     error.message().c_str());
        return false;
    }
    bool written = true;
    for (const graded_half* half : halves_of(student))
        if (!half->json.empty()) {
            // write_file stands to the left of `&&` so that it runs even after an earlier file has
            // failed. With the operands swapped, the first failure would skip the files that
            // follow. The page is written only beside a report, never alone.
            written = write_file(folder / (half->result.name + ".json"), half->json) && written;
            if (!half->page.empty())
                written = write_file(folder / (half->result.name + ".html"), half->page) && written;
        }
    // These three files are written for each student, even one without any report, whose reasons
    // then appear in results.json and junit.xml.
    written = write_file(folder / "results.json", gradescope_text(student)) && written;
    written = write_file(folder / "junit.xml", junit_text(student)) && written;
    written = write_file(folder / "server.log", log_text(student.log)) && written;
    return written;
}

bool write_gradebook(const std::string& results, const std::vector<student_result>& students,
                     const class_options& options)
{
    return write_file(fs::path(results) / "gradebook.csv", gradebook_text(students, options));
}
