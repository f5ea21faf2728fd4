"""dhcp-check end to end: the levels of its rules and the course's rules,
client's own check, against servers built here with scapy on 127.0.0.1 at
the port of a login of this file's own, each correct but for one way in
which real and student servers differ.

Each server is graded twice, afresh each time: with the course's rules
(the default) and with the RFC's only (-r). A reply that RFC 2132 allows
and client refuses (zero bytes after End, a subnet mask, a reply from
another socket) fails only the course's rules; a value of RFC 2131 table 3
that no client reads (secs copied from the request) only warns; a DHCPNAK
may add the broadcast flag; a DHCPACK without option 54 fails either way."""
import os
import re
import socket
import subprocess

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import quorin_env, run_client, take_login, write_script
from dhcp_check_support import (ACK, ACKS, CLIENT_CHECK, CLIENT_SENDER, DECLINE, DISCOVER, FAST_WAITS, NAK, OFFER,
                                OFFERS, RELEASE, REPLIES, REQUEST, SERVER_ID, ScapyServer, each, options_of)

CHECKER = os.environ.get("CHECKER", "")
LOGIN, PORT = take_login()

COURSE_COUNT, RFC_COUNT = 153, 129

# "RESULT  label: rule (RFC ...): detail"; a course rule has no reference.
VERDICT = re.compile(r"(PASS|FAIL|WARN|SKIP)  ([^:]+): (client: [^:]+|.*? \(RFC [^)]*\))(?:: (.*))?")
COUNT = re.compile(r"(\d+) (course|RFC) rules: (\d+) passed, (\d+) failed, (\d+) warned, (\d+) not judged"
                   r"(?:: .+)?")


class FaultyServer(ScapyServer):
    """The battery's scapy server, correct but for `fault`, in the ways that
    real and student servers differ. `server_ids` are the identifiers it
    takes as its own: the first in every OFFER and ACK, the last in its
    NAKs."""

    def __init__(self, port, fault=None, server_ids=(SERVER_ID,)):
        self.server_ids = list(server_ids)
        self.senders = []  # the port each reply went out from, with "other-port"
        super().__init__(port, fault, server_id=self.server_ids[0])

    def is_own_id(self, server):
        return server in self.server_ids

    def send_one(self, reply, sender):
        if self.fault != "other-port":
            super().send_one(reply, sender)
            return
        # Answers from a socket of its own, as many student servers do.
        self.sent.append(reply)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
            other.bind(("127.0.0.1", 0))
            self.senders.append(other.getsockname()[1])
            other.sendto(reply, sender)

    def reply(self, request, mtype, address):
        fault = self.fault
        options = [("message-type", mtype)]
        no_sid = fault == "no-sid" or (fault == "ack-no-sid" and mtype == ACK)
        if not no_sid:
            options.append(("server_id", self.server_ids[-1] if mtype == NAK else self.server_ids[0]))
        if mtype in (OFFER, ACK):
            options.append(("lease_time", 3600))
            if fault == "option-1":
                options.append(("subnet_mask", "255.255.255.0"))
        flags = request.flags
        if fault == "nak-broadcast" and mtype == NAK:
            flags |= 0x8000
        secs = request.secs if fault == "copy-secs" else 0
        reply = bytes(BOOTP(op=2, htype=request.htype, hlen=request.hlen, xid=request.xid, secs=secs, flags=flags,
                            giaddr=request.giaddr, yiaddr=address, chaddr=bytes(request.chaddr))
                      / DHCP(options=options + ["end"]))
        if fault == "padded":
            # Zero bytes after End up to 300 bytes, as many servers send.
            reply = reply.ljust(300, b"\0")
        return reply


@pytest.fixture
def server():
    """Starts FaultyServer(fault) on this file's port; closed at the end."""
    started = []

    def start(fault=None, server_ids=(SERVER_ID,)):
        for old in started:
            old.close()
        peer = FaultyServer(PORT, fault, server_ids)
        started.append(peer)
        return peer

    yield start
    for peer in started:
        peer.close()


def run_checker(args=()):
    return subprocess.run([CHECKER, *FAST_WAITS, *args], env=quorin_env(LOGIN), capture_output=True, text=True,
                          timeout=120, stdin=subprocess.DEVNULL)


# The end of the first line, which names the rule set.
HEADING_ENDS = {"course": ", course rules", "RFC": ", RFC rules only"}


def read_run(result, rule_set):
    """The verdicts of a plain run as (result, label, rule, detail), rules
    without their RFC reference; every line is a verdict or a NOTE but the
    first line and the count line, last, which name the rule set; the count
    line matches the verdicts."""
    lines = result.stdout.splitlines()
    assert lines[0].startswith("dhcp-check: grading the DHCP server at ") \
        and lines[0].endswith(HEADING_ENDS[rule_set]), lines[0]
    found = []
    for line in lines[1:-1]:
        if line.startswith("NOTE"):
            continue
        matched = VERDICT.fullmatch(line)
        assert matched, f"not a verdict line: {line!r}"
        verdict, label, rule, detail = matched.groups()
        found.append((verdict, label, re.sub(r" \(RFC [^)]*\)$", "", rule), detail))
    counts = COUNT.fullmatch(lines[-1])
    assert counts, lines[-1]
    total, named, passed, failed, warned, skipped = counts.groups()
    results = [v[0] for v in found]
    assert named == rule_set
    assert [int(total), int(passed), int(failed), int(warned), int(skipped)] == [
        len(found), results.count("PASS"), results.count("FAIL"), results.count("WARN"), results.count("SKIP")]
    assert len(found) == (COURSE_COUNT if rule_set == "course" else RFC_COUNT)
    return found


