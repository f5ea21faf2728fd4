"""dhcp-check end to end: the shipped program grading dhcp-responder (in
each of its fault modes) and servers built here with scapy, each of which
differs from a correct server in exactly one way, on 127.0.0.1 at the port of
a login name given through the getlogin preload.

A fault must fail its own rule (in every exchange where it shows) and no
rule that does not depend on it; rules that depend on it may be not judged.
The TAP form is also read by `prove`. The tests serve on the port of a
login of this file's own only, one server at a time."""
import os
import re
import socket
import subprocess
import time

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import FAKE_GETLOGIN, DhcpPeer, HeldTerminal, client_hex_rows, quorin_env, take_login

CHECKER = os.environ.get("CHECKER", "")
LOGIN, PORT = take_login()

RULE_COUNT = 145
SERVER_ID = "192.0.2.1"
POOL = [f"192.0.2.{n}" for n in range(100, 110)]
DISCOVER, OFFER, REQUEST, DECLINE, ACK, NAK, RELEASE = range(1, 8)

# The exchanges' labels: those whose reply is judged, and those of offers.
OFFERS = ["offer", "offer again", "c2 offer", "c3 offer", "c5 offer"]
ACKS = ["ack", "c2 ack"]
REPLIES = ["offer", "ack", "offer again", "c2 offer", "c2 ack", "nak", "c3 offer", "c5 offer"]

VERDICT = re.compile(r"(PASS|FAIL|WARN|SKIP)  ([^:]+): (client: [^:]+|.*?)(?: \((RFC [^)]*)\))?(?:: (.*))?")
COUNT = re.compile(r"(\d+) course rules: (\d+) passed, (\d+) failed, (\d+) warned, (\d+) not judged")
# The course's rules of every reply due: client's own check, and its sender.
CLIENT_CHECK = "client: the reply passes client's check"
CLIENT_SENDER = "client: the reply comes from 127.0.0.1 at the port it was sent to"
NOTE = re.compile(r"NOTE: set aside \d+ bytes that arrived after the previous reply")


