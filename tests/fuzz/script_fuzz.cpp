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
#include "fuzz_check.h"
#include "packet.h"
#include "script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> script(data, data + size);
    script.push_back(0);

    script_lines lines = split_script(script);
    script_line line;
    int status = 0;
    while (next_line(lines, line)) {
        const auto read = read_message_line(line, status);
        if (!read)
            break;
        const message_fields& fields = *read;

        const std::vector<std::uint8_t> message = build_packet(fields);
        const std::size_t expected = fields.mtype == DHCPREQUEST ? 256 : fields.mtype == DHCPRELEASE ? 250 : 244;
        fuzz_require(message.size() == expected, "a message of type " + std::to_string(fields.mtype) + " built as " +
                                                     std::to_string(message.size()) + " bytes");
        dump_packet(message);
        dump_msg(message, message.size());
    }
    return 0;
}
