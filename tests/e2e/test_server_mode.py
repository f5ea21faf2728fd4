"""Server mode end to end: the shipped quorin on 127.0.0.1 at the port of a
login name (given through the getlogin preload), asked by real DNS tools (dig,
kdig, dnspython) and by hand-made datagrams from a plain UDP socket.

Every server is started in a folder holding mappings.bin compiled from
data/sample.zone, is waited for through its "Listening" line, answers at most
one datagram and is killed at the end of its test whatever happened."""
import collections
import ipaddress
import itertools
import os
import pathlib
import pwd
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import time

import dns.flags
import dns.message
import dns.name
import dns.query
import dns.rcode
import pytest

from conftest import (DIG, FIXTURE_DIR, LOGINS, QUORIN, SAMPLE_RECORDS, TYPES, byte_block, compile_mappings,
                      hold_position, port_of, quorin_env, record_text_lines, response_wire,
                      run_quorin, take_logins, wire_name)

TOOL_TIMEOUT = 10


# ---------------------------------------------------------------- logins ---

# The logins this file serves on: four of its own, taken in turn by the
# tests so that no two servers of this file that may run at once share a
# port; for the tests of the port rule, an 8-character entry of its own too
# (the rule that a longer name matches on its first 8 characters; None where
# the list has none free), and the first and the last position, held while
# each of those tests serves there.
_login_pool = itertools.cycle([name for name, _ in take_logins(4)])
LONG_ENTRY = next((name for name, _ in take_logins(1, lambda name: len(name) == 8, optional=True) or []), None)


def next_login():
    return next(_login_pool)


# ------------------------------------------------------- the sample data ---

Record = collections.namedtuple("Record", "name ttl type rdata")


def canonical_rdata(rtype, fields):
    if rtype == "AAAA":
        return ipaddress.IPv6Address(fields[0]).compressed
    return " ".join(fields)


def load_records(path=SAMPLE_RECORDS):
    """The records of a record text file, in file order, rdata as dig shows it."""
    records = []
    for line in record_text_lines(pathlib.Path(path).read_text()):
        name, ttl, rtype, *rdata = line.split()
        records.append(Record(name, int(ttl), rtype, canonical_rdata(rtype, rdata)))
    return records


def expected_response(records, name, rtype):
    """What the table gives for a query, by the lookup rules: the answer,
    authority and additional records in order, the status and the AA bit."""
    def select_records(owner, wanted):
        return [r for r in records if r.name == owner and r.type == wanted]

    def covering_soa(owner):
        # An SOA record covers a name when its owner's bytes, without the
        # terminating zero, occur anywhere inside the name's bytes.
        inside = wire_name(owner)[:-1]
        return [r for r in records if r.type == "SOA" and wire_name(r.name)[:-1] in inside]

    answers = covering_soa(name) if rtype == "SOA" else select_records(name, rtype)
    authority, additional = [], []
    if rtype == "CNAME" and answers:
        targets = select_records(answers[0].rdata, "A")
        if name == "stu.":
            answers = answers + targets
        else:
            additional = targets
    elif rtype == "A" and not answers:
        aliases = select_records(name, "CNAME")
        answers = aliases + (select_records(aliases[0].rdata, "A") if aliases else [])
    elif rtype == "PTR":
        additional = select_records(name, "CNAME")
        authority = covering_soa(name)[:1]
    elif rtype == "AAAA" and not answers:
        answers = select_records(name, "CNAME")
        authority = covering_soa(name)[:1]

    name_found = rtype == "PTR" or any(r.name == name for r in records)
    nothing = not (answers or authority or additional)
    if nothing and not name_found:
        status = "SERVFAIL"
    elif rtype == "PTR" and not answers:
        status = "NXDOMAIN"
    else:
        status = "NOERROR"
    loopback = any((r.type == "A" and r.rdata.startswith("127.")) or r.name == "1.1.0.127.in-addr.arpa."
                   for r in answers)
    authoritative = (nothing and not name_found) or loopback
    return {"ANSWER": answers, "AUTHORITY": authority, "ADDITIONAL": additional,
            "status": status, "aa": authoritative}


