// The field walk over a DNS message: the header (RFC 1035 section 4.1.1),
// the questions (4.1.2), the resource records (4.1.3) with their rdata by
// the table of record types (3.3 and 3.4.1, RFC 3596 for AAAA), every name
// label by label, every compression pointer (4.1.4) with where it points.
// Every read goes through the bounded reader.
#include "message_fields.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdio>
#include <string_view>

#include "byte_reader.h"
#include "domain.h"
#include "escape.h"

namespace {

// Top two bits of a length byte: 00 a label, 11 a pointer (section 4.1.4);
// 01 and 10 are label types that the RFC leaves undefined.
constexpr std::uint8_t POINTER_BITS = 0xC0;
// A name has at most 127 labels, so a walk that jumps more often than that
// goes round a loop.
constexpr std::size_t MOST_JUMPS = 128;
// RFC 1035 section 2.3.4: names of at most 255 bytes.
constexpr std::size_t MOST_NAME_BYTES = 255;

// Each field keeps one of these as a bare pointer, so they have to be strings that outlive every
// walk's result.
constexpr const char* HEADER_RFC = "RFC 1035 4.1.1";
constexpr const char* QUESTION_RFC = "RFC 1035 4.1.2";
constexpr const char* RECORD_RFC = "RFC 1035 4.1.3";
constexpr const char* POINTER_RFC = "RFC 1035 4.1.4";

// The masks do not overlap and together fill all 16 bits. Order matters: flags_word_text prints
// the names in this order, from the highest bit down.
constexpr std::array<flag_bit, 8> FLAG_BITS{{
    {"QR", 0x8000, false},
    {"opcode", 0x7800, true},
    {"AA", 0x0400, false},
    {"TC", 0x0200, false},
    {"RD", 0x0100, false},
    {"RA", 0x0080, false},
    {"Z", 0x0070, true},
    {"rcode", 0x000F, true},
}};

// Brings the masked bits down to the lowest set bit of the mask. For opcode, mask 0x7800 gives a
// shift of 11, so flags 0x2800 yield 5.
unsigned bits_value(std::uint16_t flags, std::uint16_t mask)
{
    unsigned shift = 0;
    // The mask must have a bit set, as a mask of 0 would never end this loop.
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    return (flags & mask) >> shift;
}

std::string counted(std::size_t count, const char* one, const char* many)
{
    // Only 1 takes the singular, so an empty rdata reads "0 bytes". The two words may carry a verb
    // too, as in "1 byte follows".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The number is the offset just past the last byte: a message of 40 bytes holds bytes 0 to 39 and
// ends at byte 40.
std::string ends_at(std::size_t size)
{
    return "the message ends at byte " + std::to_string(size);
}

const char* part_word(dns_part part)
{
    switch (part) {
    case dns_part::header:
        return "header";
    case dns_part::question:
        return "question";
    case dns_part::answer:
        return "answer";
    case dns_part::authority:
        return "authority";
    case dns_part::additional:
        return "additional";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

// The place of an item's name, "answer 1 name". The space is joined on apart
// from the word: a literal " name" is laid into the program in pieces, and
// " nam" reads as a misspelt word to a spelling check of it.
std::string name_place(const std::string& place)
{
    return place + ' ' + "name";
}

// One walk in progress: the message, the fields so far, the position.
struct field_walk {
    // A view, not a copy: the caller's bytes must stay in place while the walk runs. The fields
    // copy what they show of it.
    std::span<const std::uint8_t> message;
    dns_fields out;
    // The first byte not yet taken by a field. It moves on only after a whole name, number or
    // rdata, so a failed read leaves it at the start of that piece.
    std::size_t at = 0;
};

// Callers that pass 0 for offset and length leave both to walk_number, which knows them once the
// number is read.
dns_field make_field(std::size_t offset, std::size_t length, dns_field_kind kind, dns_part part, std::size_t index,
                     std::string name, const char* rfc)
{
    dns_field field;
    field.offset = offset;
    field.length = length;
    field.kind = kind;
    field.part = part;
    field.index = index;
    // The copy has to come before the move below, which empties the parameter. Item and name start
    // out equal; callers whose item is the whole question or a record's name replace it.
    field.item = name;
    field.name = std::move(name);
    field.rfc = rfc;
    return field;
}

// Only records the stop. The caller must end the walk itself by returning false, which each walk
// function passes up to walk_dns_fields.
void stop_walk(field_walk& walk, std::size_t offset, std::string reason, std::string what, dns_part part,
               std::size_t index, dns_field_kind kind)
{
    walk.out.stop = dns_walk_stop{offset, std::move(reason), std::move(what), part, index, kind};
}

// The fields of a name read whole: its labels in place, then its pointer.
//   [len][label]...[0]      or      [len][label]...[11 offset]
// `bytes` is what the name was read in (the message, or the message up to
// the end of an rdata).
void add_name_fields(field_walk& walk, std::span<const std::uint8_t> bytes, const message_name& name,
                     const dns_field& like, const std::string& place, const char* rfc)
{
    std::size_t at = name.offset;
    std::size_t number = 0;
    // The literal part ends on a label boundary, so the steps land exactly on its end. For www and
    // a pointer at offset 40, the literal part is 4 bytes: one label field at 40, then the pointer
    // at 44.
    while (at < name.offset + name.literal) {
        // Neither this byte nor the label behind it is checked against the end here:
        // read_message_name has already read them, and only bytes it accepted count as literal.
        const std::size_t length = bytes[at];
        dns_field label = like;
        label.offset = at;
        // The length byte belongs to the label's field, so the root is a field of 1 byte and no
        // byte falls between two fields.
        label.length = 1 + length;
        label.kind = dns_field_kind::name_label;
        label.name = place + " label " + std::to_string(++number);
        label.rfc = rfc;
        label.number = static_cast<std::uint32_t>(length);
        if (length == 0) {
            label.value = "0: the root, which ends the name";
        } else {
            const auto text = bytes.subspan(at + 1, length);
            label.value = "length " + std::to_string(length) + ": " +
                          escape_bytes(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                                       ". \\");
        }
        walk.out.fields.push_back(std::move(label));
        at += 1 + length;
    }
    // Without a pointer the name ended with its root in place, or it is the readable front of a
    // name that failed.
    if (!name.pointer)
        return;
    dns_field pointer = like;
    pointer.offset = at;
    pointer.length = 2;
    pointer.kind = dns_field_kind::pointer;
    pointer.name = place + " pointer";
    pointer.rfc = POINTER_RFC;
    pointer.number = static_cast<std::uint32_t>(*name.pointer);
    pointer.target = name.pointer;
    // The expanded name starts with the same bytes as the labels in place, so what follows them
    // came through the pointer. With www before a pointer to host.stu, 4 of the 14 expanded bytes
    // are skipped and 10 remain. Further pointers met on the way lie elsewhere in the message and
    // get no field here.
    pointer.stands_for.assign(name.expanded.begin() + static_cast<std::ptrdiff_t>(name.literal), name.expanded.end());
    char pair[8];
    std::snprintf(pair, sizeof pair, "%02x %02x", bytes[at], bytes[at + 1]);
    pointer.value = std::string(pair) + ": pointer to offset " + std::to_string(*name.pointer) + ", " +
                    name_text(pointer.stands_for);
    walk.out.fields.push_back(std::move(pointer));
}

// The name at the walk's position, as its fields, each a piece of `item`;
// false, with the walk stopped at the first piece that does not read, when
// it cannot be read.
bool walk_name_fields(field_walk& walk, dns_part part, std::size_t index, const std::string& place,
                      const std::string& item, const char* rfc)
{
    std::string fault;
    std::size_t readable = 0;
    const auto name = read_message_name(walk.message, walk.at, "the message", fault, &readable);
    dns_field like = make_field(walk.at, 0, dns_field_kind::name_label, part, index, {}, rfc);
    like.item = item;
    if (!name) {
        // The labels in place that read, then the stop at the piece that does not.
        message_name labels;
        // Only the place and the literal length are set. With no pointer in it, add_name_fields
        // writes the whole labels and returns.
        labels.offset = walk.at;
        labels.literal = readable;
        add_name_fields(walk, walk.message, labels, like, place, rfc);
        const std::size_t stop = walk.at + readable;
        // The readable labels may reach the very end of the message, so the position is checked
        // before its byte is looked at. A fault met behind a jump is also reported at the pointer
        // in place, since the readable count stops growing there.
        const bool pointer = stop < walk.message.size() && (walk.message[stop] & POINTER_BITS) == POINTER_BITS;
        stop_walk(walk, stop, fault, place, part, index, pointer ? dns_field_kind::pointer : dns_field_kind::name_label);
        return false;
    }
    add_name_fields(walk, walk.message, *name, like, place, rfc);
    // Moves by the bytes the name takes in place, not by its expanded size: www and a pointer take
    // 6 bytes, whatever the pointer leads to.
    walk.at += name->length;
    return true;
}

// A number of `length` bytes (2 or 4) at the walk's position, as a field;
// false, with the walk stopped there, where the message ends first.
bool walk_number(field_walk& walk, std::size_t length, dns_field field, std::uint32_t& value)
{
    byte_reader reader{walk.message, walk.at};
    std::uint16_t short_value = 0;
    // The 2-byte read needs a variable of its own width; its value is widened below only after it
    // succeeded.
    const bool read = length == 2 ? read_u16_be(reader, short_value) : read_u32_be(reader, value);
    if (!read) {
        // The stop is at the number's first byte even when some of its bytes are there: a TTL with
        // 3 of its 4 bytes left is unread as a whole.
        stop_walk(walk, walk.at, ends_at(walk.message.size()), field.name, field.part, field.index, field.kind);
        return false;
    }
    if (length == 2)
        value = short_value;
    field.offset = walk.at;
    field.length = length;
    field.number = value;
    // The field goes in without its text. Callers fill in the value through fields.back(), which
    // they must do before the next field is added.
    walk.out.fields.push_back(std::move(field));
    walk.at = reader.position;
    return true;
}

//   [id][flags][qdcount][ancount][nscount][arcount]   2 bytes each
bool walk_header(field_walk& walk, std::array<std::uint16_t, 4>& counts)
{
    static constexpr const char* COUNT_NAMES[4] = {"qdcount", "ancount", "nscount", "arcount"};
    std::uint32_t value = 0;
    if (!walk_number(walk, 2, make_field(0, 0, dns_field_kind::header_field, dns_part::header, 0, "id", HEADER_RFC),
                     value))
        return false;
    walk.out.fields.back().value = hex16_text(static_cast<std::uint16_t>(value));
    if (!walk_number(walk, 2, make_field(0, 0, dns_field_kind::flag_bits, dns_part::header, 0, "flags", HEADER_RFC),
                     value))
        return false;
    walk.out.fields.back().value = flags_word_text(static_cast<std::uint16_t>(value));
    // The counts keep the header's order: questions at 0, then answer, authority and additional.
    // walk_dns_fields relies on this when it picks a section's count.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (!walk_number(walk, 2,
                         make_field(0, 0, dns_field_kind::count, dns_part::header, 0, COUNT_NAMES[i], HEADER_RFC),
                         value))
            return false;
        counts[i] = static_cast<std::uint16_t>(value);
        walk.out.fields.back().value = std::to_string(value);
    }
    return true;
}

//   [QNAME ...][QTYPE 2][QCLASS 2]
bool walk_question(field_walk& walk, std::size_t index, std::size_t count)
{
    // The number depends on the count the header announces, not on how many questions can be read:
    // one announced gives "question type", two give "question 1 type" even if the second is cut
    // off.
    const std::string place = count == 1 ? "question" : "question " + std::to_string(index + 1);
    if (!walk_name_fields(walk, dns_part::question, index, name_place(place), place, QUESTION_RFC))
        return false;
    std::uint32_t value = 0;
    if (!walk_number(walk, 2,
                     make_field(0, 0, dns_field_kind::type, dns_part::question, index, place + " type", QUESTION_RFC),
                     value))
        return false;
    walk.out.fields.back().value = type_code_text(static_cast<std::uint16_t>(value));
    // make_field set the item to the field's own name; a difference in the type or class is to be
    // named as one in the question.
    walk.out.fields.back().item = place;
    if (!walk_number(
            walk, 2,
            make_field(0, 0, dns_field_kind::rclass, dns_part::question, index, place + " class", QUESTION_RFC), value))
        return false;
    walk.out.fields.back().value = class_code_text(static_cast<std::uint16_t>(value));
    walk.out.fields.back().item = place;
    return true;
}

// What of a known type's rdata does not read, from `from` to the rdata's
// end, as one field with why.
void add_unread_rdata(field_walk& walk, const dns_field& like, std::size_t from, std::size_t end, std::string fault)
{
    dns_field rest = like;
    rest.offset = from;
    // May be 0, when the rdata ends just where a field was due. The field is still added then, as
    // it carries the fault.
    rest.length = end - from;
    rest.kind = dns_field_kind::rdata;
    rest.value = generic_rdata_text(walk.message.subspan(from, end - from));
    rest.fault = std::move(fault);
    walk.out.fields.push_back(std::move(rest));
}

// An rdata field that is not a name, as text, by its kind's codec; a time
// in seconds.
std::string rdata_value_text(field_kind kind, std::span<const std::uint8_t> bytes)
{
    field_value value;
    const bool read = read_field(kind, byte_order::wire, bytes, value);
    // walk_rdata passes exactly field_length bytes for the kind, after checking that the rdata has
    // that many left.
    assert(read && "the walk cuts out every field whole");
    std::string text;
    append_field_text(kind, value, nullptr, text);
    if (kind == field_kind::time)
        text += value.number == 1 ? " second" : " seconds";
    return text;
}

// The rdata of `rdlength` bytes at the walk's position, by its type's row;
// names in it may point anywhere in the message before the rdata's end.
void walk_rdata(field_walk& walk, std::uint16_t type, std::size_t rdlength, dns_part part, std::size_t index,
                const std::string& place)
{
    // walk_record has checked that the rdata fits in the message, so this end is within it. Every
    // path out of here sets the walk to this end, so rdata that does not read costs only its own
    // fields and the next record is still found.
    const std::size_t end = walk.at + rdlength;
    const record_type* known = find_record_type(type);
    dns_field like =
        make_field(walk.at, 0, dns_field_kind::rdata, part, index, place + " rdata", known ? known->rfc : RECORD_RFC);
    // With no row to go by, the bytes become one field without a fault. Empty rdata of an unknown
    // type adds no field at all.
    if (known == nullptr) {
        if (rdlength > 0)
            add_unread_rdata(walk, like, walk.at, end, {});
        walk.at = end;
        return;
    }
    // Cut at the end but not at the front, so offsets stay offsets in the message and pointers to
    // earlier names still work, while a name cannot run on into the next record.
    const auto bounded = walk.message.first(end);
    std::size_t at = walk.at;
    // The loop variable has to be a reference: its address is kept in row_field beyond the loop,
    // and a copy would be gone by then.
    for (const rdata_field& field : known->fields) {
        dns_field part_field = like;
        part_field.row_field = &field;
        if (field.kind == field_kind::name) {
            std::string fault;
            const auto name = read_message_name(bounded, at, "the rdata", fault);
            if (!name) {
                // The fields read before the bad name stay in the list; the remaining bytes, from
                // the name's first one, go into one field with the reason.
                add_unread_rdata(walk, like, at, end, std::string("the ") + field.wire_label + ": " + fault);
                walk.at = end;
                return;
            }
            add_name_fields(walk, bounded, *name, part_field, place + " rdata " + field.wire_label, like.rfc);
            at += name->length;
            continue;
        }
        const std::size_t length = field_length(field.kind);
        // The position never passes the end, because names are read within the bounded view and
        // other fields are checked here, so the subtraction cannot wrap.
        if (end - at < length) {
            add_unread_rdata(walk, like, at, end,
                             std::string("the ") + field.wire_label + ": the rdata ends at byte " +
                                 std::to_string(end));
            walk.at = end;
            return;
        }
        const auto bytes = walk.message.subspan(at, length);
        // Put together in big-endian order: bytes 00 0a give 10, and 00 01 51 80 give 86400. A
        // field longer than 4 bytes does not fit and keeps 0; its content shows only in the value
        // text.
        std::uint32_t number = 0;
        if (length <= 4)
            for (const std::uint8_t byte : bytes)
                number = number << 8 | byte;
        part_field.offset = at;
        part_field.length = length;
        part_field.kind = dns_field_kind::rdata_field;
        part_field.name = place + " rdata " + field.wire_label;
        part_field.number = number;
        part_field.value = rdata_value_text(field.kind, bytes);
        walk.out.fields.push_back(std::move(part_field));
        at += length;
    }
    // An A record with an rdlength of 6 gets its address field from the first 4 bytes, then a
    // field for the other 2 with the fault "2 bytes after the last field of A".
    if (at != end)
        add_unread_rdata(walk, like, at, end,
                         counted(end - at, "byte", "bytes") + " after the last field of " + known->mnemonic);
    walk.at = end;
}

//   [NAME ...][TYPE 2][CLASS 2][TTL 4][RDLENGTH 2][RDATA, RDLENGTH bytes]
bool walk_record(field_walk& walk, dns_part part, std::size_t index)
{
    // Unlike a lone question, a record is numbered even when it is the only one in its section.
    const std::string place = std::string(part_word(part)) + " " + std::to_string(index + 1);
    if (!walk_name_fields(walk, part, index, name_place(place), name_place(place), RECORD_RFC))
        return false;
    std::uint32_t type = 0;
    if (!walk_number(walk, 2, make_field(0, 0, dns_field_kind::type, part, index, place + " type", RECORD_RFC), type))
        return false;
    walk.out.fields.back().value = type_code_text(static_cast<std::uint16_t>(type));
    std::uint32_t rclass = 0;
    if (!walk_number(walk, 2, make_field(0, 0, dns_field_kind::rclass, part, index, place + " class", RECORD_RFC),
                     rclass))
        return false;
    walk.out.fields.back().value = class_code_text(static_cast<std::uint16_t>(rclass));
    std::uint32_t ttl = 0;
    if (!walk_number(walk, 4, make_field(0, 0, dns_field_kind::ttl, part, index, place + " ttl", RECORD_RFC), ttl))
        return false;
    walk.out.fields.back().value = counted(ttl, "second", "seconds");
    std::uint32_t rdlength = 0;
    if (!walk_number(walk, 2,
                     make_field(0, 0, dns_field_kind::rdlength, part, index, place + " rdlength", RECORD_RFC),
                     rdlength))
        return false;
    walk.out.fields.back().value = counted(rdlength, "byte", "bytes");
    // Written as a subtraction from the size, which the position never exceeds. With 4 bytes of
    // rdata due at byte 38 of a 40-byte message, the walk stops at 38; the rdlength field itself
    // has already been recorded.
    if (walk.message.size() - walk.at < rdlength) {
        stop_walk(walk, walk.at,
                  counted(rdlength, "byte", "bytes") + " from byte " + std::to_string(walk.at) + ", but " +
                      ends_at(walk.message.size()),
                  place + " rdata", part, index, dns_field_kind::rdata);
        return false;
    }
    // No result to check: faults inside the rdata are kept in its fields and do not end the walk.
    walk_rdata(walk, static_cast<std::uint16_t>(type), rdlength, part, index, place);
    return true;
}

} // namespace

