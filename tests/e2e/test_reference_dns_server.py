"""The README's contract for a student's DNS server, held to quorin: the
server of tests/support/reference_dns_server.py, written from the README's
"Writing your own DNS server" alone, gets the same battery of datagrams as
`quorin -s N` (one run of quorin for each) and must answer each with the
same bytes, or with the same silence. For the ID 1 case either root server
record passes.

Then each of its fault copies (--fault NAME) must differ from quorin on the
datagrams that its fault concerns and on no others; which those are is read
from quorin's own replies (AA set, RCODE 2, a compression pointer, a TTL
whose bytes are not the same both ways round, the error reply, TC set, a
short datagram), so that the faults show what the battery can catch.

The tables: the sample, the overflow fixture (records left out in each
section) and tests/fixtures/reference_server.zone (where compression may
point, a reply with no record that fits, names in other letter case)."""
import pathlib
import socket
import struct
import subprocess
import time

import pytest

from conftest import (DATA_DIR, FIXTURE_DIR, TYPES, compile_mappings, quorin_server, record_text_lines,
                      take_login, wire_name)

SERVER = pathlib.Path(__file__).resolve().parent.parent / "support" / "reference_dns_server.py"
PYTHON = "/usr/bin/python3"
FAULTS = ("no-aa", "nxdomain", "no-compression", "ttl-little-endian", "id-not-echoed", "refused-answered",
          "short-answered", "no-tc")
WAIT = 5.0

LOGIN, QUORIN_PORT = take_login()

AA, TC = 0x0400, 0x0200
ROOT_RECORDS = (  # the two answers of ID 1, as the README writes them
    wire_name("a.root-servers.net.") + struct.pack(">HHIH", 1, 1, 10, 4) + bytes([198, 41, 0, 4]),
    wire_name("k.root-servers.net.") + struct.pack(">HHIH", 1, 1, 36000, 4) + bytes([193, 0, 14, 129]),
)


# ------------------------------------------------------------ datagrams ---

def query(name, qtype, xid=0x1234, flags=0x0100, counts=(1, 0, 0, 0), qclass=1, tail=b""):
    """A query datagram; `name` is dotted text or the name's bytes."""
    wire = name if isinstance(name, bytes) else wire_name(name)
    return struct.pack(">6H", xid, flags, *counts) + wire + struct.pack(">HH", qtype, qclass) + tail


def long_name(length):
    """A name of `length` bytes, terminating zero included, of labels of
    63 bytes and one shorter."""
    labels, left = [], length - 1
    while left > 0:
        size = min(63, left - 1)
        labels.append(bytes([size]) + b"x" * size)
        left -= size + 1
    return b"".join(labels) + b"\0"


def owners(zone_file):
    """The owner names of a one-record-a-line zone, in file order, once each."""
    seen = []
    for line in record_text_lines(pathlib.Path(zone_file).read_text()):
        owner = line.split()[0]
        if owner not in seen:
            seen.append(owner)
    return seen


def table_queries(names, xids=(0x1234,)):
    """Every name with every type quorin answers, under each ID."""
    return {f"{name} {type_name} id {xid}": query(name, code, xid)
            for name in names for type_name, code in TYPES.items() for xid in xids}


