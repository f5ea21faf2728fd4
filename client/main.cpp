// client, a DHCP client simulator: reads a script of DHCP messages, sends
// each to the DHCP server on 127.0.0.1 at the user's port, and shows every
// message sent and every reply, field by field.
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "exchange.h"
#include "packet.h"
#include "port.h"
#include "script.h"

int main(int argc, char** argv)
{
    client_settings settings;
    const char* script_path = nullptr;
    if (!get_args(argc, argv, settings, script_path)) {
        usage();
        return 1;
    }

    // The whole script is in memory before any socket is made.
    const auto script = read_script(script_path);
    if (!script)
        return 1;

    // Without a port there is no server to talk to; say why in one line.
    const user_port port = get_port();
    if (!port.port) {
        std::printf("ERROR: %s\n", explain_missing_port(port).c_str());
        return 1;
    }
    sockaddr_in server{};
    unique_fd sock = setup_udp(*port.port, server);
    if (!sock)
        return 1;
    // Every send goes to the server, and only its datagrams come back.
    connect(sock.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);

    int status = 0;
    sent_lines sent;
    script_lines lines = split_script(*script);
    script_line line;
    while (next_line(lines, line)) {
        const auto fields = read_message_line(line, status);
        if (!fields)
            break;
        build_and_send(sock, *fields, sent, settings);
    }
    return status;
}
