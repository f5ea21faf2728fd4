// The control entries of record text: $ORIGIN and $TTL, and the refusal of
// $INCLUDE and of any other.
#include "zone_directives.h"

#include "domain.h"
#include "zone_entry.h"
#include "zone_escape.h"

bool apply_directive(std::span<const std::string_view> fields, zone_state& state, std::string& fault)
{
    for (const std::string_view field : fields)
        if (!valid_field(field, fault))
            return false;
    const std::string_view directive = fields[0];
    const std::string shown = escape_bytes(directive);
    if (equal_ignoring_case(directive, "$ORIGIN") || equal_ignoring_case(directive, "$TTL")) {
        if (fields.size() != 2) {
            fault = shown + " takes one field, not " + std::to_string(fields.size() - 1);
            return false;
        }
    }
    if (equal_ignoring_case(directive, "$ORIGIN")) {
        // A relative origin is relative to the one before it.
        std::string why;
        const auto origin = resolve_name(fields[1], state.origin, why);
        if (!origin) {
            fault = "bad $ORIGIN name " + quoted(fields[1]) + ": " + why;
            return false;
        }
        state.origin = *origin;
        return true;
    }
    if (equal_ignoring_case(directive, "$TTL")) {
        std::uint64_t ttl = 0;
        if (!parse_ttl(fields[1], MAX_U32, ttl)) {
            fault = "$TTL " + quoted(fields[1]) + " is not a number from 0 to 4294967295 nor a time such as 1h30m";
            return false;
        }
        state.default_ttl = static_cast<std::uint32_t>(ttl);
        return true;
    }
    if (equal_ignoring_case(directive, "$INCLUDE")) {
        fault = "$INCLUDE is not supported: put the records of the included file in this one";
        return false;
    }
    fault = "unknown directive " + quoted(directive) + " (the known ones are $ORIGIN and $TTL)";
    return false;
}