def special_queries():
    """The cases that do not depend on the table: names it lacks, the two
    special IDs, and every kind of datagram that gets the error reply or no
    reply."""
    opt = b"\x00" + struct.pack(">HHIH", 41, 1232, 0, 0)  # an EDNS OPT record (RFC 6891)
    good = query("host.stu.", 1)
    return {
        "name with a label in front": query("x.host.stu.", 1),
        "sibling name": query("nohost.stu.", 1),
        "sibling name AAAA": query("nohost.stu.", 28),
        "sibling name MX": query("nohost.stu.", 15),
        "in-addr.arpa without PTR": query("9.9.9.10.in-addr.arpa.", 12),
        "in-addr.arpa without PTR, A": query("9.9.9.10.in-addr.arpa.", 1),
        "unknown name PTR": query("nothing.example.", 12),
        "SOA owner inside, not at the end": query("stu.x.", 6),
        "SOA owner inside, AAAA": query("stu.x.", 28),
        "SOA owner inside, PTR": query("9.stu.in-addr.arpa.", 12),
        "SOA owner inside a label": query(b"\x05a\x03stu\x00", 6),
        "other letter case": query("HOST.stu.", 1),
        "other letter case AAAA": query("Host.Stu.", 28),
        "root name": query(".", 1),
        "root name SOA": query(".", 6),
        "label holding a zero byte": query(b"\x03a\x00b\x00", 1),
        "label holding a zero byte SOA": query(b"\x03a\x00b\x00", 6),
        "name of 255 bytes": query(long_name(255), 1),
        "name of 255 bytes SOA": query(long_name(255), 6),
        "ID 0": query("host.stu.", 1, xid=0),
        "ID 0xffff": query("host.stu.", 1, xid=0xFFFF),
        "ID 1 A": query("host.stu.", 1, xid=1),
        "ID 1 unknown name": query("nothing.", 28, xid=1),
        "ID 1 root name": query(".", 2, xid=1),
        "ID 1 long name": query(long_name(255), 6, xid=1),
        "ID 2 without answers": query("nothing.stu.", 12, xid=2),
        "datagram longer than 512 bytes": good + b"\xff" * 600,
        "bytes after the question": good + b"\x00\x01\x02",
        # Refused with the 12-byte error reply.
        "flags 0x0000": query("host.stu.", 1, flags=0x0000),
        "flags QR": query("host.stu.", 1, flags=0x8100),
        "flags opcode 1": query("host.stu.", 1, flags=0x0900),
        "flags AA": query("host.stu.", 1, flags=0x0500),
        "flags TC": query("host.stu.", 1, flags=0x0300),
        "flags RA": query("host.stu.", 1, flags=0x0180),
        "flags AD": query("host.stu.", 1, flags=0x0120),
        "flags CD": query("host.stu.", 1, flags=0x0110),
        "flags rcode 1": query("host.stu.", 1, flags=0x0101),
        "qdcount 0": query("host.stu.", 1, counts=(0, 0, 0, 0)),
        "qdcount 2": query("host.stu.", 1, counts=(2, 0, 0, 0)) + wire_name("stu.") + struct.pack(">HH", 1, 1),
        "ancount 1": query("host.stu.", 1, counts=(1, 1, 0, 0)),
        "nscount 1": query("host.stu.", 1, counts=(1, 0, 1, 0)),
        "EDNS OPT record": query("host.stu.", 1, counts=(1, 0, 0, 1), tail=opt),
        "ID 1 with EDNS": query("host.stu.", 1, xid=1, counts=(1, 0, 0, 1), tail=opt),
        "ID 2 with flags QR": query("host.stu.", 1, xid=2, flags=0x8100),
        "compression pointer in question": struct.pack(">6H", 0x1234, 0x0100, 1, 0, 0, 0) + b"\x04host\xc0\x0c"
        + struct.pack(">HH", 1, 1),
        "pointer as the whole question": query(b"\xc0\x0c", 1),
        "label type 01": query(b"\x44" + b"a" * 4 + b"\x00", 1),
        "name of 256 bytes": query(long_name(256), 1),
        "name of 400 bytes": query(long_name(400), 1),
        "label past the end of the datagram": struct.pack(">6H", 0x1234, 0x0100, 1, 0, 0, 0) + b"\x3fabc",
        "label past 512 bytes": struct.pack(">6H", 0x1234, 0x0100, 1, 0, 0, 0) + (b"\x3f" + b"y" * 63) * 7
        + b"\x3f" + b"y" * 30,
        "no zero byte in 512 bytes": struct.pack(">6H", 0x1234, 0x0100, 1, 0, 0, 0) + b"\x01" * 500,
        "QTYPE 255 ANY": query("host.stu.", 255),
        "QTYPE 16 TXT": query("host.stu.", 16),
        "QTYPE 0": query("host.stu.", 0),
        "QCLASS 3": query("host.stu.", 1, qclass=3),
        "QCLASS 255": query("host.stu.", 1, qclass=255),
        "header alone": struct.pack(">6H", 0x1234, 0x0100, 1, 0, 0, 0),
        "question without QCLASS": query("host.stu.", 1)[:-2],
        # No reply.
        "11-byte datagram": struct.pack(">6H", 0x1234, 0x0100, 1, 0, 0, 0)[:11],
        "empty datagram": b"",
    }