dns_fields walk_dns_fields(std::span<const std::uint8_t> message)
{
    field_walk walk{message, {}, 0};
    std::array<std::uint16_t, 4> counts{};
    // The move is needed on each return, as a member of a local variable would otherwise be copied
    // with all its fields.
    if (!walk_header(walk, counts))
        return std::move(walk.out);
    // A large announced count cannot keep the loop going on a short message: a question that reads
    // takes at least 5 bytes, a record at least 11, and the first that fails ends the walk.
    for (std::size_t i = 0; i < counts[0]; ++i)
        if (!walk_question(walk, i, counts[0]))
            return std::move(walk.out);
    constexpr std::array<dns_part, 3> SECTIONS{dns_part::answer, dns_part::authority, dns_part::additional};
    for (std::size_t section = 0; section < SECTIONS.size(); ++section)
        for (std::size_t i = 0; i < counts[section + 1]; ++i)
            if (!walk_record(walk, SECTIONS[section], i))
                return std::move(walk.out);
    // Reached only when all announced entries were read. The part and kind given here are mere
    // fillers, since the empty name says that no field is meant.
    if (walk.at < message.size())
        stop_walk(walk, walk.at,
                  counted(message.size() - walk.at, "byte follows", "bytes follow") +
                      " the entries that the counts announce",
                  {}, dns_part::additional, 0, dns_field_kind::rdata);
    return std::move(walk.out);
}

