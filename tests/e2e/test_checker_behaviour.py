"""dhcp-check end to end against scapy servers that do one thing wrong (an
address to two clients, a reply where silence is due, a SHOULD left out),
and the messages the battery sends, as scapy reads them."""
import re

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import client_hex_rows, take_login
from dhcp_check_support import (BEHAVIOUR_FAULTS, POOL, REQUEST, SCAPY_VERDICTS,
                                SERVER_ID, assert_grades, client_message, expected_battery, read_verdicts,
                                run_checker, scapy_servers)

LOGIN, PORT = take_login()


@pytest.fixture
def scapy_server():
    yield from scapy_servers(LOGIN, PORT)


@pytest.mark.parametrize("fault", BEHAVIOUR_FAULTS)
def test_scapy_server_with_one_fault_fails_its_rule_only(scapy_server, fault):
    login, _ = scapy_server(fault)
    fails, warns = SCAPY_VERDICTS[fault]
    assert_grades(run_checker(login), fails, warns)


def test_battery_sends_the_messages_of_the_five_clients(scapy_server):
    login, server = scapy_server()
    assert run_checker(login).returncode == 0
    assert server.received == expected_battery()


def test_offer_without_address_or_server_id_is_still_taken_up(scapy_server):
    # The REQUESTs carry the offer's yiaddr and option 54 as they came, so
    # that their replies are judged; the INIT-REBOOT asks for A XOR 1.
    login, server = scapy_server("offer-yiaddr")
    run_checker(login)
    assert server.received[1] == client_message(REQUEST, 1, 0x2a0001, SERVER_ID, "0.0.0.0")
    assert server.received[5] == client_message(REQUEST, 1, 0x2a0004, requested="0.0.0.1")
    server.close()

    login, server = scapy_server("no-sid")
    verdicts = read_verdicts(run_checker(login).stdout)
    assert server.received[1] == client_message(REQUEST, 1, 0x2a0001, requested=POOL[0])
    assert ("FAIL", "ack", "option 54 is the offer's server identifier",
            "got none, expected a server identifier") in verdicts
    assert ("SKIP", "decline", "no reply to a DHCPDECLINE", "not sent: the first offer gave no server identifier") \
        in verdicts
    # Without S, no REQUEST can name another server, nor a DECLINE or a
    # RELEASE this one.
    assert [BOOTP(m)[DHCP].options[0][1] for m in server.received] == [1, 3, 1, 1, 3, 3, 3, 1, 1]


def test_request_to_another_server_never_names_0_0_0_0(scapy_server):
    login, server = scapy_server(server_id="192.0.2.255")
    assert run_checker(login).returncode == 0
    assert server.received[8] == client_message(REQUEST, 3, 0x2a0006, "192.0.2.0", POOL[2])


def test_dump_shows_every_message_sent_and_received(scapy_server):
    login, server = scapy_server()
    result = run_checker(login, ["-d"])
    assert result.returncode == 0
    port = PORT
    sent = expected_battery()
    assert result.stderr.startswith(
        f"Sent {len(sent[0])} bytes to 127.0.0.1 port {port} (offer: DHCPDISCOVER of C1, xid 0x002a0001):\n"
        + client_hex_rows(sent[0])
        + f"Received {len(server.sent[0])} bytes from 127.0.0.1 port {port} (offer):\n"
        + client_hex_rows(server.sent[0]))
    assert len(re.findall(r"^Sent \d+ bytes to ", result.stderr, re.M)) == 12
    assert len(re.findall(r"^Received \d+ bytes from ", result.stderr, re.M)) == len(server.sent) == 8
    # The verdicts stay on standard output, as without -d.
    read_verdicts(result.stdout)