SAMPLE = load_records()


# ------------------------------------------------------ the tools' output ---

def parse_tool_output(text):
    """Status, header flags and record sections of dig or kdig output."""
    status = re.search(r"status: (\w+)", text)
    flags = re.search(r";; [Ff]lags: ([a-z ]*);", text)
    sections = {"ANSWER": [], "AUTHORITY": [], "ADDITIONAL": []}
    current = None
    for line in text.splitlines():
        header = re.match(r";; (ANSWER|AUTHORITY|ADDITIONAL) SECTION:", line)
        if header:
            current = header.group(1)
        elif not line.strip():
            current = None
        elif current and not line.startswith(";"):
            name, ttl, rclass, rtype, *rdata = line.split()
            sections[current].append((name, int(ttl), rclass, rtype, canonical_rdata(rtype, rdata)))
    return {"status": status.group(1) if status else None,
            "flags": flags.group(1).split() if flags else [],
            **sections}


KDIG = ["kdig", "+noadflag", "+noedns", "+nocookie", "+retry=0", "+time=2", "+ignore"]


def ask(tool, port, name, rtype):
    result = subprocess.run([*tool, "@127.0.0.1", "-p", str(port), name, rtype], capture_output=True,
                            text=True, timeout=TOOL_TIMEOUT, stdin=subprocess.DEVNULL)
    return parse_tool_output(result.stdout), result.stdout


def check_answer_shown(shown, raw, name, rtype):
    """The tool shows what the table holds for the query."""
    want = expected_response(SAMPLE, name, rtype)
    assert shown["status"] == want["status"], raw
    assert ("aa" in shown["flags"]) == want["aa"], raw
    assert "qr" in shown["flags"] and "rd" in shown["flags"] and "ra" in shown["flags"], raw
    truncated = "tc" in shown["flags"]
    for section in ("ANSWER", "AUTHORITY", "ADDITIONAL"):
        expected = [(r.name, r.ttl, "IN", r.type, r.rdata) for r in want[section]]
        got = shown[section]
        if truncated:
            # Records that did not fit are left out whole, from the end.
            assert got == expected[:len(got)], raw
        else:
            assert got == expected, f"{section} section differs:\n{raw}"


# One query of each supported type, and the lookup rules that the sample
# shows: alias following, the stu. special case, SOA containment, the PTR and
# AAAA authority, loopback answers, a name that is nowhere.
TOOL_QUERIES = [
    ("host.stu.", "A"),
    ("alias.stu.", "A"),
    ("localhost.stu.", "A"),
    ("nothing.stu.", "A"),
    ("host.stu.", "AAAA"),
    ("alias.stu.", "AAAA"),
    ("mail.stu.", "MX"),
    ("example.com.", "MX"),
    ("stu.", "NS"),
    ("example.com.", "NS"),
    ("stu.", "SOA"),
    ("1.0.0.10.in-addr.arpa.", "PTR"),
    ("1.1.0.127.in-addr.arpa.", "PTR"),
    ("9.9.9.9.in-addr.arpa.", "PTR"),
    ("alias.stu.", "CNAME"),
    ("www.example.com.", "CNAME"),
    ("stu.", "CNAME"),
]

# Every record type once through kdig as well.
KDIG_QUERIES = [
    ("alias.stu.", "A"),
    ("localhost.stu.", "AAAA"),
    ("mail.stu.", "MX"),
    ("stu.", "NS"),
    ("x.stu.", "SOA"),
    ("53.0.0.10.in-addr.arpa.", "PTR"),
    ("alias.stu.", "CNAME"),
]


def test_sample_queries_hold_records():
    """The queries below really exercise the sample: each type is there."""
    for rtype in ("A", "AAAA", "MX", "NS", "SOA", "PTR", "CNAME"):
        assert any(r.type == rtype for r in SAMPLE), f"{SAMPLE_RECORDS} holds no {rtype} record"
    for name, rtype in TOOL_QUERIES + KDIG_QUERIES:
        if not name.startswith(("nothing.", "9.9.9.9.")):
            assert expected_response(SAMPLE, name, rtype)["ANSWER"], (name, rtype)