// Follows the name label by label, collecting its expanded bytes, and keeps apart what lies in
// place from what is read behind the first jump. The position after the name depends on the former
// alone.
std::optional<message_name> read_message_name(std::span<const std::uint8_t> message, std::size_t offset,
                                              const char* bound, std::string& fault, std::size_t* readable)
{
    const auto ends_here = [&](std::size_t size) {
        return std::string(bound) + " ends at byte " + std::to_string(size);
    };
    message_name name;
    name.offset = offset;
    byte_reader reader{message, offset};
    std::size_t jumps = 0;
    bool jumped = false;
    // The bytes in place of whole labels that break no rule.
    std::size_t good = 0;
    // Every failure leaves through here, so the fault and the readable count are set together. On
    // success neither is touched.
    const auto refuse = [&](std::string why) -> std::optional<message_name> {
        fault = std::move(why);
        if (readable)
            *readable = good;
        return std::nullopt;
    };
    for (;;) {
        std::uint8_t length = 0;
        if (!read_u8(reader, length))
            return refuse(ends_here(message.size()) + ", inside a name");
        if ((length & POINTER_BITS) == POINTER_BITS) {
            std::uint8_t low = 0;
            if (!read_u8(reader, low))
                return refuse(ends_here(message.size()) + ", inside a pointer");
            // The low 6 bits of the first byte are the high bits of the offset: c0 0c gives 12, c1
            // 02 gives 258.
            const std::size_t target = std::size_t{length & 0x3Fu} << 8 | low;
            // Only the first pointer ends the name in place and fixes its length; later ones are
            // merely followed.
            if (!jumped) {
                name.length = reader.position - offset;
                name.pointer = target;
                jumped = true;
            }
            if (target >= message.size())
                return refuse("a pointer to offset " + std::to_string(target) + ", past " + bound);
            // Forward pointers are followed too, so the direction of a jump does not rule out a
            // loop; this count does. A pointer to itself is followed 128 times and refused at the
            // next.
            if (++jumps > MOST_JUMPS)
                return refuse("pointers that go round a loop");
            reader.position = target;
            continue;
        }
        // What passes is below 64, so the byte can be taken as a plain label length from here on.
        // The reader already stands behind it, hence the 1 taken off the offset.
        if ((length & POINTER_BITS) != 0)
            return refuse("a length byte of " + std::to_string(length) + " at offset " +
                          std::to_string(reader.position - 1) + ", neither a label nor a pointer");
        if (!jumped)
            name.literal = reader.position - offset; // the labels so far, in place
        name.expanded.push_back(length);
        if (length == 0) {
            if (!jumped) {
                // Counts the terminating zero as well, so a name without a pointer has equal
                // literal and full lengths.
                name.literal = reader.position - offset;
                name.length = name.literal;
            }
            return name;
        }
        std::span<const std::uint8_t> label;
        if (!read_bytes(reader, length, label))
            return refuse(ends_here(message.size()) + ", inside a label");
        name.expanded.insert(name.expanded.end(), label.begin(), label.end());
        // The 1 stands for the terminating zero still to come. Labels of 63, 63, 63 and 61 bytes
        // make 254 with their length bytes and pass at 255; a last label of 62 would make 256 and
        // is refused.
        if (name.expanded.size() + 1 > MOST_NAME_BYTES)
            return refuse("a name longer than 255 bytes");
        // Set after the length check, so the label that makes the name too long is not among the
        // readable bytes and the stop falls on it.
        if (!jumped) {
            name.literal = reader.position - offset;
            good = name.literal;
        }
    }
}

