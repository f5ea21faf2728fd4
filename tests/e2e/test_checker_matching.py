"""dhcp-check end to end against scapy servers whose replies come late,
twice, or with another exchange's xid or type: a datagram with the chaddr
of the exchange that waits is its reply, whatever its xid and type, unless
it is a copy (judged there only if nothing else comes) or a late reply of
an earlier exchange; one where silence is due fails that exchange's own
rule whenever it comes; and no rule is blamed on another exchange's
datagram."""
import re

import pytest

from conftest import HeldTerminal, take_login
from dhcp_check_support import (ACK, CHECKER, COPY_NOTE, FAST_WAITS, LATE_NOTE, RULE_COUNT, SECOND_NOTE, SILENT,
                                VERDICT, ScapyServer, assert_grades, each, notes_of, read_verdicts, run_checker,
                                scapy_servers)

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
    # The silences are watched together for 1 s at the end, so that C2's
    # late ACK comes before the run ends however busy the machine.
    login, _ = scapy_server(late={ACK: 0.6})
    result = run_checker(login, ["-w", "0.3", "-s", "1"])
    assert_grades(result, {("ack", "is a well-formed DHCP message"), ("c2 ack", "is a well-formed DHCP message")})
    notes = notes_of(result.stdout)
    assert len(notes) == 2 and all(LATE_NOTE.fullmatch(line) for line in notes), notes
    assert re.fullmatch(r"NOTE  the DHCPACK for C1 came 0\.\d\d s after its DHCPREQUEST, after the wait of 0\.3 s "
                        r"\(-w\)", notes[0])
    assert notes[1].startswith("NOTE  the DHCPACK for C2 came ")


def test_late_reply_where_silence_is_due_fails_its_own_rule_last(scapy_server):
    # The ACK to the REQUEST that names another server comes 0.3 s late,
    # once the DECLINE, the RELEASE and C5's DISCOVER have gone: the
    # silences are watched together, to the end of the run. Its own rule
    # (a SHOULD) says when it came; theirs pass.
    login, _ = scapy_server("ack-other-server", late={ACK: 0.3})
    result = run_checker(login, ["-w", "1", "-s", "0.6"])
    verdicts = assert_grades(result, set(), {("c3 other server", "no reply to a REQUEST naming another server")})
    warned = [v for v in verdicts if v[0] == "WARN"][0]
    assert re.fullmatch(r"got DHCPACK of 192\.0\.2\.102, 0\.[3-9]\d s after the DHCPREQUEST, expected no reply",
                        warned[3]), warned
    # The rules of silence are printed last, after the wait at the end.
    assert [v[1] for v in verdicts[-4:]] == SILENT
    assert notes_of(result.stdout) == []


def run_held_checker(mode):
    """The checker's output against a scapy server in `mode` whose datagrams
    after a reply are queued while the checker is held at its next line, so
    that they all wait when it sends again; the run must pass."""
    terminal = HeldTerminal()
    server = ScapyServer(PORT, mode, hold=terminal)
    try:
        status, out, _ = terminal.run([CHECKER, *FAST_WAITS], LOGIN)
    finally:
        server.close()
    assert status == 0, out
    return out


def test_different_second_datagram_is_set_aside_not_judged():
    # Every reply is followed at once by another of other secs and address,
    # both queued before the checker, held at its next line, sends again.
    out = run_held_checker("twice-different")
    notes = notes_of(out)
    assert len(notes) == 8 and all(SECOND_NOTE.fullmatch(line) for line in notes), notes
    assert re.fullmatch(r"NOTE  set aside a different DHCPOFFER for C1, 0\.\d\d s after the first", notes[0])
    assert "NOTE  set aside a different DHCPNAK for C1" in out
    assert out.splitlines()[-1].endswith(" 0 failed, 0 warned, 0 not judged")
    # Each exchange's lines are printed together, as it completes.
    labels = [VERDICT.fullmatch(line).group(2) for line in out.splitlines()[:-1] if VERDICT.fullmatch(line)]
    runs = [label for k, label in enumerate(labels) if k == 0 or labels[k - 1] != label]
    assert len(runs) == len(set(runs)), runs


