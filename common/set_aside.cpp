// Clearing a UDP socket of datagrams that nobody waits for any more.
#include "set_aside.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>

std::size_t set_aside_waiting(int sock, std::size_t limit, const char* prefix)
{
    std::size_t count = 0;
    if (sock < 0)
        return count;
    if (prefix == nullptr)
        prefix = "";
    // A socket's pending error (the ECONNREFUSED that an ICMP port
    // unreachable leaves on a connected socket after an earlier send, say)
    // is given by the next receive ahead of any datagram that waits behind
    // it, and cleared by that receive. So an error is followed by one more
    // look; a second error in a row means nothing can be taken (a closed or
    // foreign descriptor gives EBADF or ENOTSOCK every time).
    bool error_before = false;
    while (count < limit) {
        // MSG_TRUNC makes a UDP receive give the datagram's real length even
        // though one byte of room takes it off the queue; MSG_DONTWAIT makes
        // an empty queue an error (EAGAIN) instead of a wait.
        unsigned char byte = 0;
        const ssize_t size = recv(sock, &byte, sizeof byte, MSG_DONTWAIT | MSG_TRUNC);
        if (size < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || error_before)
                break;
            error_before = true;
            continue;
        }
        error_before = false;
        std::printf("%sNOTE: set aside %zu bytes that arrived after the previous reply\n", prefix,
                    static_cast<std::size_t>(size));
        ++count;
    }
    return count;
}
