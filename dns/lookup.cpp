// Record lookup: one pass over the table selects the records of the queried
// name and type; the top-level call adds one step of alias following and, for
// PTR and unanswered AAAA queries, the name's aliases and its covering SOA.
#include "lookup.h"

#include <algorithm>
#include <array>

#include "domain.h"

namespace {

// The single-label name "stu", whose CNAME answers carry their targets' A
// records in the answer section itself.
constexpr std::array<std::uint8_t, 5> STU_NAME{3, 's', 't', 'u', 0};

void append_all(record_list& list, const record_list& more)
{
    list.insert(list.end(), more.begin(), more.end());
}

// The rdata of a referenced record: the name that an alias points to.
std::span<const std::uint8_t> target_of(const record_table& records, const record_entry* alias)
{
    return get_record(records, *alias).rdata;
}

// The first covering SOA record in table order, as the authority list.
record_list covering_soa(const record_table& records, std::span<const std::uint8_t> query_name)
{
    record_list soa = lookup(records, query_name, TYPE_SOA, false).answers;
    if (soa.size() > 1)
        soa.erase(soa.begin() + 1, soa.end());
    return soa;
}

// The top-level call's second stage over the first pass's `result`. The
// passes over the queried name itself, for its CNAME records and for its
// covering SOA, are asked of `aliases` and `soa`, and only where the rules
// need them.
template <class Aliases, class Soa>
void add_second_stage(const record_table& records, std::span<const std::uint8_t> query_name,
                      std::uint16_t query_type, lookup_result& result, Aliases aliases, Soa soa)
{
    switch (query_type) {
    case TYPE_CNAME:
        // One step: the A records of the first alias's target.
        if (!result.answers.empty()) {
            lookup_result targets = lookup(records, target_of(records, result.answers.front()), TYPE_A, false);
            if (std::ranges::equal(terminated_name(query_name), STU_NAME))
                append_all(result.answers, targets.answers);
            else
                result.additional = std::move(targets.answers);
        }
        break;
    case TYPE_A:
        // No address: the name's aliases, then the first one's addresses.
        if (result.answers.empty()) {
            record_list found = aliases();
            if (!found.empty()) {
                const lookup_result targets = lookup(records, target_of(records, found.front()), TYPE_A, false);
                append_all(found, targets.answers);
            }
            result.answers = std::move(found);
        }
        break;
    case TYPE_PTR:
        result.additional = aliases();
        result.authority = soa();
        result.name_found = true;
        break;
    case TYPE_AAAA:
        // No address: the name's aliases, not followed, and the covering SOA.
        if (result.answers.empty()) {
            result.answers = aliases();
            result.authority = soa();
        }
        break;
    default:
        break;
    }
}

} // namespace

bool covers(std::span<const std::uint8_t> soa_name, std::span<const std::uint8_t> query_name)
{
    const auto owner = terminated_name(soa_name);
    const auto query = terminated_name(query_name);
    if (owner.empty() || query.empty())
        return false;
    const auto needle = owner.first(owner.size() - 1);
    const auto haystack = query.first(query.size() - 1);
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end() ||
           needle.empty();
}

lookup_result lookup(const record_table& records, std::span<const std::uint8_t> query_name,
                     std::uint16_t query_type, bool top_level)
{
    lookup_result result;
    result.records = &records;
    const auto query = terminated_name(query_name);
    for (const record_entry& entry : records.entries) {
        const record_match match = match_record(entry, get_record_name(records, entry), query, query_type);
        if (match.named)
            result.name_found = true;
        if (match.selected)
            result.answers.push_back(&entry);
    }
    if (!top_level)
        return result;
    add_second_stage(
        records, query_name, query_type, result,
        [&] { return lookup(records, query_name, TYPE_CNAME, false).answers; },
        [&] { return covering_soa(records, query_name); });
    return result;
}

lookup_result lookup_early(const record_table& records, const early_matches& early)
{
    lookup_result result;
    result.records = &records;
    result.answers = early.answers;
    result.name_found = early.name_found;
    add_second_stage(
        records, early.query, early.type, result, [&] { return early.aliases; }, [&] { return early.covering_soa; });
    return result;
}
