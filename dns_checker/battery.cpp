// Choosing the battery: owner names from the table, the fixed cases behind
// them, each query with its own XID and its reference reply.
#include "battery.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "byte_reader.h"
#include "domain.h"
#include "lookup.h"
#include "message.h"
#include "record_types.h"
#include "rules.h"
#include "slug.h"

namespace {

using name_bytes = std::vector<std::uint8_t>;

// The XIDs of the battery count up from here, clear of the special XIDs 1
// and 2.
constexpr std::uint16_t FIRST_XID = 0x1000;
// The types a query may ask for where a name holds none of them: the first
// one the name does not hold is asked.
constexpr std::uint16_t ABSENT_TYPE_ORDER[] = {TYPE_MX, TYPE_NS, TYPE_AAAA, TYPE_A, TYPE_SOA, TYPE_CNAME, TYPE_PTR};
// How many (name, type) pairs the search for a compressed answer tries at
// most, and how many of the largest answers the search for one over 512
// bytes builds.
constexpr std::size_t MOST_COMPRESSION_TRIES = 200;
constexpr std::size_t MOST_TRUNCATION_TRIES = 4;
// The search for a query for each rule of the contract: how many records of
// each kind it takes its first tries from, and how many queries it builds
// at most in all. Each lookup passes over the whole table, so a large table
// gets fewer tries: at most MOST_RULE_VISITS records looked at in all, and
// never fewer than LEAST_RULE_TRIES queries.
constexpr std::size_t MOST_HINTS = 16;
constexpr std::size_t MOST_RULE_TRIES = 1500;
constexpr std::size_t LEAST_RULE_TRIES = 32;
constexpr std::size_t MOST_RULE_VISITS = 30'000'000;
// The types a query of the search asks, for every owner name in turn.
constexpr std::uint16_t QUERY_TYPE_ORDER[] = {TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA, TYPE_PTR, TYPE_MX, TYPE_AAAA};
constexpr std::uint16_t TYPE_OPT = 41; // RFC 6891
constexpr std::uint16_t TYPE_TXT = 16;
constexpr std::uint16_t TYPE_ANY = 255;
constexpr std::uint16_t CLASS_CH = 3;

struct owner {
    name_bytes name;
    std::vector<std::uint16_t> types; // in the order the table first holds them
};

// The owner names of the table in file order, each with its types.
std::vector<owner> collect_owners(const record_table& records)
{
    std::vector<owner> owners;
    std::map<name_bytes, std::size_t> index;
    for (const record_entry& entry : records.entries) {
        const auto name = get_record_name(records, entry);
        name_bytes key(name.begin(), name.end());
        auto [at, added] = index.try_emplace(key, owners.size());
        if (added)
            owners.push_back({std::move(key), {}});
        auto& types = owners[at->second].types;
        if (std::find(types.begin(), types.end(), entry.type) == types.end())
            types.push_back(entry.type);
    }
    return owners;
}

std::string type_name(std::uint16_t type)
{
    const record_type* known = find_record_type(type);
    return known ? known->mnemonic : std::to_string(type);
}

// How a query's label shows its name.
constexpr name_text_form LABEL_NAME{"", "?"};

name_bytes text_name(const std::string& text)
{
    const auto converted = convert_domain(text);
    const auto name = terminated_name(converted);
    return name_bytes(name.begin(), name.end());
}

// What a battery's queries share as they are made: the table, the XIDs so
// far and the ids handed out.
struct battery_maker {
    const record_table& records;
    std::vector<battery_query>& queries;
    std::set<std::string> ids;
};

std::string make_id(battery_maker& maker, const std::string& label)
{
    std::string id = hyphenate_words(label);
    if (id.empty())
        id = "query";
    std::string unique = id;
    for (int n = 2; !maker.ids.insert(unique).second; ++n)
        unique = id + "-" + std::to_string(n);
    return unique;
}

std::uint16_t next_xid(const battery_maker& maker)
{
    return static_cast<std::uint16_t>(FIRST_XID + maker.queries.size());
}

void add_datagram(battery_maker& maker, const std::string& label, std::vector<std::uint8_t> datagram)
{
    battery_query query;
    query.id = make_id(maker, label);
    query.label = label;
    query.reference = build_reference(maker.records, datagram);
    query.datagram = std::move(datagram);
    maker.queries.push_back(std::move(query));
}

void add_query(battery_maker& maker, const std::string& label, const name_bytes& name, std::uint16_t type)
{
    add_datagram(maker, label, build_query(next_xid(maker), name, type));
}

std::string query_label(const name_bytes& name, std::uint16_t type)
{
    return name_text(name, LABEL_NAME) + " " + type_name(type);
}

// The queries of one owner: each type it holds, then one it does not.
std::vector<std::uint16_t> owner_types(const owner& held)
{
    std::vector<std::uint16_t> types = held.types;
    for (std::uint16_t type : ABSENT_TYPE_ORDER) {
        if (std::find(held.types.begin(), held.types.end(), type) == held.types.end()) {
            types.push_back(type);
            break;
        }
    }
    return types;
}

// The positions of `k` owners of `n`: the first, the last and evenly
// between.
std::vector<std::size_t> spread(std::size_t n, std::size_t k)
{
    std::vector<std::size_t> positions;
    if (k == 1) {
        positions.push_back(0);
        return positions;
    }
    for (std::size_t j = 0; j < k; ++j) {
        const std::size_t at = (j * (n - 1) + (k - 1) / 2) / (k - 1);
        if (positions.empty() || positions.back() != at)
            positions.push_back(at);
    }
    return positions;
}

std::size_t count_queries(const std::vector<owner>& owners, const std::vector<std::size_t>& positions)
{
    std::size_t total = 0;
    for (std::size_t at : positions)
        total += owner_types(owners[at]).size();
    return total;
}

// The most owners whose queries fit `budget`, spread over the table.
std::vector<std::size_t> choose_owners(const std::vector<owner>& owners, std::size_t budget)
{
    std::vector<std::size_t> chosen = spread(owners.size(), 1);
    for (std::size_t k = 2; k <= owners.size(); ++k) {
        auto positions = spread(owners.size(), k);
        if (count_queries(owners, positions) > budget)
            break;
        chosen = std::move(positions);
    }
    return chosen;
}

bool holds_name(const std::set<name_bytes>& held, const name_bytes& name)
{
    return held.count(name) != 0;
}

// A name the table does not hold, made from `make(n)` for n = 0, 1, ...
template <typename Make>
name_bytes unheld_name(const std::set<name_bytes>& held, Make make)
{
    for (int n = 0;; ++n) {
        name_bytes name = make(n);
        if (!holds_name(held, name))
            return name;
    }
}

// `label` in front of `name`; where that passes 255 bytes, `label` under
// the root.
name_bytes prefixed(const std::string& label, const name_bytes& name)
{
    name_bytes out;
    out.reserve(1 + label.size() + name.size());
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
    if (out.size() + name.size() <= MAX_NAME_LENGTH)
        out.insert(out.end(), name.begin(), name.end());
    else
        out.push_back(0);
    return out;
}

name_bytes parent_of(const name_bytes& name)
{
    return name_bytes(name.begin() + 1 + name[0], name.end());
}

std::vector<std::uint8_t> header_bytes(std::uint16_t xid, std::uint16_t flags, std::uint16_t qdcount,
                                       std::uint16_t ancount, std::uint16_t arcount)
{
    std::vector<std::uint8_t> bytes(HEADER_LENGTH);
    byte_writer writer{bytes};
    write_u16_be(writer, xid);
    write_u16_be(writer, flags);
    write_u16_be(writer, qdcount);
    write_u16_be(writer, ancount);
    write_u16_be(writer, 0);
    write_u16_be(writer, arcount);
    return bytes;
}

void append_u16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A query for `name` and `type` with a header of its own and what follows
// the question.
std::vector<std::uint8_t> shaped_query(std::uint16_t xid, std::uint16_t flags, std::uint16_t qdcount,
                                       std::uint16_t ancount, std::uint16_t arcount, const name_bytes& name,
                                       std::uint16_t type, std::uint16_t qclass)
{
    auto bytes = header_bytes(xid, flags, qdcount, ancount, arcount);
    bytes.insert(bytes.end(), name.begin(), name.end());
    append_u16(bytes, type);
    append_u16(bytes, qclass);
    return bytes;
}

// Whether the answers of a query are written otherwise with XID 2, which
// writes them uncompressed: the case is worth sending only then.
bool compresses_otherwise_with_xid_2(const record_table& records, const name_bytes& name, std::uint16_t type)
{
    const auto normal = build_reference(records, build_query(FIRST_XID, name, type));
    const auto whole = build_reference(records, build_query(2, name, type));
    if (normal.replies.size() != 1 || whole.replies.size() != 1)
        return false;
    auto a = normal.replies[0];
    auto b = whole.replies[0];
    // ANCOUNT, bytes 6 and 7: XID 2 changes only a response with answers.
    if (a.size() < HEADER_LENGTH || b.size() < HEADER_LENGTH || (a[6] == 0 && a[7] == 0))
        return false;
    a[0] = b[0];
    a[1] = b[1];
    return a != b;
}

// The (name, type) pairs of the largest answers by the records' own sizes,
// the largest first: where an answer passes 512 bytes, it is among them.
std::vector<std::pair<name_bytes, std::uint16_t>> largest_answers(const record_table& records)
{
    std::map<std::pair<name_bytes, std::uint16_t>, std::size_t> sizes;
    for (const record_entry& entry : records.entries) {
        const resource_record record = get_record(records, entry);
        sizes[{name_bytes(record.name.begin(), record.name.end()), record.type}] +=
            record.name.size() + 10 + record.rdlength;
    }
    std::vector<std::pair<std::size_t, std::pair<name_bytes, std::uint16_t>>> largest;
    for (const auto& [key, size] : sizes)
        largest.emplace_back(size, key);
    std::stable_sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<name_bytes, std::uint16_t>> out;
    for (std::size_t i = 0; i < largest.size() && i < MOST_TRUNCATION_TRIES; ++i)
        out.push_back(largest[i].second);
    return out;
}

// The fixed cases, in their order, each made from the table.
void add_fixed_cases(battery_maker& maker, const std::vector<owner>& owners)
{
    const record_table& records = maker.records;
    std::set<name_bytes> held;
    for (const owner& o : owners)
        held.insert(o.name);
    const owner& first = owners.front();
    const std::uint16_t first_type = first.types.front();

    // Names the table does not hold: a label in front of a held name, a
    // sibling of one (both answered RCODE 2), and a reverse name without a
    // PTR record (RCODE 3).
    const name_bytes in_front =
        unheld_name(held, [&](int n) { return prefixed("not-held" + (n ? std::to_string(n) : ""), first.name); });
    add_query(maker, query_label(in_front, TYPE_A) + " (a name not held)", in_front, TYPE_A);
    // A sibling under a parent that is not the root, where the table has
    // a name of two labels or more.
    auto with_parent = std::find_if(owners.begin(), owners.end(),
                                    [](const owner& o) { return o.name[0] != 0 && parent_of(o.name)[0] != 0; });
    if (with_parent == owners.end())
        with_parent = std::find_if(owners.begin(), owners.end(), [](const owner& o) { return o.name[0] != 0; });
    if (with_parent != owners.end()) {
        const name_bytes parent = parent_of(with_parent->name);
        const name_bytes sibling =
            unheld_name(held, [&](int n) { return prefixed("sibling" + (n ? std::to_string(n) : ""), parent); });
        add_query(maker, query_label(sibling, TYPE_A) + " (a sibling not held)", sibling, TYPE_A);
    }
    const name_bytes reverse = unheld_name(
        held, [](int n) { return text_name(std::to_string(255 - n % 256) + "." + std::to_string(255 - n / 256) +
                                           ".255.255.in-addr.arpa."); });
    add_query(maker, query_label(reverse, TYPE_PTR) + " (no PTR record)", reverse, TYPE_PTR);

    // A held name in other letter case: quorin compares names byte for byte.
    for (const owner& o : owners) {
        name_bytes other = o.name;
        bool changed = false;
        for (std::size_t i = 0; i < other.size();) {
            const std::size_t length = other[i];
            for (std::size_t j = i + 1; j <= i + length && j < other.size(); ++j) {
                const unsigned char c = other[j];
                if (std::isalpha(c)) {
                    other[j] = static_cast<std::uint8_t>(std::islower(c) ? std::toupper(c) : std::tolower(c));
                    changed = true;
                }
            }
            if (length == 0)
                break;
            i += length + 1;
        }
        if (changed && !holds_name(held, other)) {
            // A type the name holds records of, SOA last: the SOA records
            // that cover a name do not depend on its letter case.
            const auto type =
                std::find_if(o.types.begin(), o.types.end(), [](std::uint16_t t) { return t != TYPE_SOA; });
            const std::uint16_t asked = type != o.types.end() ? *type : o.types.front();
            add_query(maker, query_label(other, asked) + " (other letter case)", other, asked);
            break;
        }
    }

    // XID 2: the answers written whole, for a query whose answer compresses.
    std::size_t tries = 0;
    bool found = false;
    for (const owner& o : owners) {
        for (std::uint16_t type : o.types) {
            if (found || ++tries > MOST_COMPRESSION_TRIES)
                break;
            if (compresses_otherwise_with_xid_2(records, o.name, type)) {
                add_datagram(maker, "xid 2 " + query_label(o.name, type), build_query(2, o.name, type));
                found = true;
            }
        }
    }
    // XID 1: one of the two root name servers, either passes.
    add_datagram(maker, "xid 1 " + query_label(first.name, first_type), build_query(1, first.name, first_type));

    // Loopback answers, authoritative: the reverse name of 127.0.0.1.1 and an
    // address in 127.0.0.0/8.
    const name_bytes loopback = text_name("1.1.0.127.in-addr.arpa.");
    add_query(maker, query_label(loopback, TYPE_PTR) + " (loopback)", loopback, TYPE_PTR);
    for (const record_entry& entry : records.entries) {
        const resource_record record = get_record(records, entry);
        if (record.type == TYPE_A && record.rdlength == 4 && record.rdata[0] == 127) {
            const name_bytes name(record.name.begin(), record.name.end());
            add_query(maker, query_label(name, TYPE_A) + " (loopback)", name, TYPE_A);
            break;
        }
    }

    // An answer over 512 bytes, where the table has one: the largest
    // answers by the records' own sizes are built until one is truncated.
    for (const auto& [name, type] : largest_answers(records)) {
        const auto reference = build_reference(records, build_query(FIRST_XID, name, type));
        if (reference.replies.size() == 1 && reference.replies[0].size() >= HEADER_LENGTH &&
            (reference.replies[0][2] & (FLAG_TC >> 8)) != 0) {
            add_query(maker, query_label(name, type) + " (over 512 bytes)", name, type);
            break;
        }
    }

    // The queries that quorin refuses with its 12-byte error reply.
    const name_bytes& name = first.name;
    const auto refused = [&](const std::string& label, std::uint16_t flags, std::uint16_t qdcount,
                             std::uint16_t ancount, std::uint16_t arcount, std::uint16_t type, std::uint16_t qclass) {
        add_datagram(maker, label, shaped_query(next_xid(maker), flags, qdcount, ancount, arcount, name, type, qclass));
    };
    refused("flags 0x0000 (RD clear)", 0x0000, 1, 0, 0, first_type, CLASS_IN);
    refused("flags 0x0120 (AD set)", 0x0120, 1, 0, 0, first_type, CLASS_IN);
    refused("flags 0x8100 (QR set)", 0x8100, 1, 0, 0, first_type, CLASS_IN);
    refused("flags 0x0900 (opcode 1)", 0x0900, 1, 0, 0, first_type, CLASS_IN);
    refused("qdcount 0", FLAG_RD, 0, 0, 0, first_type, CLASS_IN);
    refused("qdcount 2", FLAG_RD, 2, 0, 0, first_type, CLASS_IN);
    refused("ancount 1", FLAG_RD, 1, 1, 0, first_type, CLASS_IN);
    {
        // RFC 6891 section 6.1.2: root owner, TYPE 41, CLASS the UDP payload
        // size, TTL the extended RCODE and flags, no rdata.
        auto datagram = shaped_query(next_xid(maker), FLAG_RD, 1, 0, 1, name, first_type, CLASS_IN);
        const std::uint8_t opt[] = {0, 0, TYPE_OPT, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
        datagram.insert(datagram.end(), std::begin(opt), std::end(opt));
        add_datagram(maker, "EDNS OPT record", std::move(datagram));
    }
    {
        // The question name a pointer to itself, offset 12.
        auto datagram = header_bytes(next_xid(maker), FLAG_RD, 1, 0, 0);
        datagram.insert(datagram.end(), {0xC0, 0x0C});
        append_u16(datagram, TYPE_A);
        append_u16(datagram, CLASS_IN);
        add_datagram(maker, "compression pointer in the question", std::move(datagram));
    }
    {
        // Five labels: four of 63 bytes and one of 10, 268 bytes in all.
        name_bytes longest;
        for (int i = 0; i < 4; ++i) {
            longest.push_back(63);
            longest.insert(longest.end(), 63, static_cast<std::uint8_t>('a' + i));
        }
        longest.push_back(10);
        longest.insert(longest.end(), 10, 'e');
        longest.push_back(0);
        add_datagram(maker, "name of " + std::to_string(longest.size()) + " bytes",
                     shaped_query(next_xid(maker), FLAG_RD, 1, 0, 0, longest, TYPE_A, CLASS_IN));
    }
    {
        // A label of 63 bytes of which the datagram holds 3.
        auto datagram = header_bytes(next_xid(maker), FLAG_RD, 1, 0, 0);
        datagram.insert(datagram.end(), {63, 'a', 'b', 'c'});
        add_datagram(maker, "label past the datagram", std::move(datagram));
    }
    refused("QTYPE 255 (ANY)", FLAG_RD, 1, 0, 0, TYPE_ANY, CLASS_IN);
    refused("QTYPE 16 (TXT)", FLAG_RD, 1, 0, 0, TYPE_TXT, CLASS_IN);
    refused("QCLASS 3 (CH)", FLAG_RD, 1, 0, 0, first_type, CLASS_CH);

    // Shorter than a header: silence is due.
    auto short_datagram = build_query(next_xid(maker), name, first_type);
    short_datagram.resize(HEADER_LENGTH - 1);
    add_datagram(maker, "11 bytes", std::move(short_datagram));
    maker.queries.back().silence = "no reply: 11 bytes is not a DNS message";
}

// A query the search for the rules may try: a name and type, with XID 2 or
// an XID of the battery's own.
struct candidate {
    name_bytes name;
    std::uint16_t type = 0;
    bool xid_2 = false;
    bool operator<(const candidate& other) const
    {
        return std::tie(name, type, xid_2) < std::tie(other.name, other.type, other.xid_2);
    }
};

// The names an SOA query may ask so that the owner's bytes stand inside the
// name otherwise than as its last labels: the owner's labels with a label
// after them ("stu.x."), and all its bytes inside one label ("x\003stu.").
std::vector<name_bytes> names_around(const std::set<name_bytes>& held, std::span<const std::uint8_t> owner)
{
    std::vector<name_bytes> names;
    if (owner.size() <= 1)
        return names;
    const name_bytes bare(owner.begin(), owner.end() - 1);
    if (bare.size() + 3 <= MAX_NAME_LENGTH) {
        name_bytes name = bare;
        name.insert(name.end(), {1, 'x', 0});
        names.push_back(std::move(name));
    }
    if (bare.size() + 1 <= MAX_LABEL_LENGTH) {
        name_bytes name{static_cast<std::uint8_t>(bare.size() + 1), 'x'};
        name.insert(name.end(), bare.begin(), bare.end());
        name.push_back(0);
        names.push_back(std::move(name));
    }
    std::erase_if(names, [&held](const name_bytes& name) { return holds_name(held, name); });
    return names;
}

// The first `most` queries the search tries, in its order: first those that
// the kinds of record each rule needs suggest, then every owner name with
// every type.
std::vector<candidate> rule_candidates(const record_table& records, const std::vector<owner>& owners,
                                       const std::set<name_bytes>& held, std::size_t most)
{
    std::vector<candidate> out;
    std::set<candidate> seen;
    const auto add = [&](const name_bytes& name, std::uint16_t type, bool xid_2 = false) {
        candidate c{name, type, xid_2};
        if (out.size() < most && seen.insert(c).second)
            out.push_back(std::move(c));
    };
    std::map<std::uint16_t, std::size_t> hints;
    for (const record_entry& entry : records.entries) {
        if (++hints[entry.type] > MOST_HINTS)
            continue;
        const resource_record record = get_record(records, entry);
        const name_bytes name(record.name.begin(), record.name.end());
        switch (record.type) {
        case TYPE_CNAME:
            for (std::uint16_t type : {TYPE_A, TYPE_AAAA, TYPE_PTR, TYPE_CNAME})
                add(name, type);
            break;
        case TYPE_SOA:
            for (const name_bytes& around : names_around(held, record.name))
                add(around, TYPE_SOA);
            add(name, TYPE_SOA);
            break;
        case TYPE_NS:
        case TYPE_MX:
        case TYPE_PTR:
            add(name, record.type);
            break;
        case TYPE_A:
        case TYPE_AAAA:
            if (record.rdata.size() >= 4 && (record.rdata[0] == 127 || record.rdata[record.rdata.size() - 1] == 1))
                add(name, record.type);
            break;
        default:
            break;
        }
    }
    for (const auto& [name, type] : largest_answers(records))
        add(name, type);
    // XID 2 writes the answers whole, so that the names after them may find
    // their bytes twice.
    for (bool xid_2 : {false, true})
        for (std::size_t at = 0; at < owners.size() && out.size() < most; ++at)
            for (std::uint16_t type : QUERY_TYPE_ORDER)
                add(owners[at].name, type, xid_2);
    return out;
}

// A query chosen for rules of the contract, and the rules it was chosen for.
struct rule_case {
    battery_query query;
    std::vector<std::size_t> chosen_for;
};

// One query for each rule that `covered` lacks, where the table has one,
// each with the rules it was chosen for; `covered` grows by what they
// exercise.
std::vector<rule_case> find_rule_cases(battery_maker& maker, const table_facts& facts,
                                           const std::vector<owner>& owners, const std::set<name_bytes>& held,
                                           std::vector<bool>& covered)
{
    const auto rules = contract_rules();
    std::vector<rule_case> cases;
    const std::size_t most_tries = std::clamp(MOST_RULE_VISITS / std::max<std::size_t>(1, maker.records.entries.size()),
                                              LEAST_RULE_TRIES, MOST_RULE_TRIES);
    for (const candidate& c : rule_candidates(maker.records, owners, held, most_tries)) {
        if (std::find(covered.begin(), covered.end(), false) == covered.end())
            break;
        battery_query query;
        query.datagram = build_query(c.xid_2 ? 2 : FIRST_XID, c.name, c.type);
        query.reference = build_reference(maker.records, query.datagram);
        query.rules = rules_depended_on(maker.records, facts, query.datagram, query.reference);
        std::vector<std::size_t> fresh;
        for (std::size_t rule : query.rules)
            if (!covered[rule])
                fresh.push_back(rule);
        if (fresh.empty())
            continue;
        for (std::size_t rule : fresh)
            covered[rule] = true;
        const std::string words = rules[fresh.front()].label;
        query.label =
            (c.xid_2 ? "xid 2 " : "") + query_label(c.name, c.type) + (words.empty() ? "" : " (" + words + ")");
        cases.push_back({std::move(query), std::move(fresh)});
    }
    return cases;
}
} // namespace

std::vector<std::uint8_t> build_query(std::uint16_t xid, const std::vector<std::uint8_t>& name, std::uint16_t type)
{
    return shaped_query(xid, FLAG_RD, 1, 0, 0, name, type, CLASS_IN);
}

battery_plan plan_battery(const record_table& records, std::size_t count)
{
    battery_plan plan;
    std::vector<battery_query>& battery = plan.queries;
    const std::vector<owner> owners = collect_owners(records);
    if (owners.empty() || count == 0)
        return plan;
    const table_facts facts = gather_table_facts(records);
    std::set<name_bytes> held;
    for (const owner& o : owners)
        held.insert(o.name);
    const auto mark = [&](battery_query& query, std::vector<bool>& covered) {
        query.rules = rules_depended_on(records, facts, query.datagram, query.reference);
        for (std::size_t rule : query.rules)
            covered[rule] = true;
    };

    // The fixed cases are made first, to know how many there are; their
    // XIDs are given again once the table's part stands before them. Then a
    // query for each rule they leave, where the table has one.
    std::vector<battery_query> fixed;
    std::vector<bool> covered(contract_rules().size(), false);
    std::vector<rule_case> rule_cases;
    {
        battery_maker maker{records, fixed, {}};
        add_fixed_cases(maker, owners);
        for (battery_query& query : fixed)
            mark(query, covered);
        rule_cases = find_rule_cases(maker, facts, owners, held, covered);
    }
    // In the order of the rules they were chosen for.
    std::stable_sort(rule_cases.begin(), rule_cases.end(), [](const rule_case& a, const rule_case& b) {
        return a.chosen_for.front() < b.chosen_for.front();
    });
    for (std::size_t rule = 0; rule < covered.size(); ++rule)
        if (!covered[rule])
            plan.beyond_table.push_back(rule);

    const std::size_t special = fixed.size() + rule_cases.size();
    const std::size_t budget = std::max(count > special ? count - special : 0, (count + 1) / 2);
    battery_maker maker{records, battery, {}};
    std::vector<bool> by_table(covered.size(), false);
    for (std::size_t at : choose_owners(owners, budget)) {
        for (std::uint16_t type : owner_types(owners[at])) {
            if (battery.size() == budget)
                break;
            add_query(maker, query_label(owners[at].name, type), owners[at].name, type);
            mark(battery.back(), by_table);
        }
    }
    // A rule case whose rules the table's part exercises already is left out.
    std::vector<battery_query> behind;
    for (rule_case& found : rule_cases)
        if (std::ranges::any_of(found.chosen_for, [&by_table](std::size_t rule) { return !by_table[rule]; }))
            behind.push_back(std::move(found.query));
    for (battery_query& query : fixed)
        behind.push_back(std::move(query));
    for (battery_query& query : behind) {
        if (battery.size() == count)
            break;
        // Every query but the special XIDs has its own XID, in battery order.
        const std::uint16_t xid = static_cast<std::uint16_t>(query.datagram[0] << 8 | query.datagram[1]);
        if (xid != 1 && xid != 2) {
            query.datagram[0] = static_cast<std::uint8_t>(next_xid(maker) >> 8);
            query.datagram[1] = static_cast<std::uint8_t>(next_xid(maker) & 0xFF);
            query.reference = build_reference(records, query.datagram);
        }
        query.id = make_id(maker, query.label);
        maker.queries.push_back(std::move(query));
    }
    return plan;
}

std::vector<battery_query> build_battery(const record_table& records, std::size_t count)
{
    return plan_battery(records, count).queries;
}