def graded(verdicts, result):
    return {(label, rule) for r, label, rule, _ in verdicts if r == result}


# fault -> (FAILs with -r, WARNs with -r, FAILs the course's rules add)
CASES = {
    # What RFC 2132 allows and client refuses.
    "padded": (set(), set(), each(REPLIES, CLIENT_CHECK)),
    "option-1": (set(), set(), each(OFFERS + ACKS, CLIENT_CHECK)),
    # client's socket is connected to the server's port.
    "other-port": (set(), set(), each(REPLIES, CLIENT_SENDER)),
    # Table 3: option 54 MUST be in a DHCPACK, known S or not.
    "ack-no-sid": (each(ACKS, "option 54 is the offer's server identifier"), set(), each(ACKS, CLIENT_CHECK)),
    "no-sid": (each(OFFERS, "option 54 is present and not 0.0.0.0") | {("nak", "option 54 is present")}
               | each(ACKS, "option 54 is the offer's server identifier"), set(), each(REPLIES, CLIENT_CHECK)),
    # ISC dhcpd and dnsmasq: a value of table 3 that no client reads.
    "copy-secs": (set(), each(REPLIES, "secs is 0"), set()),
    # RFC 2131 4.1: a DHCPNAK is broadcast.
    "nak-broadcast": (set(), set(), set()),
}


@pytest.mark.parametrize("rule_set", ["course", "RFC"])
@pytest.mark.parametrize("fault", sorted(CASES))
def test_each_server_gets_the_verdicts_of_its_rule_set(server, fault, rule_set):
    rfc_fails, warns, course_fails = CASES[fault]
    server(fault)
    result = run_checker([] if rule_set == "course" else ["-r"])
    verdicts = read_run(result, rule_set)
    fails = rfc_fails | (course_fails if rule_set == "course" else set())
    assert graded(verdicts, "FAIL") == fails, result.stdout
    assert graded(verdicts, "WARN") == warns, result.stdout
    assert result.returncode == (1 if fails else 0)
    if rule_set == "RFC":
        assert not [v for v in verdicts if v[2].startswith("client: ")]


def test_details_quote_client_and_name_what_came(server):
    out = {}
    for fault in ("padded", "ack-no-sid", "copy-secs", "other-port"):
        peer = server(fault)
        out[fault] = run_checker().stdout
        if fault == "other-port":
            first_port = peer.senders[0]
    assert "FAIL  offer: client: the reply passes client's check: got 'ERROR: Invalid option structure'\n" \
        in out["padded"]
    assert "FAIL  ack: option 54 is the offer's server identifier (RFC 2131 4.3.1, table 3): got none, expected " \
           "192.0.2.1\n" in out["ack-no-sid"]
    assert "FAIL  ack: client: the reply passes client's check: got 'ERROR: Server Identifer was 0.0.0.0; must be " \
           "non-zero for DHCPOFFER'\n" in out["ack-no-sid"]
    assert "WARN  offer: secs is 0 (RFC 2131 4.3.1, table 3): got 3, expected 0\n" in out["copy-secs"]
    assert f"FAIL  offer: client: the reply comes from 127.0.0.1 at the port it was sent to: got 127.0.0.1 port " \
           f"{first_port}, expected 127.0.0.1 port {PORT}\n" in out["other-port"]


def test_client_itself_refuses_what_its_check_fails(server, tmp_path):
    """The words of the course's rule are those that client prints when it
    meets the same server."""
    server("padded")
    result = run_client([str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n"))], LOGIN, cwd=tmp_path)
    assert "\nERROR: Invalid option structure\n" in result.stdout
    assert "CLIENT RECEIVED INVALID DATA:" in result.stdout


def test_request_to_another_server_names_no_identifier_the_server_used(server):
    # A server with two identifiers, the second in its NAKs: a REQUEST that
    # named that one would be its own.
    peer = server(server_ids=(SERVER_ID, "192.0.2.2"))
    result = run_checker()
    verdicts = read_run(result, "course")
    assert graded(verdicts, "FAIL") == set(), result.stdout
    other = BOOTP(peer.received[8])
    assert options_of(other)["message-type"] == REQUEST and bytes(other.chaddr)[:6] == bytes([2, 0, 0, 0, 0, 3])
    assert options_of(other)["server_id"] == "192.0.2.3"


def test_decline_and_release_carry_secs_0(server):
    peer = server()
    assert run_checker(["-r"]).returncode == 0
    secs = {options_of(BOOTP(m))["message-type"]: BOOTP(m).secs for m in peer.received}
    assert secs == {DISCOVER: 3, REQUEST: 3, DECLINE: 0, RELEASE: 0}


@pytest.mark.parametrize("args,plan,count", [
    (["-t"], f"1..{COURSE_COUNT}", f"# {COURSE_COUNT} course rules: {COURSE_COUNT} passed, 0 failed, 0 warned, "
                                   "0 not judged"),
    (["-t", "-r"], f"1..{RFC_COUNT}", f"# {RFC_COUNT} RFC rules: {RFC_COUNT} passed, 0 failed, 0 warned, "
                                      "0 not judged"),
])
def test_tap_plan_and_count_line_name_the_rule_set(server, args, plan, count):
    server()
    lines = run_checker(args).stdout.splitlines()
    assert lines[2] == plan
    assert lines[-1] == count