# ---------------------------------------------- what no longer hides a reply

def test_reply_with_another_exchanges_xid_is_judged_as_the_reply(scapy_server):
    # A relay gives C1's DHCPNAK the xid of C2's DISCOVER: it carries C1's
    # chaddr while C1's INIT-REBOOT waits, so it is that REQUEST's reply.
    login, _ = scapy_server("nak-xid-of-c2")
    result = run_checker(login)
    verdicts = assert_grades(result, {("nak", "xid is the REQUEST's")})
    assert ("FAIL", "nak", "xid is the REQUEST's", "got 0x002a0003, expected 0x002a0004") in verdicts
    assert notes_of(result.stdout) == []


def test_server_with_one_fixed_xid_has_every_reply_judged(scapy_server):
    # Every reply carries 0x2a0001. C1's second OFFER repeats its first byte
    # for byte: set aside when it comes, judged at the end of the wait.
    login, _ = scapy_server("fixed-xid")
    result = run_checker(login)
    assert_grades(result, each(["offer again", "c2 offer", "c3 offer", "c5 offer"], "xid is the DISCOVER's")
                  | each(["c2 ack", "nak"], "xid is the REQUEST's"))
    notes = notes_of(result.stdout)
    assert len(notes) == 2 and notes[0].startswith("NOTE  set aside a copy of the DHCPOFFER for C1, ") \
        and COPY_NOTE.fullmatch(notes[0]), notes
    assert notes[1] == "NOTE  judged as the offer again's reply: the only datagram for C1 in this wait carries the " \
                       "xid of C1's first DISCOVER and repeats its reply byte for byte"
    assert "not judged: " not in result.stdout


@pytest.mark.parametrize("fault", ["offer-other-server", "ack-other-server"])
def test_reply_where_silence_is_due_breaks_it_whatever_its_type(scapy_server, fault):
    # A DHCPOFFER (the same bytes as C3's offer) or a DHCPACK to C3's
    # REQUEST that names another server.
    login, _ = scapy_server(fault)
    result = run_checker(login)
    verdicts = assert_grades(result, set(), {("c3 other server", "no reply to a REQUEST naming another server")})
    warned = [v for v in verdicts if v[0] == "WARN"][0]
    kind = "DHCPOFFER" if fault == "offer-other-server" else "DHCPACK"
    assert re.fullmatch(rf"got {kind} of 192\.0\.2\.102, 0\.\d\d s after the DHCPREQUEST, expected no reply",
                        warned[3]), warned
    assert notes_of(result.stdout) == []


def test_offer_to_the_selecting_request_is_judged_as_its_reply(scapy_server):
    # The DHCPOFFER that answers each SELECTING REQUEST repeats the offer
    # before it: set aside, then judged as the REQUEST's reply, as client
    # would take it.
    login, _ = scapy_server("offer-to-request")
    result = run_checker(login)
    verdicts = assert_grades(result, each(["ack", "c2 ack"], "option 53 is DHCPACK"))
    assert ("FAIL", "ack", "option 53 is DHCPACK", "got DHCPOFFER, expected DHCPACK") in verdicts
    notes = notes_of(result.stdout)
    assert [note for note in notes if not COPY_NOTE.fullmatch(note)] == [
        "NOTE  judged as the ack's reply: the only datagram for C1 in this wait repeats byte for byte the reply to "
        "C1's DISCOVER",
        "NOTE  judged as the c2 ack's reply: the only datagram for C2 in this wait repeats byte for byte the reply "
        "to C2's DISCOVER"]
    assert len(notes) == 4
    assert "no reply within" not in result.stdout


def test_every_datagram_waiting_at_a_send_is_set_aside_however_many():
    # 100 datagrams of 7 bytes after the first OFFER, all waiting when the
    # REQUEST goes: each is noted, none is a later exchange's reply.
    out = run_held_checker("junk-after-offer")
    assert notes_of(out) == ["NOTE  set aside 7 bytes that belong to no exchange"] * 100
    assert out.splitlines()[-1] == f"{RULE_COUNT} course rules: {RULE_COUNT} passed, 0 failed, 0 warned, " \
                                   "0 not judged"
