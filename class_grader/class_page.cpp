// The class page, one table.
#include "class_page.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "escape.h"
#include "gradebook.h"
#include "markup_text.h"

namespace {

// The columns of one half: its groups (a rule's label) in the order they
// first come, over every student graded.
std::vector<std::string> half_groups(const std::vector<student_result>& students, bool dhcp)
{
    // Students without this half, or with a reason in place of verdicts, add no columns. If that
    // holds for the whole class the list is empty, and the half keeps only its score column.
    std::vector<std::string> groups;
    std::map<std::string, bool> seen;
    for (const student_result& student : students) {
        const auto& half = dhcp ? student.dhcp : student.dns;
        if (!half || half->result.reason)
            continue;
        // The map serves as a set: emplace reports true only for a label not met before, and the
        // vector keeps the order of those first meetings, which the map, being sorted, would lose.
        for (const rule_result& rule : half->result.verdicts)
            if (seen.emplace(rule.label, true).second)
                groups.push_back(rule.label);
    }
    return groups;
}

// The worse of two verdicts: FAIL, WARN, SKIP, PASS in that order.
int severity(const std::string& verdict)
{
    // A verdict that is none of the three named here gets 0, the same as PASS.
    return verdict == "FAIL" ? 3 : verdict == "WARN" ? 2 : verdict == "SKIP" ? 1 : 0;
}

// Indexed by the result of severity(), so the order here must follow its numbers: 3 is "fail", 0
// is "pass". The style sheet in class_page_text uses the same names.
constexpr const char* SEVERITY_CLASS[] = {"pass", "skip", "warn", "fail"};

// A cell's text, linked to the half's byte-map page where the grader wrote
// one (the student's folder holds it as NAME.html; a login name is letters,
// digits, '_' and '-', safe in a link as it is).
std::string linked(const std::string& text, const std::string& href)
{
    // Only `href` is escaped here. `text` goes into the page as it is, so a caller must pass text
    // that is already fit for markup, as the counts like "3/5" below are.
    return href.empty() ? text : "<a href=\"" + markup_text(href) + "\">" + text + "</a>";
}

// Adds one student's cells for one half. A half that is present fills groups.size() + 1 columns,
// either as one wide cell with the reason or as the score and a cell for each group, so `groups`
// must be the same list that the header was built from.
void add_half_cells(std::string& page, const std::string& login, const std::optional<graded_half>& half,
                    const std::vector<std::string>& groups)
{
    if (!half)
        return;
    // The link is relative to class.html, which lies in the results folder beside the students'
    // folders. It has to match the path under which write_student_files stores the page.
    const std::string href = half->page.empty() ? std::string() : login + "/" + half->result.name + ".html";
    if (half->result.reason) {
        // The one added is the score column: with 4 groups the reason spans 5 columns.
        page += "<td class=\"reason\" colspan=\"" + std::to_string(groups.size() + 1) + "\">" +
                markup_text(*half->result.reason) + "</td>";
        return;
    }
    const half_result& result = half->result;
    page += "<td class=\"score\">" +
            linked(std::to_string(result.score_passed) + "/" + std::to_string(result.score_judged), href) + "</td>";
    for (const std::string& group : groups) {
        // Stays -1 only while no rule of the group has been found, since severity() gives 0 or
        // more. This tells a student whose report lacks the group, who gets an empty cell, from
        // one whose rules all passed.
        int worst = -1;
        std::size_t passed = 0;
        std::size_t count = 0;
        std::string lines;
        for (const rule_result& rule : result.verdicts) {
            if (rule.label != group)
                continue;
            ++count;
            passed += rule.verdict == "PASS";
            worst = std::max(worst, severity(rule.verdict));
            // The lines of the rules that did not pass become the cell's hover text. Verdicts
            // PASS, WARN and FAIL in one group give the text "1/3", the class "fail" and two lines
            // to hover for.
            if (rule.verdict != "PASS")
                lines += (lines.empty() ? "" : "\n") + rule.line;
        }
        if (worst < 0) {
            page += "<td class=\"none\"></td>";
            continue;
        }
        page += "<td class=\"" + std::string(SEVERITY_CLASS[worst]) + "\"" +
                (lines.empty() ? "" : " title=\"" + markup_text(lines) + "\"") + ">" +
                linked(std::to_string(passed) + "/" + std::to_string(count), href) + "</td>";
    }
}

} // namespace