def fixture_queries():
    """The cases of reference_server.zone and the overflow fixture that the
    table's own owners do not hold."""
    return {
        "long alias ID 2": query("a" * 63 + "." + "b" * 63 + "." + "c" * 63 + "." + "d" * 61 + ".", 1, xid=2),
        "bc. inside a label": query(b"\x04q\x02bc\x00", 5),
        "bc. inside a label, A": query(b"\x04q\x02bc\x00", 1),
        "bc. inside a label, ID 2": query(b"\x04q\x02bc\x00", 5, xid=2),
        "name \\001.": query(b"\x01\x01\x00", 1),
        "name A\\001.": query(b"\x02A\x01\x00", 1),
        "alias into the TTL, ID 2": query("ttl.stu.", 5, xid=2),
        "header bytes 01 01 00": query("a.", 5, xid=0x4101),
        "header bytes 02 41 01 00": query(b"\x02A\x01\x00", 1, xid=0x0241),
        "many.stu. ID 2": query("many.stu.", 1, xid=2),
        "overflow ID 2": query("overflow.stu.", 1, xid=2),
        "alias of overflow ID 2": query("alias.stu.", 5, xid=2),
        "wide.stu. ID 2": query("wide.stu.", 28, xid=2),
    }


SAMPLE_NAMES = owners(DATA_DIR / "sample.zone")
SAMPLE_XID2 = ["alias.stu.", "example.com.", "mail.stu.", "stu.", "r.stu.", "www.example.com.",
               "1.1.0.127.in-addr.arpa.", "localhost.stu."]

TABLES = {
    "sample": (DATA_DIR / "sample.zone",
               lambda: {**table_queries(SAMPLE_NAMES), **table_queries(SAMPLE_XID2, xids=(2,)),
                        **special_queries()}),
    "overflow": (FIXTURE_DIR / "answers_overflow.zone",
                 lambda: {**table_queries(["overflow.stu.", "alias.stu.", "wide.stu.", "stu."]),
                          **fixture_queries()}),
    "reference": (FIXTURE_DIR / "reference_server.zone",
                  lambda: {**table_queries(owner for owner in owners(FIXTURE_DIR / "reference_server.zone")
                                           if "\\" not in owner),
                           **fixture_queries()}),
}


# ------------------------------------------------------------ the peers ---

def fresh_socket():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(WAIT)
    return sock


def quorin_reply(folder, datagram):
    """What one run of `quorin -s 5` sends back for the datagram, or None
    for no reply: read once quorin has ended, so that silence needs no
    waiting."""
    server = quorin_server(folder, LOGIN, ["-s", "5"])
    try:
        assert server.wait_listening() == QUORIN_PORT
        with fresh_socket() as sock:
            sock.sendto(datagram, ("127.0.0.1", QUORIN_PORT))
            server.finish()
            sock.setblocking(False)
            try:
                reply, sender = sock.recvfrom(4096)
            except BlockingIOError:
                return None
            assert sender == ("127.0.0.1", QUORIN_PORT)
            return reply
    finally:
        server.kill()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def udp_bound(port):
    """Whether a UDP socket is bound to the port, on 127.0.0.1 or on any
    address, as /proc/net/udp shows it."""
    for line in pathlib.Path("/proc/net/udp").read_text().splitlines()[1:]:
        local = line.split()[1]
        address, hex_port = local.split(":")
        if int(hex_port, 16) == port and address in ("0100007F", "00000000"):
            return True
    return False


