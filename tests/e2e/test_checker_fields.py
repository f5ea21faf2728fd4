"""dhcp-check end to end against scapy servers that get one field of their
replies wrong (or answer from elsewhere): each fails its own rule only, and
the detail shows what came against what was due."""
import pytest

from conftest import take_login
from dhcp_check_support import FIELD_FAULTS, SCAPY_VERDICTS, assert_grades, read_verdicts, run_checker, scapy_servers

LOGIN, PORT = take_login()


@pytest.fixture
def scapy_server():
    yield from scapy_servers(LOGIN, PORT)


@pytest.mark.parametrize("fault", FIELD_FAULTS)
def test_scapy_server_with_one_fault_fails_its_rule_only(scapy_server, fault):
    login, _ = scapy_server(fault)
    fails, warns = SCAPY_VERDICTS[fault]
    assert_grades(run_checker(login), fails, warns)


def test_no_reply_line_names_the_port_and_the_wait(scapy_server):
    login, _ = scapy_server("port-68")
    verdicts = read_verdicts(run_checker(login, ["-w", "0.25"]).stdout)
    assert ("FAIL", "offer", "is a well-formed DHCP message",
            f"no reply within 0.25 s (is a server answering 127.0.0.1 port {PORT}, to the sender's port?)") \
        in verdicts
    assert ("SKIP", "ack", "is a well-formed DHCP message", "not sent: the offer had no reply") in verdicts


def test_xid_fault_shows_what_came_against_what_was_due(scapy_server):
    login, _ = scapy_server("xid")
    out = run_checker(login).stdout
    assert "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x002a0002, expected 0x002a0001\n" \
        in out
    assert "FAIL  nak: xid is the REQUEST's (RFC 2131 4.3.1, table 3): got 0x002a0005, expected 0x002a0004\n" in out
