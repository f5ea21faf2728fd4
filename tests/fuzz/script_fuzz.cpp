// Fuzz target: the client's script reader on arbitrary script text, line by
// line as the program runs it, each accepted line built into its message and
// shown field by field (nothing is sent).
//
// The text is followed by one zero byte, as read_script gives it. Beyond the
// sanitizers: every built message is as long as its type makes it: 256 bytes
// for a DHCPREQUEST, 250 for a DHCPRELEASE, 244 for the others.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dhcp_message.h"
#include "dump.h"
#include "flags.h"
#include "fuzz_check.h"
#include "packet.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    debug = 1;
    std::vector<std::uint8_t> script(data, data + size);
    script.push_back(0);

    script_lines lines = split_script(script);
    script_line line;
    while (next_line(lines, line)) {
        std::span<const std::uint8_t> head;
        std::span<const std::uint8_t> tail;
        // A line without a colon ends the run.
        if (!split_line(line.text, head, tail))
            break;
        message_fields fields;
        read_head(head, fields);
        if (!valid_mtype(fields, line.number) || !get_hlen(fields))
            break;
        read_tail(tail, fields);

        const std::vector<std::uint8_t> message = build_packet(fields);
        const std::size_t expected = fields.mtype == DHCPREQUEST ? 256 : fields.mtype == DHCPRELEASE ? 250 : 244;
        fuzz_require(message.size() == expected, "a message of type " + std::to_string(fields.mtype) + " built as " +
                                                     std::to_string(message.size()) + " bytes");
        dump_packet(message);
        dump_msg(message, message.size());
    }
    return 0;
}