class ReferenceServer:
    """reference_dns_server.py serving for the whole test."""

    # The probe sent behind every datagram: its reply, which every copy
    # sends and which echoes this question, says that whatever the datagram
    # before it got has come, so that silence needs no waiting either.
    PROBE = query("probe.invalid.", 1, xid=0x7E7E)

    def __init__(self, mappings, fault=None, extra=()):
        self.port = free_port()
        command = [PYTHON, str(SERVER), "--port", str(self.port), "--mappings", str(mappings), *extra]
        if fault:
            command += ["--fault", fault]
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not udp_bound(self.port):
            assert self.proc.poll() is None, self.proc.communicate()
            assert time.monotonic() < deadline, "the reference server did not bind its port"
            time.sleep(0.01)

    def is_probe_reply(self, reply):
        question = self.PROBE[12:]
        return reply[12:12 + len(question)] == question

    def reply(self, datagram):
        with fresh_socket() as sock:
            sock.sendto(datagram, ("127.0.0.1", self.port))
            sock.sendto(self.PROBE, ("127.0.0.1", self.port))
            first, sender = sock.recvfrom(4096)
            assert sender == ("127.0.0.1", self.port)
            if self.is_probe_reply(first) and not self.is_probe_reply(datagram):
                return None
            probe, _ = sock.recvfrom(4096)
            assert self.is_probe_reply(probe)
            return first

    def stop(self):
        self.proc.kill()
        out, err = self.proc.communicate(timeout=10)
        return out, err


# ------------------------------------------------------------ reading -----

def skip_name(message, at):
    """The offset after the name at `at` and whether it ends in a pointer."""
    while True:
        length = message[at]
        if length >= 0xC0:
            return at + 2, True
        if length == 0:
            return at + 1, False
        at += 1 + length


def read_reply(reply):
    """(flags, whether a name is compressed, the TTLs) of a reply."""
    flags = struct.unpack_from(">H", reply, 2)[0]
    qdcount, ancount, nscount, arcount = struct.unpack_from(">4H", reply, 4)
    at = 12
    for _ in range(qdcount):
        at, _ = skip_name(reply, at)
        at += 4
    compressed, ttls = False, []
    for _ in range(ancount + nscount + arcount):
        at, pointer = skip_name(reply, at)
        compressed |= pointer
        rtype, _, ttl, rdlength = struct.unpack_from(">HHIH", reply, at)
        at += 10
        ttls.append(ttl)
        names_at = {2: [0], 5: [0], 12: [0], 15: [2], 6: [0, None]}.get(rtype, [])
        inner = at
        for offset in names_at:
            inner, pointer = skip_name(reply, at + offset if offset is not None else inner)
            compressed |= pointer
        at += rdlength
    assert at == len(reply), f"reply of {len(reply)} bytes read to {at}"
    return flags, compressed, ttls


def concerned(fault, datagram, reply):
    """Whether quorin's reply (or its silence) is one that the fault
    changes."""
    if reply is None:
        return fault == "short-answered" and len(datagram) >= 2
    if fault == "id-not-echoed":
        return True
    flags, compressed, ttls = read_reply(reply)
    if len(reply) == 12 and flags == 0x8181:
        return fault == "refused-answered"
    return {
        "no-aa": bool(flags & AA),
        "nxdomain": flags & 0xF == 2,
        "no-compression": compressed,
        "ttl-little-endian": any(struct.pack(">I", ttl) != struct.pack("<I", ttl) for ttl in ttls),
        "no-tc": bool(flags & TC),
    }.get(fault, False)


def accepted(datagram, reply):
    """The replies that match quorin's: for a query with ID 1, the one with
    either root server record."""
    if reply is None or datagram[:2] != b"\x00\x01" or len(reply) == 12:
        return {reply}
    question_end = len(reply) - len(ROOT_RECORDS[0])
    header = datagram[:2] + struct.pack(">5H", 0x8180, 1, 1, 0, 0)
    candidates = {header + datagram[12:question_end] + record for record in ROOT_RECORDS}
    assert reply in candidates, f"quorin's ID 1 reply is neither root record: {reply.hex()}"
    return candidates


# ------------------------------------------------------------ fixtures ----

@pytest.fixture(scope="module")
def battery(tmp_path_factory):
    """For each table: its folder and the datagrams with quorin's replies."""
    tables = {}
    for table, (zone, make_queries) in TABLES.items():
        folder = tmp_path_factory.mktemp(table)
        compile_mappings(zone, folder)
        queries = make_queries()
        tables[table] = (folder, {label: (datagram, quorin_reply(folder, datagram))
                                  for label, datagram in queries.items()})
    return tables


