"""What the dhcp-check end-to-end files share: running the shipped program
on a login's port through the getlogin preload, reading its plain verdicts,
and the DHCP servers built here with scapy, each of which differs from a
correct server in exactly one way.

A fault must fail its own rule (in every exchange where it shows) and no
rule that does not depend on it; rules that depend on it may be not judged.
Each test file takes a login of its own (take_login), so that CTest runs the
files side by side, and serves on it one server at a time. The runs wait a
fraction of a second (FAST_WAITS): the servers here answer at once, and a
reply ends its wait; only the test of the default waits keeps those."""
import os
import re
import socket
import subprocess
import threading
import time

from scapy.layers.dhcp import BOOTP, DHCP

from conftest import FAKE_GETLOGIN, DhcpPeer, quorin_env

CHECKER = os.environ.get("CHECKER", "")

# The longest wait for a reply that is due (ended by the reply), and the
# wait where silence is due.
FAST_WAITS = ["-w", "0.5", "-s", "0.2"]

RULE_COUNT = 153
SERVER_ID = "192.0.2.1"
POOL = [f"192.0.2.{n}" for n in range(100, 110)]
DISCOVER, OFFER, REQUEST, DECLINE, ACK, NAK, RELEASE = range(1, 8)

# The exchanges' labels: those whose reply is judged, and those of offers.
OFFERS = ["offer", "offer again", "c2 offer", "c3 offer", "c5 offer"]
ACKS = ["ack", "c2 ack"]
REPLIES = ["offer", "ack", "offer again", "c2 offer", "c2 ack", "nak", "c3 offer", "c5 offer"]
# The exchanges where silence is due, whose lines come last, in this order.
SILENT = ["unknown client", "c3 other server", "decline", "release"]

# A verdict line; the course's rules of the client's own check carry no RFC
# reference.
VERDICT = re.compile(r"(PASS|FAIL|WARN|SKIP)  ([^:]+): (client: [^:]+|.*?)(?: \((RFC [^)]*)\))?(?:: (.*))?")
# The count line of the course's rules, with the causes of rules not judged
# where there are any.
COUNT = re.compile(r"(\d+) course rules: (\d+) passed, (\d+) failed, (\d+) warned, (\d+) not judged(?:: .+)?")
# The course's rules of every reply due: client's own check, its sender and
# its wait.
CLIENT_CHECK = "client: the reply passes client's check"
CLIENT_SENDER = "client: the reply comes from 127.0.0.1 at the port it was sent to"
CLIENT_WAIT = "client: the reply comes within client's wait of 1 s"
# The first line, of a run on a login's port; the waits as the line prints
# them ("4", "0.5").
HEADING = re.compile(r"dhcp-check: grading the DHCP server at 127\.0\.0\.1 port \d+ \(.+\), "
                     r"replies within \d+(\.\d+)? s, silence \d+(\.\d+)? s, course rules")
# What became of a datagram that was not judged as a reply.
NAME = r"(DHCP[A-Z]+|\d+-byte datagram)"
COPY_NOTE = re.compile(rf"NOTE  set aside a copy of the {NAME} for C\d, \d+\.\d\d s after the first")
SECOND_NOTE = re.compile(rf"NOTE  set aside a different {NAME} for C\d, \d+\.\d\d s after the first")
LATE_NOTE = re.compile(rf"NOTE  the {NAME} for C\d came \d+\.\d\d s after its DHCP[A-Z]+, "
                       r"after the wait of [\d.]+ s \(-w\)")
STRAY_NOTE = re.compile(r"NOTE  set aside \d+ bytes that belong to no exchange( \(xid 0x[0-9a-f]{8}\))?")
# A copy set aside in a wait that then ended with no reply of its own.
JUDGED_NOTE = re.compile(r"NOTE  judged as the [a-z0-9 ]+'s reply: (the only datagram|the first of \d+ datagrams) "
                         r"for C\d in this wait (carries the xid of C\d's [a-z ]*[A-Z]+ and repeats its reply byte "
                         r"for byte|(carries the xid of C\d's [a-z ]*[A-Z]+ and )?repeats byte for byte the reply to "
                         r"C\d's [a-z ]*[A-Z]+)")
NOTES = [COPY_NOTE, SECOND_NOTE, LATE_NOTE, STRAY_NOTE, JUDGED_NOTE]