std::string class_page_text(const std::vector<student_result>& students, const class_options& options)
{
    // Both lists are made once, over the whole class, and serve the header as well as the rows. A
    // list made per student would put cells under the wrong headings.
    const std::vector<std::string> dhcp_groups = options.dhcp ? half_groups(students, true) : std::vector<std::string>{};
    const std::vector<std::string> dns_groups = options.dns ? half_groups(students, false) : std::vector<std::string>{};
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Class grades</title>\n"
        "<style>\n"
        "table { border-collapse: collapse; font: 12px sans-serif; }\n"
        "th, td { border: 1px solid #999; padding: 2px 4px; text-align: center; }\n"
        "th.group { writing-mode: vertical-rl; font-weight: normal; }\n"
        "td.pass { background: #9d9; } td.fail { background: #e88; } td.warn { background: #ee8; }\n"
        "td.skip { background: #ccc; } td.reason { background: #e88; text-align: left; }\n"
        "</style>\n</head>\n<body>\n<h1>Class grades</h1>\n"
        "<p>Each cell: rules passed of the group's rules, coloured by its worst verdict (red FAIL, yellow WARN, "
        "grey not judged, green PASS); hover for the lines, follow a cell to the grader's page of that student's "
        "messages, byte by byte. Score: MUST rules passed of those judged.</p>\n"
        "<table>\n<tr><th rowspan=\"2\">login</th>";
    // The first header row holds the title of each half, spanning its score and groups; the second
    // row names those columns. The login heading spans both rows, so the second row has no cell
    // for it.
    if (options.dhcp)
        page += "<th colspan=\"" + std::to_string(dhcp_groups.size() + 1) + "\">DHCP (dhcp-check)</th>";
    if (options.dns)
        page += "<th colspan=\"" + std::to_string(dns_groups.size() + 1) + "\">DNS (dns-check)</th>";
    page += "</tr>\n<tr>";
    // The address of the list tells which half it belongs to. DHCP comes before DNS here, in the
    // row above and in the add_half_cells calls below, and the three must keep the same order.
    for (const auto* groups : {&dhcp_groups, &dns_groups}) {
        if ((groups == &dhcp_groups && !options.dhcp) || (groups == &dns_groups && !options.dns))
            continue;
        page += "<th>score</th>";
        for (const std::string& group : *groups)
            page += "<th class=\"group\">" + markup_text(group) + "</th>";
    }
    page += "</tr>\n";
    for (const student_result& student : students) {
        page += "<tr><th>" + markup_text(student.entry.login) + "</th>";
        add_half_cells(page, student.entry.login, student.dhcp, dhcp_groups);
        add_half_cells(page, student.entry.login, student.dns, dns_groups);
        page += "</tr>\n";
    }
    return page + "</table>\n</body>\n</html>\n";
}

bool write_class_page(const std::string& results, const std::vector<student_result>& students,
                      const class_options& options)
{
    const std::filesystem::path path = std::filesystem::path(results) / "class.html";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << class_page_text(students, options);
    // The flush comes before the test because written text may still be in the buffer, where a
    // full disk would go unnoticed. A file that could not be opened is caught here too, since its
    // stream stays in the failed state.
    if (!file.flush()) {
        std::fprintf(stderr, "grade-class: cannot write %s\n", escape_bytes(path.string()).c_str());
        return false;
    }
    return true;
}
