// Fuzz target: the client's check and display of a received reply, valid_dhcp
// and dump_msg, on arbitrary datagrams in the 576-byte receive buffer.
//
// As in the exchange, the datagram is cut to the buffer, every byte behind
// it reads as zero, a refused reply is shown as hex and an accepted one field
// by field (dump_msg reads chaddr's hlen bytes, which may run past the
// datagram but never past the buffer). The buffer is a heap block of exactly
// 576 bytes, so that AddressSanitizer sees any read past it.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dhcp_message.h"
#include "dump.h"
#include "exchange.h"
#include "fuzz_check.h"
#include "reply_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> receive_buffer(DHCP_BUFFER_LENGTH, 0);
    const std::size_t count = std::min(size, receive_buffer.size());
    std::copy_n(data, count, receive_buffer.begin());
    const std::span<const std::uint8_t> reply(receive_buffer.data(), count);

    const std::size_t options_length = count > BOOTP_HEADER_LENGTH ? count - BOOTP_HEADER_LENGTH : 0;
    if (!valid_dhcp(receive_buffer, options_length)) {
        dump_packet(reply);
        return 0;
    }
    fuzz_require(count > BOOTP_HEADER_LENGTH && receive_buffer[0] == BOOTREPLY,
                 "a reply without options or not a BOOTREPLY is accepted");
    dump_packet(reply);
    dump_msg(receive_buffer, count);
    return 0;
}