std::span<const flag_bit> flag_bits()
{
    // The span refers to the constant table itself, so it stays valid for the whole run.
    return FLAG_BITS;
}

std::string hex16_text(std::uint16_t value)
{
    // "0x", four digits and the terminator take 7 bytes.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

// Flags 0x8583 give "0x8583 (QR AA RD RA rcode 3)". A word of 0 has no names and gives "0x0000"
// without brackets.
std::string flags_word_text(std::uint16_t flags)
{
    std::string names;
    for (const flag_bit& bit : FLAG_BITS) {
        if ((flags & bit.mask) == 0)
            continue;
        if (!names.empty())
            names += ' ';
        names += bit.name;
        if (bit.is_field)
            names += ' ' + std::to_string(bits_value(flags, bit.mask));
    }
    return names.empty() ? hex16_text(flags) : hex16_text(flags) + " (" + names + ")";
}

std::string type_code_text(std::uint16_t type)
{
    const record_type* known = find_record_type(type);
    // A type outside the table is shown by its number alone, so any 16-bit value has a text.
    return known ? std::string(known->mnemonic) + " (" + std::to_string(type) + ")" : std::to_string(type);
}

std::string class_code_text(std::uint16_t rclass)
{
    return rclass == CLASS_IN ? "1 (IN)" : std::to_string(rclass);
}

std::string generic_rdata_text(std::span<const std::uint8_t> bytes)
{
    // The count comes first, so empty rdata still has a text, "\# 0".
    std::string text = "\\# " + std::to_string(bytes.size());
    char pair[4];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += std::string(" ") + pair;
    }
    return text;
}