def drew_special_id(stderr):
    """Whether the query drew id 1 or 2, the server's special cases (a dummy
    answer, no compression): dig and kdig choose their ids at random, so a
    test that checks their answers asks again of a new server."""
    return re.search(r"^NOTE: XID=[12] is a special case", stderr, re.M) is not None


def check_tool_query(start_server, tool, name, rtype):
    """One query by the tool to a server of its own: the tool shows what the
    table holds, the server names the question and ends well."""
    for _ in range(3):
        server = start_server(next_login())
        port = server.wait_listening()
        shown, raw = ask(tool, port, name, rtype)
        status, stderr = server.finish()
        if not drew_special_id(stderr):
            break
    check_answer_shown(shown, raw, name, rtype)
    assert f"Question: {name} {rtype} IN\n" in stderr
    assert status == 0, stderr


@pytest.mark.parametrize("name,rtype", TOOL_QUERIES)
def test_dig_gets_the_records_of_the_table(start_server, name, rtype):
    check_tool_query(start_server, DIG, name, rtype)


@pytest.mark.parametrize("name,rtype", KDIG_QUERIES)
def test_kdig_gets_the_records_of_the_table(start_server, name, rtype):
    check_tool_query(start_server, KDIG, name, rtype)


def test_dnspython_sees_the_header_and_question_echoed(start_server):
    """The response keeps the query's id and question, and the sections
    stand in wire order: CNAME for stu. gives the alias, then the target's
    addresses, all in the answer section."""
    server = start_server(next_login())
    port = server.wait_listening()
    query = dns.message.make_query("stu.", "CNAME")
    query.id = 0x2a2a  # not one of the special-case ids 1 and 2
    response = dns.query.udp(query, "127.0.0.1", port=port, timeout=3, one_rr_per_rrset=True)
    status, stderr = server.finish()
    assert status == 0, stderr
    assert response.id == query.id
    assert response.flags == dns.flags.QR | dns.flags.RD | dns.flags.RA
    assert response.rcode() == dns.rcode.NOERROR
    assert [q.to_text() for q in response.question] == ["stu. IN CNAME"]
    want = expected_response(SAMPLE, "stu.", "CNAME")["ANSWER"]
    assert [rrset.to_text() for rrset in response.answer] == \
        [f"{r.name} {r.ttl} IN {r.type} {r.rdata}" for r in want]


# ------------------------------------------------ what the tools send by default ---

FLAGS = "ERROR: flags must set only the query bit\n"
COUNTS = "ERROR: only qdcount can be non-zero\n"
QDCOUNT = "ERROR: header must have qdcount of 1\n"
NOT_TERMINATED = "ERROR: question field is not null-terminated\n"
TOO_LONG = "ERROR: question field is too long\n"
UNSUPPORTED = "ERROR: class or type is unsupported\n"
POINTER = "ERROR: question field holds a compression pointer or an unknown label type\n"
PAST_END = "ERROR: question field labels run past the end of the message\n"
NAME_TOO_LONG = "ERROR: question name is longer than 255 bytes\n"


def refused_transcript(port, messages):
    """The whole standard error of a run that refused its query: the received
    datagram and its dump, the check messages, the error reply and its dump."""
    return re.compile(
        rf"Listening on 127\.0\.0\.1 port {port}\n"
        r"Received \d+ bytes from 127\.0\.0\.1:(?P<peer>\d+):\n"
        r"  (?P<xid>[0-9a-f]{4})[0-9a-f ]*\n(?:  [0-9a-f ]+\n)*\n"
        + re.escape(messages) +
        r"Sending response to 127\.0\.0\.1:(?P=peer)\n"
        r"  (?P=xid) 8181 0000 0000 0000 0000\n\n\Z")


