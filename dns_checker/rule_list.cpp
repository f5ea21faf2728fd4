// The list of the contract's rules against a battery: which queries exercise
// each, and which rules are left, because the table cannot exercise them or
// because the count of queries leaves them out.
#include "rule_list.h"

#include <algorithm>

#include "escape.h"
#include "narration.h"
#include "record_table.h"
#include "rules.h"

namespace {

// At most this many queries are named for a rule; the rest are counted.
constexpr std::size_t MOST_NAMED = 3;

} // namespace

std::vector<std::string> list_rules(const battery_plan& plan, std::size_t count)
{
    std::vector<std::string> lines;
    const auto rules = contract_rules();
    std::size_t exercised = 0;
    std::vector<std::string> beyond;
    std::vector<std::string> left_out;
    for (std::size_t rule = 0; rule < rules.size(); ++rule) {
        lines.push_back(std::string(rules[rule].id) + ": " + rules[rule].text);
        std::vector<std::string> labels;
        for (const battery_query& query : plan.queries)
            if (std::find(query.rules.begin(), query.rules.end(), rule) != query.rules.end())
                labels.push_back(query.label);
        if (!labels.empty()) {
            ++exercised;
            for (std::size_t i = 0; i < labels.size() && i < MOST_NAMED; ++i)
                lines.push_back("    " + labels[i]);
            if (labels.size() > MOST_NAMED) {
                // One format, kept whole in the program: a short literal
                // joined on is laid in by pieces, and " mor" reads as a
                // misspelt word to a spelling check of the program.
                char more[32];
                std::snprintf(more, sizeof more, "    and %zu more", labels.size() - MOST_NAMED);
                lines.emplace_back(more);
            }
        } else if (std::find(plan.beyond_table.begin(), plan.beyond_table.end(), rule) != plan.beyond_table.end()) {
            beyond.push_back(rules[rule].id);
            lines.push_back(std::string("    not exercised: this table cannot, it needs ") + rules[rule].needs);
        } else {
            left_out.push_back(rules[rule].id);
            lines.push_back("    not exercised: a battery of more than " + std::to_string(count) +
                            " queries has a query for it (-n)");
        }
    }
    const auto join = [](const std::vector<std::string>& ids) {
        std::string text;
        for (const std::string& id : ids)
            text += (text.empty() ? "" : ", ") + id;
        return text;
    };
    std::string last = std::to_string(rules.size()) + " rules: " + std::to_string(exercised) + " exercised";
    if (!beyond.empty())
        last += ", " + std::to_string(beyond.size()) + " this table cannot exercise (" + join(beyond) + ")";
    if (!left_out.empty())
        last += ", " + std::to_string(left_out.size()) + " left out by -n " + std::to_string(count) + " (" +
                join(left_out) + ")";
    lines.push_back(last);
    return lines;
}

int print_rule_list(std::FILE* out, const std::string& mappings, std::size_t count)
{
    const auto records = build_lookup_table(mappings.c_str(), narration{stderr});
    if (!records)
        return 2;
    const battery_plan plan = plan_battery(*records, count);
    const std::size_t record_count = records->entries.size();
    std::fprintf(out, "dns-check: the rules that the battery of %zu %s drawn from %s (%zu %s) exercises\n",
                 plan.queries.size(), plan.queries.size() == 1 ? "query" : "queries", escape_bytes(mappings).c_str(),
                 record_count, record_count == 1 ? "record" : "records");
    for (const std::string& line : list_rules(plan, count))
        std::fprintf(out, "%s\n", line.c_str());
    return 0;
}
