"""dhcp-check end to end against scapy servers whose replies come late or
twice: each datagram belongs to the exchange whose xid, chaddr and type it
carries, whenever it comes; a late one is noted, a copy or a second one is
set aside, one where silence was due fails that exchange's own rule, and no
rule is blamed on another exchange's datagram."""
import re

import pytest

from conftest import take_login
from dhcp_check_support import (ACK, LATE_NOTE, SECOND_NOTE, SILENT, VERDICT, assert_grades, notes_of, read_verdicts,
                                run_checker, scapy_servers)

LOGIN, PORT = take_login()


@pytest.fixture
def scapy_server():
    yield from scapy_servers(LOGIN, PORT)


def test_wait_is_the_seconds_of_w(scapy_server):
    login, _ = scapy_server(delay=0.3)
    assert_grades(run_checker(login, ["-w", "0.6"]), set())
    result = run_checker(login, ["-w", "0.2"])
    verdicts = read_verdicts(result.stdout)
    assert ("FAIL", "offer", "is a well-formed DHCP message",
            f"no reply within 0.2 s (is a server answering 127.0.0.1 port {PORT}, to the sender's port?)") \
        in verdicts
    # The offer that came after the wait is noted, and judged nowhere.
    assert re.search(r"^NOTE  the DHCPOFFER for C1 came 0\.\d\d s after its DHCPDISCOVER, after the wait of "
                     r"0\.2 s \(-w\)$", result.stdout, re.M), result.stdout
    assert {(v[1], v[2]) for v in verdicts if v[0] == "FAIL"} \
        == {(label, "is a well-formed DHCP message") for label in ["offer", "offer again", "c2 offer", "c3 offer",
                                                                   "c5 offer"]}


def test_late_ack_is_noted_and_no_later_exchange_judges_it(scapy_server):
    # Each ACK 0.6 s after its REQUEST, past the wait of 0.3 s: C1's comes
    # while C2's exchanges wait, C2's while the INIT-REBOOT or the unknown
    # client waits. Each fails its own exchange's "no reply" rule only.
    login, _ = scapy_server(late={ACK: 0.6})
    result = run_checker(login, ["-w", "0.3", "-s", "0.3"])
    assert_grades(result, {("ack", "is a well-formed DHCP message"), ("c2 ack", "is a well-formed DHCP message")})
    notes = notes_of(result.stdout)
    assert len(notes) == 2 and all(LATE_NOTE.fullmatch(line) for line in notes), notes
    assert re.fullmatch(r"NOTE  the DHCPACK for C1 came 0\.\d\d s after its DHCPREQUEST, after the wait of 0\.3 s "
                        r"\(-w\)", notes[0])
    assert notes[1].startswith("NOTE  the DHCPACK for C2 came ")


def test_late_reply_where_silence_is_due_fails_its_own_rule_last(scapy_server):
    # The ACK to the REQUEST that names another server comes 0.5 s late,
    # past that exchange's silence of 0.25 s: while the DECLINE or the
    # RELEASE waits. Its own rule fails, with the time; they pass.
    login, _ = scapy_server("ack-other-server", late={ACK: 0.5})
    result = run_checker(login, ["-w", "1", "-s", "0.25"])
    verdicts = assert_grades(result, {("c3 other server", "no reply to a REQUEST naming another server")})
    failed = [v for v in verdicts if v[0] == "FAIL"][0]
    assert re.fullmatch(r"got DHCPACK of 192\.0\.2\.102, 0\.\d\d s after the DHCPREQUEST, expected no reply",
                        failed[3]), failed
    # The rules of silence are printed last, after the wait at the end.
    assert [v[1] for v in verdicts[-4:]] == SILENT
    assert notes_of(result.stdout) == []


def test_different_second_datagram_is_set_aside_not_judged(scapy_server):
    # Every reply is followed 0.05 s later by another of other secs and
    # address; the ACKs come 0.15 s late, so that the second DHCPOFFER
    # comes while the DHCPREQUEST of its xid waits for its DHCPACK.
    login, _ = scapy_server("twice-different", late={ACK: 0.15})
    result = run_checker(login)
    assert_grades(result, set())
    notes = notes_of(result.stdout)
    assert len(notes) == 8 and all(SECOND_NOTE.fullmatch(line) for line in notes), notes
    assert re.fullmatch(r"NOTE  set aside a different DHCPOFFER for C1, 0\.\d\d s after the first", notes[0])
    assert "NOTE  set aside a different DHCPNAK for C1" in result.stdout
    # Each exchange's lines are printed together, as it completes.
    labels = [VERDICT.fullmatch(line).group(2) for line in result.stdout.splitlines()[:-1]
              if VERDICT.fullmatch(line)]
    runs = [label for k, label in enumerate(labels) if k == 0 or labels[k - 1] != label]
    assert len(runs) == len(set(runs)), runs

