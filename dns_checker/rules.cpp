// The rules of the DNS server contract and, for each, whether a reference
// reply depends on it: read from the reply itself (its sections, flags and
// how each name is written, RFC 1035 sections 4.1 and 4.1.4) and from the
// table it was answered from.
#include "rules.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "byte_reader.h"
#include "domain.h"
#include "lookup.h"
#include "message.h"
#include "message_walk.h"
#include "record_types.h"

namespace {

using name_bytes = table_facts::name_bytes;

// The rules in the order of the contract; RULES below is in the same order.
enum rule : std::size_t {
    // The values are the indexes of RULES and the positions that rules_depended_on returns, so a
    // rule moved here has to move in RULES as well, or a query is reported under another rule's
    // text.
    TABLE_ORDER,
    CNAME_FOLLOWING,
    ONE_STEP,
    CNAME_STU,
    CNAME_ADDITIONAL,
    SOA_EVERY,
    SOA_COVERS,
    AUTHORITY_SOA,
    AUTHORITY_FIRST,
    PTR_ADDITIONAL,
    AAAA_CNAME,
    NS_NOTHING_MORE,
    MX_NOTHING_MORE,
    LETTER_CASE,
    RCODE_NAME_ERROR,
    RCODE_HELD_NAME,
    RCODE_PTR,
    AA_LOOPBACK,
    AA_NOT_IPV6_LOOPBACK,
    TC_SET,
    TC_REST_LEFT_OUT,
    XID_1,
    XID_2,
    COMPRESS_OWNER,
    COMPRESS_SUFFIX,
    COMPRESS_LOWEST,
    COMPRESS_BYTE_SEARCH,
    COMPRESS_RDATA_RANGE,
    COMPRESS_ROOT,
    // Stays last: it is the size of RULES and the bound of the loop in rules_depended_on.
    RULE_COUNT
};

// The array is sized by RULE_COUNT, so an entry too many does not compile, but one too few leaves
// null pointers at the end, which list_rules would hand to std::string. A new rule needs its enum
// value, its entry here at the same position and its case in depends.
constexpr std::array<contract_rule, RULE_COUNT> RULES{{
    {"table-order", "in table order", "the records of a section come in table order",
     "two different records in one reply"},
    {"cname-following", "CNAME followed",
     "A without A records: the CNAME records of the name, then the A records of the first one's target",
     "a CNAME record whose owner holds no A record and whose target holds one"},
    {"one-step", "one step only", "aliases are followed one step only, to the first CNAME's target",
     "a CNAME record whose owner holds no A record and whose target holds no A record but a CNAME record"},
    {"cname-stu", "target as answers",
     "CNAME for exactly stu.: the CNAME records, then the A records of the target, as answers",
     "a CNAME record of stu. whose target holds an A record"},
    {"cname-additional", "target as additional",
     "CNAME for any other name: the A records of the first CNAME's target as additional records",
     "a CNAME record of a name other than stu. whose target holds an A record"},
    {"soa-every", "every covering SOA", "SOA: every SOA record that covers the name, not only the first",
     "two SOA records that cover one name"},
    {"soa-covers", "covered by a byte search",
     "an SOA record covers a name when its owner's bytes stand anywhere inside the name's, not only as its last "
     "labels",
     "an SOA record of a name other than the root"},
    {"authority-soa", "SOA as authority",
     "PTR, and AAAA without AAAA records: the first SOA record that covers the name as authority record",
     "an SOA record"},
    {"authority-first", "first covering SOA",
     "the authority record is the first covering SOA record in table order",
     "two SOA records that cover the name of a PTR or AAAA query"},
    {"ptr-additional", "CNAME as additional", "PTR: the CNAME records of the name as additional records",
     "a CNAME record"},
    {"aaaa-cname", "CNAME not followed",
     "AAAA without AAAA records: the CNAME records of the name, their targets not followed",
     "a CNAME record whose owner holds no AAAA record"},
    {"ns-nothing-more", "no addresses added",
     "NS: the NS records of the name and nothing more, not the addresses of the name servers",
     "an NS record whose name server holds an address record"},
    {"mx-nothing-more", "no addresses added",
     "MX: the MX records of the name and nothing more, not the addresses of the exchanges",
     "an MX record whose exchange holds an address record"},
    {"letter-case", "other letter case", "names are compared byte for byte, letter case included",
     "an owner name with a letter in it and a record of a type other than SOA"},
    {"rcode-name-error", "a name not held", "no record and the name not in the table: RCODE 2 and AA",
     "a name that the table does not hold, which every battery asks"},
    {"rcode-held-name", "held under other types",
     "no record, the name in the table under other types: RCODE 0 and no AA",
     "an owner name that some type of A, NS, CNAME, SOA, MX leaves without a record in every section"},
    {"rcode-ptr", "no PTR record", "PTR without answers: RCODE 3, never 2, whatever else came",
     "a PTR query without answers, which every battery asks"},
    {"aa-loopback", "loopback", "AA for a loopback answer: an A record in 127.0.0.0/8, or a record of "
                                "1.1.0.127.in-addr.arpa.",
     "an A record in 127.0.0.0/8 or a record of 1.1.0.127.in-addr.arpa."},
    {"aa-not-ipv6-loopback", "no AA for ::1", "no AA for an AAAA answer of ::1", "an AAAA record of ::1"},
    {"tc", "over 512 bytes", "past 512 bytes: the records that do not fit left out, the counts of those written, TC",
     "an answer of more than 512 bytes"},
    {"tc-rest-left-out", "the rest left out",
     "every record after the first left out is left out too, even one that would fit",
     "an answer over 512 bytes whose first record left out is followed by one that would fit"},
    {"xid-1", "", "ID 1: one root server record, whatever the question, the table not looked at",
     "an answerable query with ID 1, which every battery asks"},
    {"xid-2", "", "ID 2: the answers written with no compression",
     "an answer whose names compress"},
    {"compress-owner", "owner compressed", "an owner name that stands in the message is written as a pointer to it",
     "a record whose owner name stands in the message before it"},
    {"compress-suffix", "labels and a pointer",
     "a name whose last labels stand in the message: its first labels, then a pointer",
     "a record name that shares only its last labels with the names before it"},
    {"compress-lowest", "lowest offset", "the pointer goes to the lowest offset where the bytes stand",
     "a reply in which the bytes a name points to stand twice"},
    {"compress-byte-search", "a plain byte search",
     "the search for a name is a plain byte search: the bytes count wherever they stand, inside a label too",
     "an SOA record of a name other than the root, of at most 62 bytes"},
    {"compress-rdata-range", "searched up to the TTL",
     "names in RDATA are looked for up to the record's TTL, never in its RDLENGTH or RDATA",
     "an SOA record whose mailbox shares its last labels with its primary name, not with the names before"},
    {"compress-root", "root whole", "the root name is always written as its one zero byte, never a pointer",
     "a record of the root, or an SOA record (the root's covers every name)"},
}};

// Whether the table has a record of exactly this name and type. The name is compared with its
// length bytes, its closing zero and its letter case, as gather_table_facts stored it; a key is
// there only once a record has been put under it.
bool holds(const table_facts& facts, const name_bytes& name, std::uint16_t type)
{
    return facts.records.count({name, type}) != 0;
}

bool holds_address(const table_facts& facts, const name_bytes& name)
{
    return holds(facts, name, TYPE_A) || holds(facts, name, TYPE_AAAA);
}

// Whether the SOA record of `owner` covers `name`: the owner's bytes without
// the terminating zero stand somewhere inside the name's without its zero.
bool covers(std::span<const std::uint8_t> owner, std::span<const std::uint8_t> name)
{
    // An owner of one byte is the root, which covers every name. Leaving here also keeps the
    // size() - 1 below from wrapping round on an empty owner; `name` has no such check and must
    // hold at least its zero byte.
    if (owner.size() <= 1)
        return true;
    const auto in = name.first(name.size() - 1);
    const auto what = owner.first(owner.size() - 1);
    // With the owner 3 s t u, both 4 h o s t 3 s t u and 3 s t u 3 c o m are covered: the second
    // has the bytes at its front, where label_suffix would say no.
    return std::search(in.begin(), in.end(), what.begin(), what.end()) != in.end();
}

// Whether `owner` is `name` or the name's last labels: the textbook rule of
// a zone that holds a name.
bool label_suffix(std::span<const std::uint8_t> owner, std::span<const std::uint8_t> name)
{
    // Steps from one length byte to the next: for 4 h o s t 3 s t u 0 the offsets are 0, 5 and 9.
    // The name has to be expanded, since a pointer byte would be taken for a length.
    for (std::size_t at = 0; at < name.size(); at += 1u + name[at]) {
        if (std::ranges::equal(name.subspan(at), owner))
            return true;
        // Tested after the comparison, not before, so that an owner that is the root, the single
        // zero byte, still counts as the last label of every name.
        if (name[at] == 0)
            break;
    }
    return false;
}

// Lowers the whole wire form in one pass. The length bytes come through unchanged, because a label
// has at most 63 bytes and 'A' is 65.
name_bytes lower_case(std::span<const std::uint8_t> name)
{
    name_bytes lower(name.begin(), name.end());
    for (std::uint8_t& c : lower)
        c = static_cast<std::uint8_t>(std::tolower(c));
    return lower;
}

// The name that an rdata of `type` names first, expanded: NS, CNAME and PTR
// hold one, MX its exchange after the preference.
name_bytes target_of(const walked_record& record)
{
    // The preference of an MX record takes two bytes, and the exchange begins after them.
    const std::size_t skip = record.type == TYPE_MX ? 2 : 0;
    // Nothing is left after the skipped bytes: the empty name returned equals no owner name that
    // ends in its zero byte, so holds then says no.
    if (record.rdata_expanded.size() <= skip)
        return {};
    const auto name = terminated_name(std::span<const std::uint8_t>(record.rdata_expanded).subspan(skip));
    return name_bytes(name.begin(), name.end());
}

// The lowest offset from 12 where `what` stands whole before `end`, or
// nothing.
std::optional<std::size_t> lowest_place(std::span<const std::uint8_t> message, std::size_t end,
                                        std::span<const std::uint8_t> what, std::size_t from = HEADER_LENGTH)
{
    // The end is exclusive and cut to the message, and a match has to lie wholly before it: five
    // bytes that begin at offset 17 are found with an end of 22, not with one of 21.
    end = std::min(end, message.size());
    if (from >= end)
        return std::nullopt;
    const auto range = message.subspan(from, end - from);
    const auto at = std::search(range.begin(), range.end(), what.begin(), what.end());
    if (at == range.end())
        return std::nullopt;
    // The search counts from the start of the range; adding `from` gives the offset from the start
    // of the message, which is what a pointer holds.
    return from + static_cast<std::size_t>(at - range.begin());
}

// `name` (expanded) as the contract writes it against the message up to
// `end`: the labels in front of its longest suffix that stands there, then a
// pointer to the lowest place of that suffix; whole where none stands.
name_bytes written_form(std::span<const std::uint8_t> message, std::size_t end, std::span<const std::uint8_t> name)
{
    // Each turn drops one more label from the front, so the first suffix found is the longest. The
    // suffix searched for includes the closing zero, so a match ends where a name ends. The loop
    // stops at the zero byte itself, and the root is therefore never turned into a pointer.
    for (std::size_t at = 0; at < name.size() && name[at] != 0; at += 1u + name[at]) {
        if (const auto place = lowest_place(message, end, name.subspan(at))) {
            name_bytes out(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(at));
            // The two top bits mark a pointer and the other fourteen hold the offset. For
            // host.stu. with 3 s t u 0 at offset 17 the result is 4 h o s t C0 11; an offset of
            // 300 (0x12C) would give C1 2C.
            out.push_back(static_cast<std::uint8_t>(0xC0 | *place >> 8));
            out.push_back(static_cast<std::uint8_t>(*place & 0xFF));
            return out;
        }
    }
    return name_bytes(name.begin(), name.end());
}

// One name of a reply with where the search for it ends.
struct placed_name {
    // Points into the walked message given to compressed_names, as `record` does, so the list is
    // of use only while that message lives and its vectors stay as they are.
    const walked_name* name;
    // Exclusive, an offset from the start of the message.
    std::size_t search_end;
    const walked_record* record; // the record it stands in
    bool in_rdata;
};

// Every name of the records of a reply, with its search range; the answers
// of ID 2 are written whole and take no part.
std::vector<placed_name> compressed_names(const walked_message& reply, bool answers_whole)
{
    std::vector<placed_name> names;
    for (std::size_t section = 0; section < SECTION_COUNT; ++section) {
        if (section == ANSWER && answers_whole)
            continue;
        for (const walked_record& record : reply.sections[section]) {
            // An owner name is looked for only in what stands before its record, so it cannot find
            // itself.
            names.push_back({&record.name, record.offset, &record, false});
            // The TTL ends two bytes before the rdata, where RDLENGTH begins.
            for (const walked_name& name : record.rdata_names)
                names.push_back({&name, record.rdata_offset - 2, &record, true});
        }
    }
    return names;
}

// Compares names in their expanded form, so that two records count as the same even where one has
// a name written whole and the other a pointer to it.
bool same_record(const walked_record& a, const walked_record& b)
{
    return a.type == b.type && a.ttl == b.ttl && a.name.expanded == b.name.expanded &&
           a.rdata_expanded == b.rdata_expanded;
}

// What one query and its reference reply are, for the tests below.
struct query_case {
    // References, as the spans below are views: the table, the facts, the datagram and the reply's
    // bytes have to outlive the case. The fields are filled by position in rules_depended_on, so
    // their order matters there.
    const record_table& records;
    const table_facts& facts;
    // The name as the datagram asks it, letter case kept, with its closing zero.
    name_bytes name;
    std::uint16_t type = 0;
    std::uint16_t xid = 0;
    std::span<const std::uint8_t> datagram;
    // The reference reply as sent; `reply` is the same message taken apart. Offsets found in one
    // are good in the other.
    std::span<const std::uint8_t> bytes;
    walked_message reply;
};

const std::vector<walked_record>& section(const query_case& c, std::size_t which)
{
    return c.reply.sections[which];
}

// False for an empty section. For an A or AAAA query a CNAME in first place shows that the name
// holds no record of the type asked and its aliases were given instead.
bool first_is(const std::vector<walked_record>& records, std::uint16_t type)
{
    return !records.empty() && records.front().type == type;
}

bool any_of_type(const std::vector<walked_record>& records, std::uint16_t type)
{
    return std::ranges::any_of(records, [type](const walked_record& r) { return r.type == type; });
}

// Compares each section with itself read backwards, so it finds the replies that a server listing
// its records in reverse would get wrong. X Y differs from Y X and counts; X alone and X Y X read
// the same both ways and do not.
bool depends_on_table_order(const query_case& c)
{
    for (std::size_t s = 0; s < SECTION_COUNT; ++s) {
        const auto& records = section(c, s);
        // Half the records are enough, each compared with its mirror image; in a section of three,
        // the first with the third, while the middle one would meet itself.
        for (std::size_t i = 0; i < records.size() / 2; ++i)
            if (!same_record(records[i], records[records.size() - 1 - i]))
                return true;
    }
    return false;
}

// Take a. as an alias of b. and b. as an alias of c.: asked for the A records of a., a server that
// follows on would add those of c., or at least the second alias. If b. holds an A record of its
// own, one step already ends the search and nothing tells the two servers apart.
bool depends_on_one_step(const query_case& c)
{
    if (c.type != TYPE_A || !first_is(section(c, ANSWER), TYPE_CNAME))
        return false;
    // The front record will do, since the contract follows the first CNAME's target and no other.
    const name_bytes target = target_of(section(c, ANSWER).front());
    return !holds(c.facts, target, TYPE_A) && holds(c.facts, target, TYPE_CNAME);
}

// Looks for an SOA record that a server going by whole last labels would leave out, such as that
// of stu. for the name stu.com. An owner that is the root is a suffix of every name and so never
// counts.
bool depends_on_soa_covers(const query_case& c)
{
    const auto not_a_suffix = [&c](const walked_record& r) {
        return r.type == TYPE_SOA && !label_suffix(r.name.expanded, c.name);
    };
    if (c.type == TYPE_SOA && std::ranges::any_of(section(c, ANSWER), not_a_suffix))
        return true;
    // The authority section gets one SOA record at most, the first that covers the name, so its
    // front record decides.
    return !section(c, AUTHORITY).empty() && not_a_suffix(section(c, AUTHORITY).front());
}

bool depends_on_authority_first(const query_case& c)
{
    // Without an authority record the choice of the first one shows nowhere in the reply, however
    // many SOA records cover the name.
    if (section(c, AUTHORITY).empty())
        return false;
    // Counted in the table, not in the reply, which shows the record chosen but not the ones
    // passed over.
    return std::ranges::count_if(c.facts.soa_records,
                                 [&c](const resource_record& soa) { return covers(soa.name, c.name); }) >= 2;
}

// Used for NS and MX. A server that adds addresses sends other bytes only if the name server or
// exchange has an A or AAAA record in the table to add.
bool depends_on_nothing_more(const query_case& c, std::uint16_t type)
{
    if (c.type != type)
        return false;
    return std::ranges::any_of(section(c, ANSWER), [&c, type](const walked_record& r) {
        return r.type == type && holds_address(c.facts, target_of(r));
    });
}

bool depends_on_ipv6_loopback(const query_case& c)
{
    return std::ranges::any_of(section(c, ANSWER), [](const walked_record& r) {
        static constexpr std::array<std::uint8_t, 16> LOOPBACK{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        // std::ranges::equal compares the lengths as well, so only an rdata of exactly these 16
        // bytes matches.
        return r.type == TYPE_AAAA && std::ranges::equal(r.rdata, LOOPBACK);
    });
}

// After the first record left out, one that would fit written whole.
bool depends_on_rest_left_out(const query_case& c)
{
    if ((c.reply.header.flags & FLAG_TC) == 0)
        return false;
    // The reply has lost the records that did not fit, so the lookup is made again to learn what
    // they were.
    const lookup_result result = lookup(c.records, c.name, c.type, true);
    std::vector<const record_entry*> order;
    // This order has to be the one in which the sections are written, since the next step takes
    // the number of records written as an index into it.
    for (const record_list* list : {&result.answers, &result.authority, &result.additional})
        order.insert(order.end(), list->begin(), list->end());
    const std::size_t written = std::size_t{c.reply.header.ancount} + c.reply.header.nscount + c.reply.header.arcount;
    // Unsigned, hence the minimum: a reply longer than the buffer gives 0 rather than a huge room.
    const std::size_t room = BUFFER_LENGTH - std::min(BUFFER_LENGTH, c.bytes.size());
    // With three records written, order[3] is the first one left out and the test begins at
    // order[4].
    for (std::size_t i = written + 1; i < order.size(); ++i) {
        const resource_record record = get_record(c.records, *order[i]);
        // The 10 bytes are type, class, TTL and RDLENGTH (2 + 2 + 4 + 2). An A record of host.stu.
        // takes 10 + 10 + 4 = 24 bytes this way. Compression could only make it shorter, so a
        // record that passes would fit however it is written.
        if (record.name.size() + 10 + record.rdlength <= room)
            return true;
    }
    return false;
}

bool depends_on_xid_2(const query_case& c)
{
    // Only the answers are written whole for ID 2, so a reply without any is the same as for
    // another ID.
    if (c.xid != 2 || c.reply.header.ancount == 0)
        return false;
    std::vector<std::uint8_t> other(c.datagram.begin(), c.datagram.end());
    // The same query under ID 0x1000, which is neither of the two special ones, gives the reply
    // with its answers compressed. The two bytes are there because rules_depended_on turns away a
    // datagram shorter than a header.
    other[0] = 0x10;
    other[1] = 0x00;
    const reference_reply usual = build_reference(c.records, other);
    if (usual.replies.size() != 1)
        return false;
    const auto& a = usual.replies[0];
    // The comparison begins after the ID, which differs in any case. The sizes are compared first,
    // so that std::equal does not run past the shorter reply. Where no answer name compresses, the
    // two are equal and the query does not count.
    return a.size() != c.bytes.size() || !std::equal(a.begin() + 2, a.end(), c.bytes.begin() + 2);
}

// An owner written as labels and then a pointer counts too, not only one that is a pointer and
// nothing else.
bool depends_on_owner_pointer(const query_case& c)
{
    return std::ranges::any_of(compressed_names(c.reply, c.xid == 2),
                               [](const placed_name& n) { return !n.in_rdata && n.name->pointer; });
}

// `literal` is the number of bytes written before the pointer: 5 for 4 h o s t C0 11, and 0 for a
// name that is a bare pointer, which does not count here.
bool depends_on_suffix(const query_case& c)
{
    return std::ranges::any_of(compressed_names(c.reply, c.xid == 2),
                               [](const placed_name& n) { return n.name->pointer && n.name->literal > 0; });
}

// A pointer to bytes that also stand at a higher offset within its range.
bool depends_on_lowest(const query_case& c)
{
    for (const placed_name& n : compressed_names(c.reply, c.xid == 2)) {
        if (!n.name->pointer)
            continue;
        // The part of the name that the pointer stands for, its closing zero included.
        const auto suffix = std::span<const std::uint8_t>(n.name->expanded).subspan(n.name->literal);
        const auto first = lowest_place(c.bytes, n.search_end, suffix);
        // Searches again from one byte past the lowest place. With the suffix at 17 and at 60, the
        // second search starts at 18 and finds 60, so a server that points to the last place would
        // write another offset.
        if (first && lowest_place(c.bytes, n.search_end, suffix, *first + 1))
            return true;
    }
    return false;
}

// A pointer to a place where no label of a name as written begins.
bool depends_on_byte_search(const query_case& c)
{
    // Offsets in the message of the length bytes of all names as written. They are gathered from
    // every section, the answers of ID 2 included, because a pointer in a later section may lead
    // into those.
    std::set<std::size_t> label_starts;
    const auto add = [&](const walked_name& name) {
        // Stops where the labels written out end, since a pointer's two bytes are no label; the
        // end is cut to the message so that the length bytes read below stay inside it.
        const std::size_t end = std::min(name.offset + name.literal, c.bytes.size());
        for (std::size_t at = name.offset; at < end; at += 1u + c.bytes[at])
            label_starts.insert(at);
    };
    for (const walked_question& q : c.reply.questions)
        add(q.name);
    for (const auto& records : c.reply.sections)
        for (const walked_record& r : records) {
            add(r.name);
            for (const walked_name& name : r.rdata_names)
                add(name);
        }
    return std::ranges::any_of(compressed_names(c.reply, c.xid == 2), [&](const placed_name& n) {
        // For host.stu. written at offset 12 the labels begin at 12 and 17; a pointer to 14 would
        // lead inside the first label, where only a byte search finds a match.
        return n.name->pointer && label_starts.count(*n.name->pointer) == 0;
    });
}

// A name in RDATA that, looked for up to where it stands, would be written
// otherwise than looked for up to its record's TTL.
bool depends_on_rdata_range(const query_case& c)
{
    for (const placed_name& n : compressed_names(c.reply, c.xid == 2)) {
        // The two ranges differ by RDLENGTH and the RDATA in front of the name. If the mailbox of
        // an SOA record shares com. with the primary name and with nothing earlier, the first form
        // is the whole name and the second ends in a pointer.
        if (n.in_rdata && written_form(c.bytes, n.search_end, n.name->expanded) !=
                              written_form(c.bytes, n.name->offset, n.name->expanded))
            return true;
    }
    return false;
}

bool depends_on_root(const query_case& c)
{
    // False, so that the answers of ID 2 are looked at as well: the root is one zero byte there
    // too. An expanded name of one byte is the root.
    return std::ranges::any_of(compressed_names(c.reply, false),
                               [](const placed_name& n) { return n.name->expanded.size() == 1; });
}

// Tells for one rule whether the reply shows it, by position in RULES. Expects a reply with one
// question to a query whose ID is not 1; rules_depended_on sees to both.
bool depends(const query_case& c, std::size_t which)
{
    const auto& answers = section(c, ANSWER);
    // The RCODE is the low four bits of the flags.
    const unsigned rcode = c.reply.header.flags & 0x000F;
    const bool no_record = c.reply.header.ancount == 0 && c.reply.header.nscount == 0 && c.reply.header.arcount == 0;
    switch (which) {
    case TABLE_ORDER:
        return depends_on_table_order(c);
    case CNAME_FOLLOWING:
        return c.type == TYPE_A && first_is(answers, TYPE_CNAME) && any_of_type(answers, TYPE_A);
    case ONE_STEP:
        return depends_on_one_step(c);
    case CNAME_STU:
        // Byte for byte, as the contract has it: STU. is a name like any other here, and its
        // target's records come as additional ones.
        return c.type == TYPE_CNAME && c.name == name_bytes{3, 's', 't', 'u', 0} && any_of_type(answers, TYPE_A);
    case CNAME_ADDITIONAL:
        return c.type == TYPE_CNAME && !section(c, ADDITIONAL).empty();
    case SOA_EVERY:
        return c.type == TYPE_SOA && answers.size() >= 2;
    case SOA_COVERS:
        return depends_on_soa_covers(c);
    case AUTHORITY_SOA:
        return !section(c, AUTHORITY).empty();
    case AUTHORITY_FIRST:
        return depends_on_authority_first(c);
    case PTR_ADDITIONAL:
        return c.type == TYPE_PTR && !section(c, ADDITIONAL).empty();
    case AAAA_CNAME:
        return c.type == TYPE_AAAA && first_is(answers, TYPE_CNAME);
    case NS_NOTHING_MORE:
        return depends_on_nothing_more(c, TYPE_NS);
    case MX_NOTHING_MORE:
        return depends_on_nothing_more(c, TYPE_MX);
    case LETTER_CASE:
        // Not held as asked, held in other letter case: RCODE 2 only while
        // names are compared byte for byte.
        return rcode == 2 && c.facts.owners.count(c.name) == 0 && c.facts.owners_lower.count(lower_case(c.name)) != 0;
    case RCODE_NAME_ERROR:
        return rcode == 2;
    case RCODE_HELD_NAME:
        // PTR is left out because a PTR query without answers has RCODE 3 and a rule of its own.
        return rcode == 0 && no_record && c.type != TYPE_PTR && c.facts.owners.count(c.name) != 0;
    case RCODE_PTR:
        return c.type == TYPE_PTR && rcode == 3;
    case AA_LOOPBACK:
        // AA also comes with RCODE 2, for a name not held, so the RCODE has to be 0 for the flag
        // to speak of loopback.
        return rcode == 0 && (c.reply.header.flags & FLAG_AA) != 0;
    case AA_NOT_IPV6_LOOPBACK:
        return depends_on_ipv6_loopback(c);
    case TC_SET:
        return (c.reply.header.flags & FLAG_TC) != 0;
    case TC_REST_LEFT_OUT:
        return depends_on_rest_left_out(c);
    case XID_1:
        return false; // answered before anything else is looked at
    case XID_2:
        return depends_on_xid_2(c);
    case COMPRESS_OWNER:
        return depends_on_owner_pointer(c);
    case COMPRESS_SUFFIX:
        return depends_on_suffix(c);
    case COMPRESS_LOWEST:
        return depends_on_lowest(c);
    case COMPRESS_BYTE_SEARCH:
        return depends_on_byte_search(c);
    case COMPRESS_RDATA_RANGE:
        return depends_on_rdata_range(c);
    case COMPRESS_ROOT:
        return depends_on_root(c);
    // An enum value without a case ends here, and its rule would then be listed as one that no
    // query exercises.
    default:
        return false;
    }
}

} // namespace

// A view of a constant array that lasts as long as the program, so callers may keep it.
std::span<const contract_rule> contract_rules()
{
    return RULES;
}

// One pass in table order, so soa_records and the list under each key keep that order.
table_facts gather_table_facts(const record_table& records)
{
    table_facts facts;
    for (const record_entry& entry : records.entries) {
        const resource_record record = get_record(records, entry);
        name_bytes name(record.name.begin(), record.name.end());
        facts.records[{name, record.type}].push_back(record);
        // Comes before the insert into `owners`, which moves the name away and leaves nothing to
        // lower.
        facts.owners_lower.insert(lower_case(name));
        facts.owners.insert(std::move(name));
        if (record.type == TYPE_SOA)
            facts.soa_records.push_back(record);
    }
    return facts;
}

std::vector<std::size_t> rules_depended_on(const record_table& records, const table_facts& facts,
                                           std::span<const std::uint8_t> datagram, const reference_reply& reference)
{
    std::vector<std::size_t> found;
    // The length check is what lets the code below read the ID and skip the header.
    if (reference.silent || reference.replies.empty() || datagram.size() < HEADER_LENGTH)
        return found;
    // Where there are several replies, the first one alone is judged.
    const std::span<const std::uint8_t> bytes = reference.replies.front();
    if (bytes.size() < HEADER_LENGTH)
        return found;
    walked_message reply = walk_message(bytes);
    // The error reply echoes no question: the checks of the datagram, not
    // the rules of a reply, decide it.
    if (reply.header.qdcount != 1 || reply.questions.size() != 1 || reply.stop)
        return found;
    // Network byte order: 10 00 is 4096.
    const std::uint16_t xid = static_cast<std::uint16_t>(datagram[0] << 8 | datagram[1]);
    // The reply to ID 1 is the same whatever the table holds, so the other rules are not tried;
    // their tests would read meaning into a record that no lookup gave.
    if (xid == 1) {
        found.push_back(XID_1);
        return found;
    }
    const auto name = terminated_name(datagram.subspan(HEADER_LENGTH));
    // The initializers in braces run from left to right, so the type is read from the reply before
    // the last one moves the reply away. A field order with `reply` ahead of `type` would read a
    // moved-from message.
    query_case c{records, facts, name_bytes(name.begin(), name.end()), reply.questions.front().type, xid,
                 datagram, bytes, std::move(reply)};
    // Positions come out ascending and without repeats.
    for (std::size_t which = 0; which < RULE_COUNT; ++which)
        if (depends(c, which))
            found.push_back(which);
    return found;
}
