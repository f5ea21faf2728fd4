// Choosing the battery: owner names from the table, the fixed cases behind
// them, each query with its own XID and its reference reply.
#include "battery.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>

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
// The XID's bytes, at the head of every message.
constexpr std::size_t XID_LENGTH = 2;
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
    message_buffer buffer{};
    write_header(buffer, {xid, flags, qdcount, ancount, 0, arcount});
    return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + HEADER_LENGTH);
}

// The header of a message of at least HEADER_LENGTH bytes.
dns_header header_of(std::span<const std::uint8_t> message)
{
    message_buffer buffer{};
    std::copy_n(message.begin(), std::min(message.size(), BUFFER_LENGTH), buffer.begin());
    return read_header(buffer);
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
    const auto& a = normal.replies[0];
    const auto& b = whole.replies[0];
    // XID 2 changes only a response with answers.
    if (a.size() < HEADER_LENGTH || b.size() < HEADER_LENGTH || header_of(a).ancount == 0)
        return false;
    // The two differ in their XIDs; past them, only where the answers are
    // written otherwise.
    return !std::equal(a.begin() + XID_LENGTH, a.end(), b.begin() + XID_LENGTH, b.end());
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

// A query of the battery before its place is known: its label, how its
// datagram is made for the XID it is given, and an XID of its own where the
// case is about one (XID 1, XID 2), which it keeps whatever it is given.
struct query_recipe {
    std::string label;
    std::function<std::vector<std::uint8_t>(std::uint16_t xid)> make;
    std::optional<std::uint16_t> own_xid = std::nullopt;
    std::string silence = {}; // as battery_query's
};

// The query for `name` and `type`, class IN, flags RD.
query_recipe asking(std::string label, name_bytes name, std::uint16_t type,
                    std::optional<std::uint16_t> own_xid = std::nullopt)
{
    const auto make = [name = std::move(name), type](std::uint16_t xid) { return build_query(xid, name, type); };
    return {std::move(label), make, own_xid};
}

// The query of `recipe`, made with `xid` or its own XID, and its reference
// reply; its id and rules are the battery's to give.
battery_query make_query(const record_table& records, const query_recipe& recipe, std::uint16_t xid)
{
    battery_query query;
    query.label = recipe.label;
    query.datagram = recipe.make(recipe.own_xid.value_or(xid));
    query.reference = build_reference(records, query.datagram);
    query.silence = recipe.silence;
    return query;
}

// Adds the query of `recipe` to the battery, made with the battery's next
// XID (or its own), with an id of its own.
battery_query& add_recipe(battery_maker& maker, const query_recipe& recipe)
{
    battery_query query = make_query(maker.records, recipe, next_xid(maker));
    query.id = make_id(maker, query.label);
    maker.queries.push_back(std::move(query));
    return maker.queries.back();
}

// What the fixed cases are made from: the table, its owner names and the
// names it holds, and the first owner with its first type.
struct case_table {
    const record_table& records;
    const std::vector<owner>& owners;
    const std::set<name_bytes>& held;
    const owner& first;
    std::uint16_t first_type;
};

// A name the table does not hold: a label in front of a held name (answered
// RCODE 2).
void add_name_in_front(const case_table& table, std::vector<query_recipe>& out)
{
    const name_bytes name = unheld_name(
        table.held, [&](int n) { return prefixed("not-held" + (n ? std::to_string(n) : ""), table.first.name); });
    out.push_back(asking(query_label(name, TYPE_A) + " (a name not held)", name, TYPE_A));
}

// A sibling of a held name (RCODE 2), under a parent that is not the root
// where the table has a name of two labels or more.
void add_sibling(const case_table& table, std::vector<query_recipe>& out)
{
    const std::vector<owner>& owners = table.owners;
    auto with_parent = std::find_if(owners.begin(), owners.end(),
                                    [](const owner& o) { return o.name[0] != 0 && parent_of(o.name)[0] != 0; });
    if (with_parent == owners.end())
        with_parent = std::find_if(owners.begin(), owners.end(), [](const owner& o) { return o.name[0] != 0; });
    if (with_parent == owners.end())
        return;
    const name_bytes parent = parent_of(with_parent->name);
    const name_bytes name =
        unheld_name(table.held, [&](int n) { return prefixed("sibling" + (n ? std::to_string(n) : ""), parent); });
    out.push_back(asking(query_label(name, TYPE_A) + " (a sibling not held)", name, TYPE_A));
}

// A reverse name without a PTR record (RCODE 3).
void add_reverse_not_held(const case_table& table, std::vector<query_recipe>& out)
{
    const name_bytes name = unheld_name(table.held, [](int n) {
        return text_name(std::to_string(255 - n % 256) + "." + std::to_string(255 - n / 256) +
                         ".255.255.in-addr.arpa.");
    });
    out.push_back(asking(query_label(name, TYPE_PTR) + " (no PTR record)", name, TYPE_PTR));
}

// A held name in other letter case: quorin compares names byte for byte.
void add_other_letter_case(const case_table& table, std::vector<query_recipe>& out)
{
    for (const owner& o : table.owners) {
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
        if (changed && !holds_name(table.held, other)) {
            // A type the name holds records of, SOA last: the SOA records
            // that cover a name do not depend on its letter case.
            const auto type =
                std::find_if(o.types.begin(), o.types.end(), [](std::uint16_t t) { return t != TYPE_SOA; });
            const std::uint16_t asked = type != o.types.end() ? *type : o.types.front();
            out.push_back(asking(query_label(other, asked) + " (other letter case)", other, asked));
            return;
        }
    }
}

// XID 2: the answers written whole, for a query whose answer compresses.
void add_xid_2(const case_table& table, std::vector<query_recipe>& out)
{
    std::size_t tries = 0;
    for (const owner& o : table.owners) {
        for (std::uint16_t type : o.types) {
            if (++tries > MOST_COMPRESSION_TRIES)
                return;
            if (compresses_otherwise_with_xid_2(table.records, o.name, type)) {
                out.push_back(asking("xid 2 " + query_label(o.name, type), o.name, type, 2));
                return;
            }
        }
    }
}

// XID 1: one of the two root name servers, either passes.
void add_xid_1(const case_table& table, std::vector<query_recipe>& out)
{
    out.push_back(asking("xid 1 " + query_label(table.first.name, table.first_type), table.first.name,
                         table.first_type, 1));
}

// Loopback answers, authoritative: the reverse name of 127.0.0.1.1, and an
// address in 127.0.0.0/8 where the table holds one.
void add_loopback(const case_table& table, std::vector<query_recipe>& out)
{
    const name_bytes reverse = text_name("1.1.0.127.in-addr.arpa.");
    out.push_back(asking(query_label(reverse, TYPE_PTR) + " (loopback)", reverse, TYPE_PTR));
    for (const record_entry& entry : table.records.entries) {
        const resource_record record = get_record(table.records, entry);
        if (record.type == TYPE_A && record.rdlength == 4 && record.rdata[0] == 127) {
            const name_bytes name(record.name.begin(), record.name.end());
            out.push_back(asking(query_label(name, TYPE_A) + " (loopback)", name, TYPE_A));
            return;
        }
    }
}

// An answer over 512 bytes, where the table has one: the largest answers by
// the records' own sizes are built until one is truncated.
void add_over_512_bytes(const case_table& table, std::vector<query_recipe>& out)
{
    for (const auto& [name, type] : largest_answers(table.records)) {
        const auto reference = build_reference(table.records, build_query(FIRST_XID, name, type));
        if (reference.replies.size() == 1 && reference.replies[0].size() >= HEADER_LENGTH &&
            (header_of(reference.replies[0]).flags & FLAG_TC) != 0) {
            out.push_back(asking(query_label(name, type) + " (over 512 bytes)", name, type));
            return;
        }
    }
}

// A query of the first owner name that quorin refuses with its 12-byte
// error reply for its header or its question; a type of 0 is the first
// owner's first type.
struct refused_query {
    const char* label;
    std::uint16_t flags;
    std::uint16_t qdcount;
    std::uint16_t ancount;
    std::uint16_t type;
    std::uint16_t qclass;
};

constexpr refused_query REFUSED_HEADERS[] = {
    {"flags 0x0000 (RD clear)", 0x0000, 1, 0, 0, CLASS_IN}, {"flags 0x0120 (AD set)", 0x0120, 1, 0, 0, CLASS_IN},
    {"flags 0x8100 (QR set)", 0x8100, 1, 0, 0, CLASS_IN},   {"flags 0x0900 (opcode 1)", 0x0900, 1, 0, 0, CLASS_IN},
    {"qdcount 0", FLAG_RD, 0, 0, 0, CLASS_IN},              {"qdcount 2", FLAG_RD, 2, 0, 0, CLASS_IN},
    {"ancount 1", FLAG_RD, 1, 1, 0, CLASS_IN},
};
constexpr refused_query REFUSED_QUESTIONS[] = {
    {"QTYPE 255 (ANY)", FLAG_RD, 1, 0, TYPE_ANY, CLASS_IN},
    {"QTYPE 16 (TXT)", FLAG_RD, 1, 0, TYPE_TXT, CLASS_IN},
    {"QCLASS 3 (CH)", FLAG_RD, 1, 0, 0, CLASS_CH},
};

void add_refused(const case_table& table, std::span<const refused_query> rows, std::vector<query_recipe>& out)
{
    for (const refused_query& row : rows) {
        const std::uint16_t type = row.type ? row.type : table.first_type;
        out.push_back({row.label, [row, type, name = table.first.name](std::uint16_t xid) {
                           return shaped_query(xid, row.flags, row.qdcount, row.ancount, 0, name, type, row.qclass);
                       }});
    }
}

void add_refused_headers(const case_table& table, std::vector<query_recipe>& out)
{
    add_refused(table, REFUSED_HEADERS, out);
}

void add_refused_questions(const case_table& table, std::vector<query_recipe>& out)
{
    add_refused(table, REFUSED_QUESTIONS, out);
}

// RFC 6891 section 6.1.2: an OPT record, root owner, TYPE 41, CLASS the UDP
// payload size, TTL the extended RCODE and flags, no rdata.
void add_edns_opt(const case_table& table, std::vector<query_recipe>& out)
{
    out.push_back({"EDNS OPT record", [name = table.first.name, type = table.first_type](std::uint16_t xid) {
                       auto datagram = shaped_query(xid, FLAG_RD, 1, 0, 1, name, type, CLASS_IN);
                       const std::uint8_t opt[] = {0, 0, TYPE_OPT, 0x10, 0x00, 0, 0, 0, 0, 0, 0};
                       datagram.insert(datagram.end(), std::begin(opt), std::end(opt));
                       return datagram;
                   }});
}

// The question name a pointer to itself, offset 12.
void add_pointer_to_itself(const case_table&, std::vector<query_recipe>& out)
{
    out.push_back({"compression pointer in the question", [](std::uint16_t xid) {
                       auto datagram = header_bytes(xid, FLAG_RD, 1, 0, 0);
                       datagram.insert(datagram.end(), {0xC0, 0x0C});
                       append_u16(datagram, TYPE_A);
                       append_u16(datagram, CLASS_IN);
                       return datagram;
                   }});
}

// A name of five labels: four of 63 bytes and one of 10, 268 bytes in all.
void add_name_too_long(const case_table&, std::vector<query_recipe>& out)
{
    name_bytes longest;
    for (int i = 0; i < 4; ++i) {
        longest.push_back(63);
        longest.insert(longest.end(), 63, static_cast<std::uint8_t>('a' + i));
    }
    longest.push_back(10);
    longest.insert(longest.end(), 10, 'e');
    longest.push_back(0);
    out.push_back({"name of " + std::to_string(longest.size()) + " bytes", [longest](std::uint16_t xid) {
                       return shaped_query(xid, FLAG_RD, 1, 0, 0, longest, TYPE_A, CLASS_IN);
                   }});
}

// A label of 63 bytes of which the datagram holds 3.
void add_label_past_the_datagram(const case_table&, std::vector<query_recipe>& out)
{
    out.push_back({"label past the datagram", [](std::uint16_t xid) {
                       auto datagram = header_bytes(xid, FLAG_RD, 1, 0, 0);
                       datagram.insert(datagram.end(), {63, 'a', 'b', 'c'});
                       return datagram;
                   }});
}

// Shorter than a header: silence is due.
void add_short_datagram(const case_table& table, std::vector<query_recipe>& out)
{
    out.push_back({"11 bytes",
                   [name = table.first.name, type = table.first_type](std::uint16_t xid) {
                       auto datagram = build_query(xid, name, type);
                       datagram.resize(HEADER_LENGTH - 1);
                       return datagram;
                   },
                   std::nullopt, "no reply: 11 bytes is not a DNS message"});
}

// The fixed cases, in their order: each adds its queries, where the table
// allows them.
struct fixed_case {
    const char* name;
    void (*add)(const case_table& table, std::vector<query_recipe>& out);
};

constexpr fixed_case FIXED_CASES[] = {
    {"a name not held", add_name_in_front},
    {"a sibling not held", add_sibling},
    {"no PTR record", add_reverse_not_held},
    {"other letter case", add_other_letter_case},
    {"xid 2", add_xid_2},
    {"xid 1", add_xid_1},
    {"loopback", add_loopback},
    {"over 512 bytes", add_over_512_bytes},
    {"refused headers", add_refused_headers},
    {"EDNS OPT record", add_edns_opt},
    {"compression pointer", add_pointer_to_itself},
    {"name too long", add_name_too_long},
    {"label past the datagram", add_label_past_the_datagram},
    {"refused questions", add_refused_questions},
    {"short datagram", add_short_datagram},
};

std::vector<query_recipe> fixed_recipes(const record_table& records, const std::vector<owner>& owners,
                                        const std::set<name_bytes>& held)
{
    const case_table table{records, owners, held, owners.front(), owners.front().types.front()};
    std::vector<query_recipe> out;
    for (const fixed_case& entry : FIXED_CASES)
        entry.add(table, out);
    return out;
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

// A query tried before its place in the battery is known: how it is made,
// the rules of the contract that its trial depends on, and, for a query
// chosen for rules, the rules it was chosen for.
struct tried_query {
    query_recipe recipe;
    std::vector<std::size_t> rules;
    std::vector<std::size_t> chosen_for = {};
};

// The query of `recipe` made with `xid` for a trial, and the rules of the
// contract that its reference reply depends on.
tried_query try_query(const record_table& records, const table_facts& facts, query_recipe recipe, std::uint16_t xid)
{
    const battery_query trial = make_query(records, recipe, xid);
    return {std::move(recipe), rules_depended_on(records, facts, trial.datagram, trial.reference)};
}

// One query for each rule that `covered` lacks, where the table has one,
// each with the rules it was chosen for; `covered` grows by what they
// exercise.
std::vector<tried_query> find_rule_cases(const record_table& records, const table_facts& facts,
                                         const std::vector<owner>& owners, const std::set<name_bytes>& held,
                                         std::vector<bool>& covered)
{
    const auto rules = contract_rules();
    std::vector<tried_query> cases;
    const std::size_t most_tries = std::clamp(MOST_RULE_VISITS / std::max<std::size_t>(1, records.entries.size()),
                                              LEAST_RULE_TRIES, MOST_RULE_TRIES);
    for (const candidate& c : rule_candidates(records, owners, held, most_tries)) {
        if (std::find(covered.begin(), covered.end(), false) == covered.end())
            break;
        const std::optional<std::uint16_t> own_xid = c.xid_2 ? std::optional<std::uint16_t>(2) : std::nullopt;
        tried_query tried = try_query(records, facts, asking({}, c.name, c.type, own_xid), FIRST_XID);
        std::vector<std::size_t> fresh;
        for (std::size_t rule : tried.rules)
            if (!covered[rule])
                fresh.push_back(rule);
        if (fresh.empty())
            continue;
        for (std::size_t rule : fresh)
            covered[rule] = true;
        const std::string words = rules[fresh.front()].label;
        tried.recipe.label =
            (c.xid_2 ? "xid 2 " : "") + query_label(c.name, c.type) + (words.empty() ? "" : " (" + words + ")");
        tried.chosen_for = std::move(fresh);
        cases.push_back(std::move(tried));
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
    const auto mark = [](const std::vector<std::size_t>& rules, std::vector<bool>& covered) {
        for (std::size_t rule : rules)
            covered[rule] = true;
    };

    // The fixed cases are tried first, to know how many there are and which
    // rules they exercise, each with the XID it would have at the head of
    // the battery; each is made with its own XID once the table's part
    // stands before it. Then a query for each rule they leave, where the
    // table has one.
    std::vector<tried_query> fixed;
    std::vector<bool> covered(contract_rules().size(), false);
    for (query_recipe& recipe : fixed_recipes(records, owners, held)) {
        const auto xid = static_cast<std::uint16_t>(FIRST_XID + fixed.size());
        fixed.push_back(try_query(records, facts, std::move(recipe), xid));
        mark(fixed.back().rules, covered);
    }
    std::vector<tried_query> rule_cases = find_rule_cases(records, facts, owners, held, covered);
    // In the order of the rules they were chosen for.
    std::stable_sort(rule_cases.begin(), rule_cases.end(), [](const tried_query& a, const tried_query& b) {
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
            battery_query& query =
                add_recipe(maker, asking(query_label(owners[at].name, type), owners[at].name, type));
            query.rules = rules_depended_on(records, facts, query.datagram, query.reference);
            mark(query.rules, by_table);
        }
    }
    // A rule case whose rules the table's part exercises already is left out.
    std::vector<const tried_query*> behind;
    for (const tried_query& found : rule_cases)
        if (std::ranges::any_of(found.chosen_for, [&by_table](std::size_t rule) { return !by_table[rule]; }))
            behind.push_back(&found);
    for (const tried_query& query : fixed)
        behind.push_back(&query);
    // Every query but the special XIDs has its own XID, in battery order.
    for (const tried_query* tried : behind) {
        if (battery.size() == count)
            break;
        add_recipe(maker, tried->recipe).rules = tried->rules;
    }
    return plan;
}

std::vector<battery_query> build_battery(const record_table& records, std::size_t count)
{
    return plan_battery(records, count).queries;
}
