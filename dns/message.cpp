// Reading and writing the 12-byte DNS header at the front of a message buffer.
#include "message.h"

#include <cassert>

#include "byte_reader.h"

// Six big-endian 16-bit fields pass through one reader that each successful read moves on, so the
// order of the chain is the wire layout; write_header mirrors it.
dns_header read_header(const message_buffer& buffer)
{
    byte_reader reader{buffer};
    dns_header header;
    const bool whole = read_u16_be(reader, header.xid) && read_u16_be(reader, header.flags) &&
                       read_u16_be(reader, header.qdcount) && read_u16_be(reader, header.ancount) &&
                       read_u16_be(reader, header.nscount) && read_u16_be(reader, header.arcount);
    // The fixed 512-byte buffer has room for all 12 header bytes, so no read can run short.
    assert(whole);
    return header;
}

void write_header(message_buffer& buffer, const dns_header& header)
{
    byte_writer writer{buffer};
    const bool whole = write_u16_be(writer, header.xid) && write_u16_be(writer, header.flags) &&
                       write_u16_be(writer, header.qdcount) && write_u16_be(writer, header.ancount) &&
                       write_u16_be(writer, header.nscount) && write_u16_be(writer, header.arcount);
    assert(whole);
}