@pytest.mark.parametrize("tool,messages", [
    pytest.param(["dig", "+tries=1", "+time=2"], FLAGS + COUNTS, id="dig-default-ad-edns-cookie"),
    pytest.param(["dig", "+noedns", "+tries=1", "+time=2"], FLAGS, id="dig-ad-bit"),
    pytest.param(["dig", "+noad", "+tries=1", "+time=2"], COUNTS, id="dig-edns-with-cookie"),
    pytest.param(["dig", "+noad", "+nocookie", "+tries=1", "+time=2"], COUNTS, id="dig-bare-edns"),
    pytest.param(["kdig", "+retry=0", "+time=2"], FLAGS, id="kdig-default-ad-bit"),
    pytest.param(["kdig", "+noadflag", "+edns", "+retry=0", "+time=2"], COUNTS, id="kdig-edns"),
])
def test_default_queries_of_the_tools_are_refused(start_server, tool, messages):
    server = start_server(next_login())
    port = server.wait_listening()
    shown, raw = ask(tool, port, "host.stu.", "A")
    status, stderr = server.finish()
    assert refused_transcript(port, messages).match(stderr), stderr
    assert shown["status"] == "FORMERR", raw
    assert status == 1


# ------------------------------------------------ hand-made datagrams ---

def header(xid=0x002A, flags=0x0100, qdcount=1, ancount=0, nscount=0, arcount=0):
    return b"".join(v.to_bytes(2, "big") for v in (xid, flags, qdcount, ancount, nscount, arcount))


def question(name, qtype=1, qclass=1):
    return name + qtype.to_bytes(2, "big") + qclass.to_bytes(2, "big")


def long_name(length):
    """A binary-format name of exactly `length` bytes, terminator included."""
    name, left = b"", length - 1
    while left:
        label = min(left - 1, 63)
        name += bytes([label]) + b"x" * label
        left -= label + 1
    return name + b"\0"


def labels_past_the_end():
    """Labels of 63 zero bytes from offset 12 on: the zeros pass the
    termination check, but the walk over the labels leaves the 512 bytes."""
    body = bytearray(500)
    for at in range(0, 500, 64):
        body[at] = 63
    return bytes(body)


HOST_STU = wire_name("host.stu.")
ERROR_REPLY = bytes.fromhex("002a8181") + bytes(8)
SHORT = "ERROR: message was smaller than DNS required header\n"

# (id, datagram, check messages) of datagrams that reach the query checks and
# are refused with the error reply.
REFUSED_DATAGRAMS = [
    ("header-only", header(), UNSUPPORTED),
    ("header-faults", header(flags=0x8100, qdcount=2, arcount=1) + question(HOST_STU), FLAGS + COUNTS + QDCOUNT),
    ("rd-clear", header(flags=0x0000) + question(HOST_STU), FLAGS),
    ("no-terminator", header() + b"a" * 500, NOT_TERMINATED),
    ("name-too-long", header() + question(long_name(497)), TOO_LONG),
    # RFC 1035 section 2.3.4: 255 bytes at most, terminator included. Four
    # 63-byte labels make 256.
    ("name-of-256-bytes", header() + question(b"".join(bytes([63]) + b"x" * 63 for _ in range(4)) + b"\0", qtype=6),
     NAME_TOO_LONG),
    # A name that ends exactly where QTYPE and QCLASS fill the 512 bytes.
    ("name-of-496-bytes-fills-the-buffer", header() + question(long_name(496)), NAME_TOO_LONG),
    ("type-16", header() + question(HOST_STU, qtype=16), UNSUPPORTED),
    ("class-3", header() + question(HOST_STU, qclass=3), UNSUPPORTED),
    ("compression-pointer", header() + question(b"\x04host\xc0\x0c"), POINTER),
    ("labels-past-the-end", header() + labels_past_the_end(), PAST_END),
    # Only the first 512 bytes count: the zero byte at 520 is never seen.
    ("over-512-bytes", header() + b"a" * 500 + b"\0" * 8 + question(b"\0") + b"z" * 80, NOT_TERMINATED),
]


