// Record lookup: one pass over the table selects the records of the queried
// name and type; the top-level call adds one step of alias following and, for
// PTR and unanswered AAAA queries, the name's aliases and its covering SOA.
#include "lookup.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "allocation.h"
#include "domain.h"

namespace {

constexpr std::size_t FIRST_CAPACITY = 5;

// The single-label name "stu", whose CNAME answers carry their targets' A
// records in the answer section itself.
constexpr std::array<std::uint8_t, 5> STU_NAME{3, 's', 't', 'u', 0};

// Names compare byte for byte up to their terminating zero, case included.
// A stored name is well formed, so it ends at its own terminator; `query` is
// the queried name up to its terminator, empty when it has none.
bool same_name(std::span<const std::uint8_t> stored, std::span<const std::uint8_t> query)
{
    return !query.empty() && equal_names(stored, query);
}

// An SOA record covers a name when its owner name, without the terminating
// zero, stands anywhere inside the queried name as a plain run of bytes; the
// root, empty, covers every name.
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

record_list new_list()
{
    record_list list;
    resize(list);
    return list;
}

void append_reference(record_list& list, const record_entry* record)
{
    if (list.size() == list.capacity())
        resize(list);
    list.push_back(record);
}

void append_all(record_list& list, const record_list& more)
{
    for (const record_entry* record : more)
        append_reference(list, record);
}

// The rdata of a referenced record: the name that an alias points to.
std::span<const std::uint8_t> target_of(const record_table& records, const record_entry* alias)
{
    return get_record(records, *alias).rdata;
}

// The first covering SOA record in table order, as the authority list.
record_list covering_soa(const record_table& records, std::span<const std::uint8_t> query_name)
{
    record_list soa = lookup(records, query_name, TYPE_SOA, 0).answers;
    if (soa.size() > 1)
        soa.erase(soa.begin() + 1, soa.end());
    return soa;
}

} // namespace

void resize(record_list& list)
{
    const bool grown = try_reserve(list, list.capacity() == 0 ? FIRST_CAPACITY : 2 * list.capacity());
    assert(grown && "*records != NULL");
}

lookup_result lookup(const record_table& records, std::span<const std::uint8_t> query_name,
                     std::int32_t query_type, std::uint8_t top_level)
{
    lookup_result result;
    result.records = &records;
    result.answers = new_list();
    const auto query = terminated_name(query_name);
    for (const record_entry& entry : records.entries) {
        const auto name = get_record_name(records, entry);
        // Most names of a table differ from the query in their length.
        const bool named = entry.name_length == query.size() && same_name(name, query);
        if (named)
            result.name_found = 1;
        const bool selected = query_type == TYPE_SOA ? entry.type == TYPE_SOA && covers(name, query_name)
                                                     : named && entry.type == query_type;
        if (selected)
            append_reference(result.answers, &entry);
    }
    if (top_level != 1)
        return result;

    switch (query_type) {
    case TYPE_CNAME:
        // One step: the A records of the first alias's target.
        if (!result.answers.empty()) {
            lookup_result targets = lookup(records, target_of(records, result.answers.front()), TYPE_A, 0);
            if (std::ranges::equal(terminated_name(query_name), STU_NAME))
                append_all(result.answers, targets.answers);
            else
                result.additional = std::move(targets.answers);
        }
        break;
    case TYPE_A:
        // No address: the name's aliases, then the first one's addresses.
        if (result.answers.empty()) {
            lookup_result aliases = lookup(records, query_name, TYPE_CNAME, 0);
            if (!aliases.answers.empty()) {
                const lookup_result targets = lookup(records, target_of(records, aliases.answers.front()), TYPE_A, 0);
                append_all(aliases.answers, targets.answers);
            }
            result.answers = std::move(aliases.answers);
        }
        break;
    case TYPE_PTR:
        result.additional = lookup(records, query_name, TYPE_CNAME, 0).answers;
        result.authority = covering_soa(records, query_name);
        result.name_found = 1;
        break;
    case TYPE_AAAA:
        // No address: the name's aliases, not followed, and the covering SOA.
        if (result.answers.empty()) {
            result.answers = lookup(records, query_name, TYPE_CNAME, 0).answers;
            result.authority = covering_soa(records, query_name);
        }
        break;
    default:
        break;
    }
    return result;
}

bool equal_names(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() != b.size())
        return false;
    constexpr std::size_t WORD = sizeof(std::uint64_t);
    if (a.size() < WORD)
        return std::ranges::equal(a, b);
    std::uint64_t first_a = 0;
    std::uint64_t first_b = 0;
    std::memcpy(&first_a, a.first(WORD).data(), WORD);
    std::memcpy(&first_b, b.first(WORD).data(), WORD);
    return first_a == first_b && std::ranges::equal(a.subspan(WORD), b.subspan(WORD));
}
