// Clearing a UDP socket of datagrams that nobody waits for any more.
#include "set_aside.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdio>

std::size_t set_aside_waiting(int sock, std::size_t limit, const char* prefix)
{
    std::size_t count = 0;
    if (sock < 0)
        return count;
    while (count < limit) {
        // MSG_TRUNC makes a UDP receive give the datagram's real length even
        // though one byte of room takes it off the queue; MSG_DONTWAIT makes
        // an empty queue an error (EAGAIN) instead of a wait. Any error,
        // including the ECONNREFUSED that an earlier send to a closed port
        // leaves on a connected socket, ends the clearing quietly.
        unsigned char byte = 0;
        const ssize_t size = recv(sock, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0)
            break;
        std::printf("%sNOTE: set aside %zu bytes that arrived after the previous reply\n", prefix,
                    static_cast<std::size_t>(size));
        ++count;
    }
    return count;
}
