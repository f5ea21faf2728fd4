// Fuzz target: the walk of a whole DHCP message, on arbitrary bytes, by each
// set of rules that a reader walks with. Every byte must lie in exactly one
// field or in the unread rest, and every option's value must follow its own
// code and length bytes. The message is a heap block of exactly its bytes,
// so that AddressSanitizer sees any read past them.
#include <cstdint>
#include <vector>

#include "dhcp_walk_coverage.h"
#include "fuzz_check.h"
#include "message_walk.h"

namespace {

void check_walk(const std::vector<std::uint8_t>& message, walk_rules rules)
{
    const dhcp_walk walk = walk_dhcp_message(message, rules);
    const std::string fault = walk_coverage::coverage_fault(walk, message.size());
    fuzz_require(fault.empty(), fault);
    for (std::size_t i = 0; i < walk.fields.size(); ++i) {
        const dhcp_field& field = walk.fields[i];
        fuzz_require(!field.name.empty() && field.section[0] != '\0', "a field has no name or no section");
        if (field.kind != dhcp_field_kind::option_value)
            continue;
        fuzz_require(i >= 2 && walk.fields[i - 1].kind == dhcp_field_kind::option_length &&
                         walk.fields[i - 2].kind == dhcp_field_kind::option_code &&
                         walk.fields[i - 2].code == field.code && walk.fields[i - 1].offset + 1 == field.offset &&
                         message[walk.fields[i - 1].offset] == field.length,
                     "an option's value does not follow its code and length");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> message(data, data + size);
    check_walk(message, walk_rules{true, true});
    check_walk(message, walk_rules{false, false});
    check_walk(message, walk_rules{true, false});
    return 0;
}
