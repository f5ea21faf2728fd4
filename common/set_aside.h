// Datagrams that arrived after the reply a program was waiting for: taken off
// a UDP socket before the next message is sent, so that a late or repeated
// reply is never read as the reply to that next message.
#pragma once

#include <cstddef>

// Takes every datagram already waiting on `sock` off it without waiting, at
// most `limit` of them, and prints for each one, on standard output, `prefix`
// and then "NOTE: set aside N bytes that arrived after the previous reply"
// with N the datagram's whole size (a null `prefix` counts as ""). Silent on
// every error: nothing waiting, a socket that is closed or negative, and a
// pending ICMP refusal, which is cleared, the datagrams behind it still taken.
// Gives the number of datagrams set aside.
std::size_t set_aside_waiting(int sock, std::size_t limit, const char* prefix);