def run_checker(login, args=(), timeout=120):
    return subprocess.run([CHECKER, *args], env=quorin_env(login), capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def read_verdicts(stdout):
    """The verdicts of a plain run as (result, label, rule, detail), the rule
    without its RFC reference; every line must be a verdict, a NOTE, or the
    count line last, whose counts must match."""
    lines = stdout.splitlines()
    found = []
    for line in lines[:-1]:
        if NOTE.fullmatch(line):
            continue
        matched = VERDICT.fullmatch(line)
        assert matched, f"not a verdict line: {line!r}"
        result, label, rule, _, detail = matched.groups()
        found.append((result, label, rule, detail))
    counts = COUNT.fullmatch(lines[-1])
    assert counts, lines[-1]
    total, passed, failed, warned, skipped = map(int, counts.groups())
    results = [v[0] for v in found]
    assert (total, passed, failed, warned, skipped) == (len(found), results.count("PASS"), results.count("FAIL"),
                                                       results.count("WARN"), results.count("SKIP"))
    assert total == RULE_COUNT
    return found


def with_result(verdicts, result):
    return {(label, rule) for r, label, rule, _ in verdicts if r == result}


def each(labels, rule):
    return {(label, rule) for label in labels}


def assert_grades(result, fails, warns=frozenset()):
    verdicts = read_verdicts(result.stdout)
    assert with_result(verdicts, "FAIL") == set(fails), result.stdout
    assert with_result(verdicts, "WARN") == set(warns), result.stdout
    assert result.returncode == (1 if fails else 0)
    return verdicts


# ------------------------------------------------------------ responder ---

@pytest.fixture
def responder(start_responder):
    """dhcp-responder with `args` on a login of this file, once listening."""
    def start(args=()):
        login = LOGIN
        program = start_responder(login, ["-s", "60", *args])
        program.wait_listening()
        return login, program
    return start


def test_responder_passes_every_rule(responder):
    login, program = responder(["-n", "12"])
    result = run_checker(login)
    verdicts = assert_grades(result, set())
    assert {v[0] for v in verdicts} == {"PASS"}
    assert result.stdout.endswith(f"{RULE_COUNT} course rules: {RULE_COUNT} passed, 0 failed, 0 warned, 0 not judged\n")
    assert result.stderr == ""
    # The battery: twelve datagrams, each one answered or not as RFC 2131 says.
    status, narration = program.finish()
    assert status == 0
    assert len(re.findall(r"^Received \d+ bytes from ", narration, re.M)) == 12


MODE_VERDICTS = {
    # RFC 2132 allows Pad anywhere and a Subnet Mask option; client does not.
    "pad": each(REPLIES, CLIENT_CHECK),
    # Passes once dhcp-responder adds option 1 to OFFERs and ACKs only; it
    # still adds it to its NAK, which fails "no option but 53, 54, 56, 60
    # and 61" until then.
    "subnet-mask": each(OFFERS + ACKS, CLIENT_CHECK),
    "relay": each(REPLIES, "giaddr is the request's") | each(REPLIES, CLIENT_CHECK),
    "no-sid": each(OFFERS, "option 54 is present and not 0.0.0.0") | {("nak", "option 54 is present")}
    | each(ACKS, "option 54 is the offer's server identifier") | each(REPLIES, CLIENT_CHECK),
    # Every reply is a NAK with a lease, yiaddr 0.0.0.0.
    "nak-lease": each(OFFERS, "option 53 is DHCPOFFER") | each(OFFERS, "yiaddr is not 0.0.0.0")
    | each(ACKS, "option 53 is DHCPACK") | {("nak", "option 51 is absent")} | each(REPLIES, CLIENT_CHECK),
    "bad-cookie": each(OFFERS, "is a well-formed DHCP message") | each(OFFERS, CLIENT_CHECK),
    "short": each(OFFERS, "is a well-formed DHCP message") | each(OFFERS, CLIENT_CHECK),
}


@pytest.mark.parametrize("mode", sorted(MODE_VERDICTS))
def test_responder_fault_modes_get_the_verdicts_of_the_rfc(responder, mode):
    login, _ = responder(["-f", mode])
    assert_grades(run_checker(login), MODE_VERDICTS[mode])


def test_malformed_reply_says_why(responder):
    login, _ = responder(["-f", "short"])
    verdicts = read_verdicts(run_checker(login).stdout)
    assert ("FAIL", "offer", "is a well-formed DHCP message", "shorter than 240 bytes: got 238") in verdicts
    # The rest of the exchange is not judged, and what needs its offer is not sent.
    assert ("SKIP", "offer", "xid is the DISCOVER's", "the reply is malformed") in verdicts
    assert ("SKIP", "ack", "is a well-formed DHCP message", "not sent: the offer was malformed") in verdicts


# ------------------------------------------------------------ scapy servers

def options_of(packet):
    return {option[0]: option[1] for option in packet[DHCP].options if isinstance(option, tuple)}


def bump(address, by):
    parts = address.split(".")
    parts[3] = str((int(parts[3]) + by) % 256)
    return ".".join(parts)


class ScapyServer(DhcpPeer):
    """A DHCP server of the test on 127.0.0.1:port, correct but for `fault`,
    its replies built by scapy; every datagram in and out is kept."""

    def __init__(self, port, fault=None, delay=0.0, server_id=SERVER_ID, hold=None):
        self.fault = fault
        self.hold = hold  # the checker's HeldTerminal, for "twice"
        self.delay = delay
        self.server_id = server_id
        self.bindings = {}  # chaddr (6 bytes) -> address
        self.declined = set()
        self.offered = set()  # every address ever offered
        self.sent = []
        super().__init__(port, self.answer)

    def send_replies(self, reply, sender):
        if reply is None:
            return
        time.sleep(self.delay)
        self.sent.append(reply)
        if self.fault == "port-68":
            self.sock.sendto(reply, ("127.0.0.1", 68))
        elif self.fault == "new-socket":
            # Answers from a socket of its own, as many student servers do.
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
                other.sendto(reply, sender)
        elif self.fault == "twice":
            # Both copies are queued before the checker, held at its next
            # line of output, can send again.
            self.hold.stop()
            self.sock.sendto(reply, sender)
            self.sock.sendto(reply, sender)
            self.hold.start()
        else:
            self.sock.sendto(reply, sender)

    def free_address(self):
        if self.fault == "same-address":
            return POOL[0]
        taken = set(self.bindings.values()) | self.declined
        if self.fault == "fresh-offers":
            taken |= self.offered
        return next(address for address in POOL if address not in taken)

    def answer(self, data):
        request = BOOTP(data)
        options = options_of(request)
        mtype = options["message-type"]
        mac = bytes(request.chaddr)[:6]
        if mtype == DISCOVER:
            address = self.bindings.get(mac)
            if address is None or self.fault == "fresh-offers":
                address = self.free_address()
            self.bindings[mac] = address
            self.offered.add(address)
            return self.reply(request, OFFER, address)
        if mtype == REQUEST:
            server = options.get("server_id")
            requested = options.get("requested_addr", "0.0.0.0")
            if server is not None and server != self.server_id:
                if self.fault == "ack-other-server":
                    return self.reply(request, ACK, requested)
                self.bindings.pop(mac, None)  # the client chose another server
                return None
            held = self.bindings.get(mac)
            if held is None:
                return None  # INIT-REBOOT of a client it has no record of
            if requested in (held, "0.0.0.0"):
                return self.reply(request, ACK, held)
            if server is None and self.fault == "reboot-ack":
                return self.reply(request, ACK, requested)
            if server is None and self.fault == "reboot-ack-own":
                return self.reply(request, ACK, held)
            if server is None and self.fault == "reboot-silent":
                return None
            return self.reply(request, NAK, "0.0.0.0")
        if mtype == DECLINE:
            self.declined.add(options.get("requested_addr"))
            self.bindings.pop(mac, None)
        if mtype == RELEASE and self.bindings.get(mac) == request.ciaddr:
            del self.bindings[mac]
        return None

    def reply(self, request, mtype, address):
        fault = self.fault
        yiaddr = address
        if mtype == OFFER and fault == "offer-yiaddr":
            yiaddr = "0.0.0.0"
        if mtype == ACK and fault == "ack-other-address":
            yiaddr = bump(address, 10)
        options = [("message-type", mtype)]
        if fault != "no-sid":
            options.append(("server_id", self.server_id))
        lease = mtype in (OFFER, ACK)
        if (fault == "offer-no-lease" and mtype == OFFER):
            lease = False
        if fault == "nak-lease" and mtype == NAK:
            lease = True
        if lease:
            options.append(("lease_time", 3600))
        if fault == "option-50" and mtype in (OFFER, ACK):
            options.append(("requested_addr", yiaddr))
        if fault == "subnet-mask-pad" and mtype in (OFFER, ACK):
            options = ["pad", *options, "pad", ("subnet_mask", "255.255.255.0")]
        xid = request.xid + 1 if fault == "xid" else request.xid
        chaddr = bytes(16) if fault == "chaddr" else bytes(request.chaddr)
        return bytes(BOOTP(op=2, htype=request.htype, hlen=request.hlen, xid=xid, flags=request.flags,
                           giaddr=request.giaddr, yiaddr=yiaddr, chaddr=chaddr)
                     / DHCP(options=options + ["end"]))


@pytest.fixture
def scapy_server():
    """Starts ScapyServer(fault) on a login of this file; gives (login,
    server); all are closed at the end."""
    servers = []

    def start(fault=None, delay=0.0, server_id=SERVER_ID, hold=None):
        login = LOGIN
        server = ScapyServer(PORT, fault, delay, server_id, hold)
        servers.append(server)
        return login, server

    yield start
    for server in servers:
        server.close()


SCAPY_VERDICTS = {
    "new-socket": (each(REPLIES, CLIENT_SENDER), set()),
    # What RFC 2132 allows: Pad options and a subnet mask in OFFERs and ACKs;
    # client refuses them.
    "subnet-mask-pad": (each(OFFERS + ACKS, CLIENT_CHECK), set()),
    "xid": (each(OFFERS, "xid is the DISCOVER's") | each(["ack", "c2 ack", "nak"], "xid is the REQUEST's"), set()),
    "chaddr": (each(REPLIES, "chaddr is the request's"), set()),
    "offer-yiaddr": (each(OFFERS, "yiaddr is not 0.0.0.0"), set()),
    "ack-other-address": (each(ACKS, "yiaddr is the address requested"), set()),
    "offer-no-lease": (each(OFFERS, "option 51 is present"), set()),
    "nak-lease": ({("nak", "option 51 is absent"), ("nak", CLIENT_CHECK)}, set()),
    "option-50": (each(OFFERS + ACKS, "options 50, 55, 57 and 61 are absent"), set()),
    "same-address": ({("c2 offer", "yiaddr is not A, which C1 holds")}, set()),
    "ack-other-server": ({("c3 other server", "no reply to a REQUEST naming another server")}, set()),
    # Answers port 68: the checker sees no reply at all.
    "port-68": (each(OFFERS, "is a well-formed DHCP message"), set()),
    # The SHOULDs: C1 offered a new address, no NAK for a wrong INIT-REBOOT;
    # and the MUST of one address to one client.
    "fresh-offers": (set(), {("offer again", "yiaddr is A, the address C1 holds")}),
    "reboot-silent": (set(), {("nak", "answers with a DHCPNAK")}),
    "reboot-ack": ({("nak", "does not give C1 the address C2 holds")}, {("nak", "answers with a DHCPNAK")}),
    # An ACK of C1's own address in place of the NAK: a SHOULD only.
    "reboot-ack-own": (set(), {("nak", "answers with a DHCPNAK")}),
}


@pytest.mark.parametrize("fault", sorted(SCAPY_VERDICTS))
def test_scapy_server_with_one_fault_fails_its_rule_only(scapy_server, fault):
    login, _ = scapy_server(fault)
    fails, warns = SCAPY_VERDICTS[fault]
    assert_grades(run_checker(login), fails, warns)


def test_no_reply_line_names_the_port_and_the_wait(scapy_server):
    login, _ = scapy_server("port-68")
    verdicts = read_verdicts(run_checker(login, ["-w", "2"]).stdout)
    assert ("FAIL", "offer", "is a well-formed DHCP message",
            f"no reply within 2 s (is a server answering 127.0.0.1 port {PORT}, to the sender's port?)") \
        in verdicts
    assert ("SKIP", "ack", "is a well-formed DHCP message", "not sent: the offer had no reply") in verdicts


def test_xid_fault_shows_what_came_against_what_was_due(scapy_server):
    login, _ = scapy_server("xid")
    out = run_checker(login).stdout
    assert "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x002a0002, expected 0x002a0001\n" \
        in out
    assert "FAIL  nak: xid is the REQUEST's (RFC 2131 4.3.1, table 3): got 0x002a0005, expected 0x002a0004\n" in out


def client_message(mtype, client, xid, server=None, requested=None, ciaddr="0.0.0.0"):
    """A message of the battery as scapy builds it: op 1, Ethernet, secs 3
    (0 in a DECLINE or a RELEASE), options 53, 54, 50 in that order, End."""
    options = [("message-type", mtype)]
    if server:
        options.append(("server_id", server))
    if requested:
        options.append(("requested_addr", requested))
    mac = bytes([2, 0, 0, 0, 0, client])
    secs = 0 if mtype in (DECLINE, RELEASE) else 3
    return bytes(BOOTP(op=1, htype=1, hlen=6, xid=xid, secs=secs, ciaddr=ciaddr, chaddr=mac)
                 / DHCP(options=options + ["end"]))


def expected_battery():
    a, b, c = POOL[0], POOL[1], POOL[2]
    return [
        client_message(DISCOVER, 1, 0x2a0001),
        client_message(REQUEST, 1, 0x2a0001, SERVER_ID, a),
        client_message(DISCOVER, 1, 0x2a0002),
        client_message(DISCOVER, 2, 0x2a0003),
        client_message(REQUEST, 2, 0x2a0003, SERVER_ID, b),
        client_message(REQUEST, 1, 0x2a0004, requested=b),
        client_message(REQUEST, 4, 0x2a0005, requested=a),
        client_message(DISCOVER, 3, 0x2a0006),
        client_message(REQUEST, 3, 0x2a0006, "192.0.2.2", c),
        client_message(DECLINE, 2, 0x2a0007, SERVER_ID, b),
        client_message(RELEASE, 1, 0x2a0008, SERVER_ID, ciaddr=a),
        client_message(DISCOVER, 5, 0x2a0009),
    ]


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


@pytest.mark.parametrize("tap,prefix", [(False, ""), (True, "# ")])
def test_late_datagrams_are_set_aside_before_each_send(scapy_server, tap, prefix):
    terminal = HeldTerminal()
    login, _ = scapy_server("twice", hold=terminal)
    status, out, _ = terminal.run([CHECKER, *(["-t"] if tap else [])], login)
    assert status == 0, out
    notes = [line for line in out.splitlines() if "NOTE" in line]
    # Every reply but the last comes twice; its copy waits for the next send.
    assert len(notes) == 7
    for line in notes:
        assert re.fullmatch(prefix + r"NOTE: set aside 2\d\d bytes that arrived after the previous reply", line)


def test_wait_is_the_seconds_of_w(scapy_server):
    login, _ = scapy_server(delay=1.5)
    assert_grades(run_checker(login, ["-w", "3"]), set())
    verdicts = read_verdicts(run_checker(login).stdout)
    assert ("FAIL", "offer", "is a well-formed DHCP message",
            f"no reply within 1 s (is a server answering 127.0.0.1 port {PORT}, to the sender's port?)") \
        in verdicts


# ------------------------------------------------------------ TAP ---------

TAP_LINE = re.compile(r"(ok|not ok) (\d+) - ([^#]+?)( # (TODO SHOULD:|SKIP) .*)?")


def test_tap_prints_every_rule_numbered_under_its_plan(scapy_server):
    login, _ = scapy_server("reboot-ack")
    result = run_checker(login, ["-t"])
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[:2] == ["TAP version 13", f"1..{RULE_COUNT}"]
    assert COUNT.fullmatch(lines[-1][2:]) and lines[-1].startswith("# ")
    numbers = []
    for previous, line in zip(lines, lines[1:]):
        matched = TAP_LINE.fullmatch(line)
        if matched:
            numbers.append(int(matched.group(2)))
        elif previous.startswith("not ok") and "# TODO" not in previous:
            assert line.startswith("# "), "the detail of a failed rule follows it"
    assert numbers == list(range(1, RULE_COUNT + 1))
    assert "not ok 91 - nak: does not give C1 the address C2 holds (RFC 2131 1.6)\n" \
           "# got DHCPACK of 192.0.2.101, expected no DHCPACK of 192.0.2.101\n" in result.stdout
    assert "not ok 92 - nak: answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD) # TODO SHOULD: got DHCPACK of " \
           "192.0.2.101, expected DHCPNAK\n" in result.stdout
    assert re.search(r"^ok \d+ - nak: op is BOOTREPLY \(RFC 2131 4\.3\.1, table 3\) # SKIP no DHCPNAK came$",
                     result.stdout, re.M)


def prove(tmp_path, login):
    """prove over a wrapper that runs dhcp-check -t with the login."""
    wrapper = tmp_path / "dhcp-check.t"
    wrapper.write_text(f"#!/bin/sh\nexec env -u LOGNAME LD_PRELOAD={FAKE_GETLOGIN} FAKE_LOGIN={login} "
                       f"{CHECKER} -t\n")
    wrapper.chmod(0o755)
    return subprocess.run(["prove", "--exec", "", str(wrapper)], capture_output=True, text=True, timeout=120,
                          cwd=tmp_path)


def test_prove_passes_a_good_server_and_counts_its_rules(responder, tmp_path):
    login, _ = responder()
    result = prove(tmp_path, login)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "All tests successful." in result.stdout
    assert re.search(rf"Files=1, Tests={RULE_COUNT},", result.stdout)


def test_prove_passes_a_server_that_only_warns(scapy_server, tmp_path):
    login, _ = scapy_server("reboot-silent")
    result = prove(tmp_path, login)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "All tests successful." in result.stdout


def test_prove_fails_a_faulty_server_with_its_failed_rules(responder, tmp_path):
    login, _ = responder(["-f", "relay"])
    result = prove(tmp_path, login)
    assert result.returncode != 0
    assert f"Failed 16/{RULE_COUNT} subtests" in result.stdout, result.stdout
    assert "Parse errors" not in result.stdout


def test_prove_reports_a_run_without_a_port_as_skipped_and_failed(tmp_path):
    wrapper = tmp_path / "dhcp-check.t"
    wrapper.write_text(f"#!/bin/sh\nexec env -u LOGNAME -u FAKE_LOGIN LD_PRELOAD={FAKE_GETLOGIN} {CHECKER} -t\n")
    wrapper.chmod(0o755)
    result = subprocess.run(["prove", "--exec", "", str(wrapper)], capture_output=True, text=True, timeout=60)
    assert result.returncode != 0
    assert re.search(r"skipped: .*so no port can be chosen", result.stdout), result.stdout
    assert "Non-zero exit status: 1" in result.stdout


# ------------------------------------------------------------ command line

USAGE = "Usage: dhcp-check [-d] [-r] [-t] [-w SECONDS]\n"


def test_help_is_the_usage_on_standard_output_status_0():
    result = run_checker(LOGIN, ["-h"])
    assert result.returncode == 0
    assert result.stderr == ""
    assert result.stdout.startswith("dhcp-check, grades the DHCP server on your port") and USAGE in result.stdout


@pytest.mark.parametrize("args,said", [
    (["-w", "0"], "-w needs a whole number of seconds from 1 to 60, not '0'"),
    (["-w", "61"], "-w needs a whole number of seconds from 1 to 60, not '61'"),
    (["-w", "5s"], "-w needs a whole number of seconds from 1 to 60, not '5s'"),
    (["-w", "+5"], "-w needs a whole number of seconds from 1 to 60, not '+5'"),
    (["-w"], "-w needs a value"),
    (["-x"], "unknown option -x"),
    (["now"], "takes no operands, but was given 'now'"),
])
def test_wrong_command_line_gets_its_reason_and_the_usage(args, said):
    result = run_checker(LOGIN, args)
    assert result.returncode == 2
    assert result.stdout == ""
    first, rest = result.stderr.split("\n", 1)
    assert first == f"dhcp-check: {said}"
    assert USAGE in rest


@pytest.mark.parametrize("login", [None, "nobody"])
@pytest.mark.parametrize("tap", [False, True])
def test_no_port_is_one_line_and_status_1(login, tap):
    result = run_checker(login, ["-t"] if tap else [])
    assert result.returncode == 1
    assert re.fullmatch(r"ERROR: [^\n]*(so no port can be chosen|so it has no port)\n", result.stderr)
    reason = result.stderr[len("ERROR: "):-1]
    assert result.stdout == (f"1..0 # SKIP {reason}\n" if tap else "")