class Asker:
    """A plain UDP socket on 127.0.0.1 that sends datagrams to the server."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]

    def send(self, port, data):
        self.sock.sendto(data, ("127.0.0.1", port))

    def replies(self):
        """Every datagram that has come back (call once the server has ended)."""
        self.sock.setblocking(False)
        got = []
        while True:
            try:
                got.append(self.sock.recv(2048))
            except BlockingIOError:
                return got

    def close(self):
        self.sock.close()


@pytest.fixture
def asker():
    a = Asker()
    yield a
    a.close()


@pytest.mark.parametrize("datagram,messages", [pytest.param(d, m, id=i) for i, d, m in REFUSED_DATAGRAMS])
def test_bad_datagram_gets_messages_and_the_error_reply(start_server, asker, datagram, messages):
    server = start_server(next_login())
    port = server.wait_listening()
    asker.send(port, datagram)
    status, stderr = server.finish()
    examined = datagram[:512]
    assert stderr == (f"Listening on 127.0.0.1 port {port}\n"
                      f"Received {len(examined)} bytes from 127.0.0.1:{asker.port}:\n"
                      + byte_block(examined) + "\n" + messages +
                      f"Sending response to 127.0.0.1:{asker.port}\n"
                      + byte_block(ERROR_REPLY) + "\n")
    assert asker.replies() == [ERROR_REPLY]
    assert status == 1


@pytest.mark.parametrize("datagram", [b"", b"\x00\x2a\x01", bytes(range(1, 12))], ids=["0", "3", "11"])
def test_datagram_shorter_than_a_header_gets_no_reply(start_server, asker, datagram):
    server = start_server(next_login())
    port = server.wait_listening()
    asker.send(port, datagram)
    status, stderr = server.finish()
    assert stderr == f"Listening on 127.0.0.1 port {port}\n" + SHORT + byte_block(datagram) + "\n"
    assert asker.replies() == []
    assert status == 1


def test_name_of_255_bytes_is_answered(start_server, asker):
    """The longest name there is passes the checks, and its response reads."""
    name = long_name(255)
    server = start_server(next_login())
    port = server.wait_listening()
    asker.send(port, header() + question(name))
    status, stderr = server.finish()
    assert status == 0, stderr
    [reply] = asker.replies()
    response = dns.message.from_wire(reply)
    assert response.question[0].name == dns.name.from_wire(name, 0)[0]
    dotted = "".join(f"{'x' * n}." for n in (63, 63, 63, 61))
    assert f"Question: {dotted} A IN\n" in stderr


def test_name_bytes_reach_the_terminal_escaped(start_server, asker):
    """A name from the datagram is shown with its unprintable bytes as \\DDD,
    on the question line and in the trace: ESC ] 0 ; pwned BEL would retitle
    the terminal, the newline would split the line."""
    label = b"\x1b]0;pwned\x07\n"
    server = start_server(next_login(), ["-d"])
    port = server.wait_listening()
    asker.send(port, header() + question(bytes([len(label)]) + label + b"\x03stu\x00"))
    status, stderr = server.finish()
    assert status == 0, stderr
    shown = r"\027]0;pwned\007\010.stu."
    assert f"Question: {shown} A IN\n" in stderr
    assert f"Looking up domain {shown}\n" in stderr
    assert not [b for b in server.reader.raw if (b < 0x20 and b != 0x0A) or b >= 0x7F], stderr
    [reply] = asker.replies()
    # The name goes back on the wire as it came.
    assert dns.message.from_wire(reply).question[0].name.labels[0] == label


def test_a_zero_byte_inside_a_label_is_shown_as_000(start_server, asker):
    """04 68 6f 00 74: the label's four bytes are all shown, the zero one as
    \\000, on the question line and in the trace."""
    server = start_server(next_login(), ["-d"])
    port = server.wait_listening()
    asker.send(port, header() + question(b"\x04ho\x00t\x03stu\x00"))
    status, stderr = server.finish()
    assert status == 0, stderr
    assert "Question: ho\\000t.stu. A IN\n" in stderr
    assert "Looking up domain ho\\000t.stu.\n" in stderr
    [reply] = asker.replies()
    assert reply[12:22] == b"\x04ho\x00t\x03stu\x00"


def test_tracing_names_the_error_reply_and_every_setup_step(start_server, asker):
    login = next_login()
    server = start_server(login, ["-d"])
    port = server.wait_listening()
    asker.send(port, header())
    status, stderr = server.finish()
    assert re.match(
        rf"Looking up port number for {re.escape(login)}\n"
        rf"Port number is {port}\n"
        r"Setting up UDP IPv4 socket\n"
        r"Setting up socket options for file descriptor (\d+)\n"
        r"Binding port for this socket\n"
        rf"Listening on 127\.0\.0\.1 port {port}\n"
        r"Receiving packet from file descriptor \1\n", stderr), stderr
    assert ("Validating received buffer\n"
            "Rebuilding domain name from binary format\n" + UNSUPPORTED +
            "Data received was not valid; sending error\n"
            "Sending error packet for XID 42\n"
            f"Sending response to 127.0.0.1:{asker.port}\n") in stderr
    assert asker.replies() == [ERROR_REPLY]
    assert status == 1


def test_one_query_is_answered_and_a_second_one_never_read(start_server, asker):
    server = start_server(next_login())
    port = server.wait_listening()
    # Both wait in the socket's queue before the server reads the first.
    asker.send(port, header(xid=0x0707) + question(HOST_STU))
    asker.send(port, header(xid=0x0808) + question(HOST_STU))
    status, stderr = server.finish()
    replies = asker.replies()
    assert status == 0, stderr
    assert len(replies) == 1
    response = dns.message.from_wire(replies[0], one_rr_per_rrset=True)
    assert response.id == 0x0707
    assert [rrset.to_text() for rrset in response.answer] == \
        [f"{r.name} {r.ttl} IN A {r.rdata}" for r in expected_response(SAMPLE, "host.stu.", "A")["ANSWER"]]
    assert stderr.count("Received ") == 1


def test_no_query_ends_after_the_time_out(start_server):
    server = start_server(next_login(), ["-s", "1"])
    server.wait_listening()
    started = time.monotonic()
    status, stderr = server.finish(timeout=8)
    waited = time.monotonic() - started
    assert stderr.endswith("No response received. Shutting down.\n"), stderr
    assert status == 1
    assert 0.5 <= waited <= 5


# ------------------------------------------------ set-up failures ---

NO_LOGIN = "ERROR: no login name at this terminal and LOGNAME is not set, so no port can be chosen\n"


@pytest.mark.parametrize("login,args,expected", [
    pytest.param(None, [], NO_LOGIN, id="no-login-name"),
    pytest.param(None, ["-d"], "Looking up port number for (no login name)\n" + NO_LOGIN, id="no-login-name-traced"),
    pytest.param("nobody-here", [], "ERROR: login name nobody-here is not in the login table, so it has no port\n",
                 id="login-not-in-table"),
    pytest.param((LONG_ENTRY or "")[:-1], [], f"ERROR: login name {(LONG_ENTRY or '')[:-1]} is not in the login "
                 "table, so it has no port\n", id="proper-beginning-of-an-entry"),
])
def test_setup_without_a_port_fails_at_once(sample_dir, login, args, expected):
    if login is not None and (login == "" or login in LOGINS):
        pytest.skip("the login list has no 8-character entry whose beginning is not an entry too")
    started = time.monotonic()
    result = run_quorin([*args, "-s", "30"], sample_dir, timeout=10, env=quorin_env(login))
    assert result.stderr == expected
    assert result.returncode == 1
    assert time.monotonic() - started < 5


def test_port_already_taken_fails_at_once(sample_dir):
    login = next_login()
    port = port_of(login)
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        holder.bind(("127.0.0.1", port))
        started = time.monotonic()
        result = run_quorin(["-s", "30"], sample_dir, timeout=10, env=quorin_env(login))
        assert result.stderr == ("Failed on bind\n"
                                 f"ERROR: cannot listen on 127.0.0.1 port {port}: Address already in use\n")
        assert result.returncode == 1
        assert time.monotonic() - started < 5
    finally:
        holder.close()


# ------------------------------------------------ one server a port ---

TAKEN = "Failed on bind\nERROR: cannot listen on 127.0.0.1 port {port}: Address already in use\n"


def check_answers_its_query(server, asker, port, xid):
    """The server answers the query for host.stu. A sent to `port` with `xid`
    and ends with status 0."""
    asker.send(port, header(xid=xid) + question(HOST_STU))
    status, stderr = server.finish()
    assert status == 0, stderr
    assert stderr.count("Received ") == 1 and "Question: host.stu. A IN\n" in stderr
    replies = asker.replies()
    assert len(replies) == 1
    assert dns.message.from_wire(replies[0]).id == xid


def test_second_server_on_a_port_in_use_is_refused_and_the_first_answers(start_server, sample_dir, asker):
    login = next_login()
    first = start_server(login, ["-s", "30"])
    port = first.wait_listening()
    started = time.monotonic()
    second = run_quorin(["-s", "3"], sample_dir, timeout=10, env=quorin_env(login))
    assert second.stderr == TAKEN.format(port=port)
    assert second.returncode == 1
    assert time.monotonic() - started < 3
    check_answers_its_query(first, asker, port, 0x0B0B)


def test_two_runs_in_a_row_on_one_port_both_answer(start_server, asker):
    login = next_login()
    for xid in (0x0C0C, 0x0D0D):
        server = start_server(login, ["-s", "10"])
        check_answers_its_query(server, asker, server.wait_listening(), xid)


def user_of_another_uid():
    """(uid, gid) of an account other than root's: the owner of a second
    server in the test below."""
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("no account 'nobody' to run a second server as")
    return entry.pw_uid, entry.pw_gid


@pytest.mark.skipif(os.geteuid() != 0, reason="starting a process as another uid needs root")
def test_server_of_another_uid_cannot_take_the_port(start_server, sample_dir, asker):
    uid, gid = user_of_another_uid()
    login = next_login()
    first = start_server(login, ["-s", "30"])
    port = first.wait_listening()
    # The other user's folder: a copy of the table it can read.
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        shutil.copy(sample_dir / "mappings.bin", folder)
        os.chmod(pathlib.Path(folder) / "mappings.bin", 0o644)

        def become_other_user():
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)

        started = time.monotonic()
        second = subprocess.run([QUORIN, "-s", "3"], cwd=folder, capture_output=True, text=True, timeout=10,
                                env=quorin_env(login), stdin=subprocess.DEVNULL, preexec_fn=become_other_user)
    assert second.stderr == TAKEN.format(port=port)
    assert second.returncode == 1
    assert time.monotonic() - started < 3
    check_answers_its_query(first, asker, port, 0x0E0E)


# ------------------------------------------------ ports per login ---

def test_two_logins_serve_side_by_side(start_server):
    for _ in range(3):
        first, second = start_server(next_login()), start_server(next_login())
        first_port, second_port = first.wait_listening(), second.wait_listening()
        assert first_port != second_port
        shown_second, raw_second = ask(DIG, second_port, "mail.stu.", "MX")
        shown_first, raw_first = ask(KDIG, first_port, "host.stu.", "A")
        first_status, first_stderr = first.finish()
        second_status, second_stderr = second.finish()
        if not (drew_special_id(first_stderr) or drew_special_id(second_stderr)):
            break
    check_answer_shown(shown_first, raw_first, "host.stu.", "A")
    check_answer_shown(shown_second, raw_second, "mail.stu.", "MX")
    assert "Question: host.stu. A IN\n" in first_stderr and "MX" not in first_stderr
    assert "Question: mail.stu. MX IN\n" in second_stderr and "Question: host.stu." not in second_stderr
    assert (first_status, second_status) == (0, 0)


@pytest.mark.parametrize("position,suffix", [
    pytest.param(0, "", id="position-0"),
    pytest.param(len(LOGINS) - 1, "", id="last-position"),
    pytest.param(LOGINS.index(LONG_ENTRY) if LONG_ENTRY else None, "xyz", id="first-8-characters"),
])
def test_login_position_decides_the_port(start_server, position, suffix):
    if position is None:
        pytest.skip("the login list has no 8-character entry among this file's positions")
    port = 4000 + position
    # Position 0 is the one tools/demo.sh lends; its test runs the demo at
    # the same time.
    with hold_position(position):
        server = start_server(LOGINS[position] + suffix)
        assert server.wait_listening() == port
        query = dns.message.make_query("host.stu.", "A")
        response = dns.query.udp(query, "127.0.0.1", port=port, timeout=3)
        status, stderr = server.finish()
    assert response.id == query.id
    assert status == 0, stderr


# ------------------------------------------------ pointers stay out of the header ---

def name_pointers(wire, pos):
    """The pointer targets of the name at `pos` (RFC 1035 section 4.1.4) and
    the position after it."""
    targets = []
    while True:
        length = wire[pos]
        if length & 0xC0 == 0xC0:
            targets.append((length & 0x3F) << 8 | wire[pos + 1])
            return targets, pos + 2
        if length == 0:
            return targets, pos + 1
        pos += length + 1


def pointer_targets(wire):
    """Every pointer target of a response: question, owner names and the
    names in the rdata of NS, CNAME, PTR, MX and SOA records."""
    counts = struct.unpack(">4H", wire[4:12])
    targets, pos = name_pointers(wire, 12)
    pos += 4
    for _ in range(sum(counts[1:])):
        found, pos = name_pointers(wire, pos)
        targets += found
        rtype, _, _, rdlength = struct.unpack(">HHIH", wire[pos:pos + 10])
        rdata = pos + 10
        names = {2: [0], 5: [0], 12: [0], 15: [2], 6: [0, None]}.get(rtype, [])
        at = rdata
        for start in names:
            found, at = name_pointers(wire, at if start is None else rdata + start)
            targets += found
        pos = rdata + rdlength
    return targets


# The three ways a name's bytes stood in the header (tests/fixtures/
# compress_header.zone): XID 257 in no-server mode and XID 0x3001 from a peer
# put the name \001. at offset 1, the CNAME target and the additional owner;
# XID 0x0241 puts the name A\001. at offset 0, the answer's owner.
COMPRESS_HEADER = FIXTURE_DIR / "compress_header.zone"
HEADER_BYTES_CASES = [
    pytest.param("no-server", 257, "a.", "CNAME", ["a. 300 IN CNAME \\001."], ["\\001. 300 IN A 10.0.0.1"],
                 id="no-server-xid-257"),
    pytest.param("server", 0x3001, "a.", "CNAME", ["a. 300 IN CNAME \\001."], ["\\001. 300 IN A 10.0.0.1"],
                 id="server-xid-low-byte-01"),
    pytest.param("server", 0x0241, "A\\001.", "A", ["A\\001. 300 IN A 10.0.0.2"], [], id="server-xid-0241"),
]


@pytest.mark.parametrize("mode,xid,name,rtype,answer,additional", HEADER_BYTES_CASES)
def test_pointers_never_point_into_the_header(start_server, asker, tmp_path, mode, xid, name, rtype, answer,
                                              additional):
    compile_mappings(COMPRESS_HEADER, tmp_path)
    qname = dns.name.from_text(name)
    if mode == "no-server":
        domain = ".".join(label.decode("latin-1") for label in qname.labels if label)
        result = run_quorin(["-x", str(xid), domain, str(TYPES[rtype])], tmp_path)
        assert result.returncode == 0, result.stderr
        wire = response_wire(result.stderr)
    else:
        server = start_server(next_login(), cwd=tmp_path)
        port = server.wait_listening()
        query = dns.message.make_query(qname, rtype)
        query.id = xid
        asker.send(port, query.to_wire())
        status, stderr = server.finish()
        assert status == 0, stderr
        [wire] = asker.replies()
    targets = pointer_targets(wire)
    assert targets, "the response is compressed"
    assert min(targets) >= 12, f"pointers {targets} in {wire.hex()}"
    # Read strictly: a pointer at bytes that are no name raises.
    response = dns.message.from_wire(wire, one_rr_per_rrset=True)
    assert response.id == xid
    assert [rrset.to_text() for rrset in response.answer] == answer
    assert [rrset.to_text() for rrset in response.additional] == additional