def run_checker(login, args=(), timeout=120, waits=FAST_WAITS):
    return subprocess.run([CHECKER, *waits, *args], env=quorin_env(login), capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def is_note(line):
    return any(note.fullmatch(line) for note in NOTES)


def notes_of(stdout):
    return [line for line in stdout.splitlines() if line.startswith("NOTE")]


def read_verdicts(stdout):
    """The verdicts of a plain run as (result, label, rule, detail), the rule
    without its RFC reference; every line must be the first line first, a
    verdict, a NOTE, or the count line last, whose counts must match."""
    lines = stdout.splitlines()
    assert HEADING.fullmatch(lines[0]), lines[0]
    found = []
    for line in lines[1:-1]:
        if is_note(line):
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

def responder_starter(start_responder, login):
    """start(args): dhcp-responder with `args` on `login`, once listening;
    gives (login, program)."""
    def start(args=()):
        program = start_responder(login, ["-s", "60", *args])
        program.wait_listening()
        return login, program
    return start


# ------------------------------------------------------------ scapy servers

def options_of(packet):
    return {option[0]: option[1] for option in packet[DHCP].options if isinstance(option, tuple)}


def bump(address, by):
    parts = address.split(".")
    parts[3] = str((int(parts[3]) + by) % 256)
    return ".".join(parts)


class ScapyServer(DhcpPeer):
    """A DHCP server of the test on 127.0.0.1:port, correct but for `fault`,
    its replies built by scapy; every datagram in and out is kept. `delay`
    holds the server up before each reply (so the next request waits too);
    `late` maps a reply type to the seconds after its request that it is
    sent, each request on its own, as a server that checks an address
    before offering it does."""

    def __init__(self, port, fault=None, delay=0.0, server_id=SERVER_ID, hold=None, late=None):
        self.fault = fault
        self.hold = hold  # the checker's HeldTerminal, for the faults that send twice
        self.delay = delay
        self.late = late or {}
        self.server_id = server_id
        self.bindings = {}  # chaddr (6 bytes) -> address
        self.declined = set()
        self.offered = set()  # every address ever offered
        self.sent = []
        self.timers = []
        super().__init__(port, self.answer)

    def send_replies(self, reply, sender):
        if reply is None:
            return
        time.sleep(self.delay)
        after = self.late.get(options_of(BOOTP(reply))["message-type"], 0)
        if after:
            timer = threading.Timer(after, self.send_one, (reply, sender))
            self.timers.append(timer)
            timer.start()
        else:
            self.send_one(reply, sender)

    def send_one(self, reply, sender):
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
        elif self.fault == "junk-after-offer":
            # The first OFFER, then 100 datagrams of 7 bytes, all queued
            # before the checker, held at its next line, sends again.
            first = not self.sent[:-1]
            if first:
                self.hold.stop()
            self.sock.sendto(reply, sender)
            if first:
                for _ in range(100):
                    self.sock.sendto(b"junk!\r\n", sender)
                self.hold.start()
        elif self.fault == "twice-different":
            # A second reply right after the first, of another secs (and, but
            # for a NAK, another address): judged, it would fail. Both are
            # queued before the checker, held at its next line, sends again.
            second = BOOTP(reply)
            second.secs = 7
            if options_of(second)["message-type"] != NAK:
                second.yiaddr = bump(second.yiaddr, 50)
            self.hold.stop()
            self.sock.sendto(reply, sender)
            self.sock.sendto(bytes(second), sender)
            self.hold.start()
        else:
            self.sock.sendto(reply, sender)

    def close(self):
        for timer in self.timers:
            timer.cancel()
        super().close()

    def is_own_id(self, server):
        """Whether a REQUEST's option 54 names this server."""
        return server == self.server_id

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
            if server is not None and not self.is_own_id(server):
                if self.fault == "ack-other-server":
                    return self.reply(request, ACK, requested)
                if self.fault == "offer-other-server":
                    return self.reply(request, OFFER, requested)
                self.bindings.pop(mac, None)  # the client chose another server
                return None
            held = self.bindings.get(mac)
            if held is None:
                return None  # INIT-REBOOT of a client it has no record of
            if requested in (held, "0.0.0.0"):
                if server is not None and self.fault == "offer-to-request":
                    return self.reply(request, OFFER, held)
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
        if fault == "fixed-xid":
            xid = 0x2a0001
        if fault == "nak-xid-of-c2" and mtype == NAK:
            xid = 0x2a0003  # that of C2's DISCOVER and REQUEST
        chaddr = bytes(16) if fault == "chaddr" else bytes(request.chaddr)
        return bytes(BOOTP(op=2, htype=request.htype, hlen=request.hlen, xid=xid, flags=request.flags,
                           giaddr=request.giaddr, yiaddr=yiaddr, chaddr=chaddr)
                     / DHCP(options=options + ["end"]))


def scapy_servers(login, port):
    """The body of a fixture that starts ScapyServer(port, fault, ...) and
    gives (login, server); all are closed at the end."""
    servers = []

    def start(fault=None, delay=0.0, server_id=SERVER_ID, hold=None, late=None):
        server = ScapyServer(port, fault, delay, server_id, hold, late)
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
    # A SHOULD: RFC 2131 3.1 asks it without a keyword.
    "ack-other-server": (set(), {("c3 other server", "no reply to a REQUEST naming another server")}),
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
# The faults in a reply's fields, and those in what the server does.
FIELD_FAULTS = ["new-socket", "subnet-mask-pad", "xid", "chaddr", "offer-yiaddr", "ack-other-address",
                "offer-no-lease", "nak-lease", "option-50", "port-68"]
BEHAVIOUR_FAULTS = sorted(set(SCAPY_VERDICTS) - set(FIELD_FAULTS))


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


# ------------------------------------------------------------ TAP ---------

TAP_LINE = re.compile(r"(ok|not ok) (\d+) - ([^#]+?)( # (TODO SHOULD:|SKIP) .*)?")


def prove(tmp_path, login):
    """prove over a wrapper that runs dhcp-check -t with the login."""
    wrapper = tmp_path / "dhcp-check.t"
    wrapper.write_text(f"#!/bin/sh\nexec env -u LOGNAME LD_PRELOAD={FAKE_GETLOGIN} FAKE_LOGIN={login} "
                       f"{CHECKER} {' '.join(FAST_WAITS)} -t\n")
    wrapper.chmod(0o755)
    return subprocess.run(["prove", "--exec", "", str(wrapper)], capture_output=True, text=True, timeout=120,
                          cwd=tmp_path)