def replies_of(folder, cases, fault=None):
    server = ReferenceServer(folder / "mappings.bin", fault)
    try:
        return {label: server.reply(datagram) for label, (datagram, _) in cases.items()}
    finally:
        out, _ = server.stop()
        assert out == b"", "the reference server wrote on standard output"


def differing(cases, replies):
    return {label for label, (datagram, expected) in cases.items()
            if replies[label] not in accepted(datagram, expected)}


# ------------------------------------------------------------ tests -------

def test_battery_holds_every_kind_of_reply(battery):
    """The battery reaches what the faults need: each fault changes some
    reply of it."""
    for fault in FAULTS:
        assert any(concerned(fault, datagram, reply)
                   for _, cases in battery.values() for datagram, reply in cases.values()), fault


@pytest.mark.parametrize("table", TABLES)
def test_reference_server_answers_as_quorin(battery, table):
    folder, cases = battery[table]
    replies = replies_of(folder, cases)
    wrong = sorted(differing(cases, replies))
    assert not wrong, "\n".join(
        f"{label}: quorin {(cases[label][1] or b'').hex()} reference {(replies[label] or b'').hex()}"
        for label in wrong)


@pytest.mark.parametrize("fault", FAULTS)
def test_fault_copy_differs_where_its_fault_shows_and_nowhere_else(battery, fault):
    for table, (folder, cases) in battery.items():
        replies = replies_of(folder, cases, fault)
        due = {label for label, (datagram, reply) in cases.items() if concerned(fault, datagram, reply)}
        found = differing(cases, replies)
        assert found == due, (f"{table}: differs where it should not: {sorted(found - due)}; "
                              f"the same where it should differ: {sorted(due - found)}")


def test_id_1_gives_both_root_records_over_runs(battery):
    """Either root record may come, and the reference server sends both."""
    folder, _ = battery["sample"]
    server = ReferenceServer(folder / "mappings.bin")
    try:
        seen = {server.reply(query("host.stu.", 1, xid=1))[-len(ROOT_RECORDS[0]):] for _ in range(64)}
    finally:
        server.stop()
    assert seen == set(ROOT_RECORDS)


@pytest.mark.parametrize("label", ["host.stu. A id 4660", "flags 0x0000", "11-byte datagram"])
def test_once_answers_one_datagram_and_ends(battery, label):
    """--once, as a grader runs a one-shot server: one datagram, whatever it
    is, then status 0 and nothing on standard output."""
    folder, cases = battery["sample"]
    datagram, expected = cases[label]
    server = ReferenceServer(folder / "mappings.bin", extra=["--once"])
    with fresh_socket() as sock:
        sock.sendto(datagram, ("127.0.0.1", server.port))
        assert server.proc.wait(10) == 0
        sock.setblocking(False)
        try:
            reply = sock.recv(4096)
        except BlockingIOError:
            reply = None
    out, err = server.proc.communicate(timeout=10)
    assert (reply, out, err) == (expected, b"", b"")


@pytest.mark.parametrize("args, message", [
    (["--port", "0"], "is not a UDP port"),
    (["--port", "4000", "--fault", "typo"], "invalid choice"),
    (["--port", "4000", "--mappings", "/nonexistent/mappings.bin"], "No such file"),
])
def test_bad_command_line_or_mappings_gets_status_2(args, message):
    run = subprocess.run([PYTHON, str(SERVER), *args], capture_output=True, text=True, timeout=30,
                         stdin=subprocess.DEVNULL)
    assert (run.returncode, run.stdout) == (2, "")
    assert message in run.stderr


def test_malformed_mappings_refused(tmp_path):
    (tmp_path / "mappings.bin").write_bytes(b"\x03stu\x00\x01\x00")  # the fixed fields cut short
    run = subprocess.run([PYTHON, str(SERVER), "--port", "4000", "--mappings", str(tmp_path / "mappings.bin")],
                         capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    assert (run.returncode, run.stdout) == (2, "")
    assert "runs past the end of the file" in run.stderr
