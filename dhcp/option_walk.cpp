// The option walk: one loop with a count of the bytes that remain, the
// length byte and the data checked before the option is handed out.
#include "option_walk.h"

#include <cassert>

#include "dhcp.h"

namespace {

constexpr const char* FIELD_NAMES[] = {"options", "file", "sname"};

// Begins the walk of `field`, which lies at `offset` in the message.
void enter_field(option_walk& walk, option_field field, std::size_t offset, std::size_t length)
{
    walk.field = field;
    walk.field_start = offset;
    walk.reader = byte_reader{walk.message.subspan(offset, length)};
}

// Goes on to the field that option 52 asked for after the one walked; false
// when there is none.
bool next_field(option_walk& walk)
{
    if (walk.field == option_field::options && (walk.overload & 1)) {
        enter_field(walk, option_field::file, FILE_OFFSET, FILE_LENGTH);
        return true;
    }
    if (walk.field != option_field::sname && (walk.overload & 2)) {
        enter_field(walk, option_field::sname, SNAME_OFFSET, SNAME_LENGTH);
        return true;
    }
    return false;
}

} // namespace

const char* field_name(option_field field)
{
    return FIELD_NAMES[static_cast<std::size_t>(field)];
}

option_walk begin_option_walk(std::span<const std::uint8_t> message, std::size_t start, walk_rules rules)
{
    assert(!rules.follow_overload || (start == MINIMUM_MESSAGE_LENGTH && message.size() >= start));
    option_walk walk;
    walk.message = message;
    walk.rules = rules;
    walk.reader = byte_reader{message, start};
    return walk;
}

walked_option next_option(option_walk& walk)
{
    walked_option step;
    while (!walk.ended && remaining(walk.reader) == 0)
        walk.ended = !next_field(walk);
    if (walk.ended)
        return step;

    step.field = walk.field;
    step.offset = walk.field_start + walk.reader.position;
    read_u8(walk.reader, step.code);
    if (step.code == OPTION_PAD) {
        step.kind = option_kind::pad;
        return step;
    }
    if (step.code == OPTION_END) {
        step.kind = option_kind::end;
        if (walk.rules.end_closes_field)
            walk.ended = !next_field(walk);
        return step;
    }
    if (!read_u8(walk.reader, step.length)) {
        step.kind = option_kind::no_length;
        walk.ended = true;
        return step;
    }
    if (!read_bytes(walk.reader, step.length, step.data)) {
        step.kind = option_kind::past_end;
        step.left = remaining(walk.reader);
        walk.ended = true;
        return step;
    }
    step.kind = option_kind::option;
    if (walk.rules.follow_overload && walk.field == option_field::options && step.code == OPTION_OVERLOAD &&
        step.length == 1 && step.data[0] >= 1 && step.data[0] <= 3)
        walk.overload = step.data[0];
    return step;
}
