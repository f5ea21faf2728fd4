// The one walk over the options of a DHCP message (RFC 2132 section 2),
// shared by every reader: it checks that an option's length byte is there
// and that the option fits before it hands the option out, and with Option
// Overload (RFC 2132 section 9.3) it goes on into `file`, then `sname`.
// What a reader refuses or lets pass is its own rule over what it is given.
//
//   [code][len][data: len bytes]   every option but Pad and End
//   [0]                            Pad
//   [255]                          End, which closes the field
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_reader.h"

// The fields that hold options: the options field behind the cookie, and
// the two that Option Overload lends.
enum class option_field { options, file, sname };

// "options", "file" or "sname".
const char* field_name(option_field field);

struct walk_rules {
    // RFC 2132 section 3.2: End closes the field. Without it every byte
    // behind an End is read as options too.
    bool end_closes_field = true;
    // RFC 2132 section 9.3: an option 52 of the options field, of length 1
    // and value 1 (file), 2 (sname) or 3 (both), has those fields walked
    // after it, file first.
    bool follow_overload = false;
};

enum class option_kind {
    option,    // code, length and data
    pad,       // code 0 alone
    end,       // code 255 alone
    no_length, // the code is the field's last byte: the walk ends here
    past_end,  // the data runs past the field: the walk ends here
    done,      // every field read
};

// One step of the walk. `offset` is that of the code byte in the span the
// walk was begun on.
struct walked_option {
    option_kind kind = option_kind::done;
    option_field field = option_field::options;
    std::size_t offset = 0;
    std::uint8_t code = 0;
    std::uint8_t length = 0;             // option, past_end: the length byte
    std::span<const std::uint8_t> data;  // option: its `length` bytes
    std::size_t left = 0;                // past_end: the bytes behind the length byte
};

struct option_walk {
    std::span<const std::uint8_t> message;
    walk_rules rules;
    option_field field = option_field::options;
    std::size_t field_start = 0; // the offset in `message` of the reader's data
    byte_reader reader;          // over the field being walked
    std::uint8_t overload = 0;   // 1 to 3 once the options field asked for it
    bool ended = false;
};

// A walk of the options field, message[start] to the end of `message`. With
// follow_overload, `message` is the whole message and `start` 240.
option_walk begin_option_walk(std::span<const std::uint8_t> message, std::size_t start, walk_rules rules = {});

// The next step; `done` from then on once the walk has ended.
walked_option next_option(option_walk& walk);
