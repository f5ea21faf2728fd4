// Fuzz target: the DNS library's field walk over arbitrary bytes.
//
// The input is the message, a heap block of exactly its bytes, so that
// AddressSanitizer sees any read past them. Beyond the sanitizers: every
// byte lies in exactly one field or in the unread rest after the last (see
// field_cover.h); every pointer stands for the name that its target reads
// as; and a message that the fuzz targets' own walker (dns_walk.h) reads as
// well formed is read whole, every rdata by its type's fields.
#include <cstdint>
#include <string>
#include <vector>

#include "dns_walk.h"
#include "field_cover.h"
#include "fuzz_check.h"
#include "message_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> message(data, data + size);
    const dns_fields walk = walk_dns_fields(message);
    const std::string cover = field_cover_fault(message, walk);
    fuzz_require(cover.empty(), "the fields do not cover the message: " + cover);
    bool faulted = false;
    for (const dns_field& field : walk.fields) {
        faulted = faulted || !field.fault.empty();
        if (field.kind != dns_field_kind::pointer)
            continue;
        std::string fault;
        const auto name = read_message_name(message, *field.target, "the message", fault);
        fuzz_require(name && name->expanded == field.stands_for, "a pointer stands for another name than its target's");
    }
    if (walk_message(message).empty())
        fuzz_require(!walk.stop && !faulted, "a well-formed message does not read whole: " +
                                                 (walk.stop ? walk.stop->reason : std::string("an rdata")));
    return 0;
}
