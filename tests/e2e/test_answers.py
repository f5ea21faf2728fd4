"""How quorin answers, end to end: the real program in no-server mode
(`quorin [-x XID] DOMAIN TYPE`), its response taken from the byte block that it
prints on standard error and read by dnspython, and compared with what the
lookup rules select from the record text.

The expectations are computed here from the record text alone, by a small
model of the selection rules (exact name and type; SOA records by containment
of their owner's bytes; one step of alias following for A and CNAME; the
aliases and the first covering SOA for PTR and for unanswered AAAA) and of the
header flags, and for the main queries of the sample data they are also
written out by hand.
"""
import struct

import dns.flags
import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import pytest

from conftest import (DATA_DIR, FIXTURE_DIR, TYPES, byte_block, compile_mappings, record_text_lines, response_wire,
                      run_quorin, wire_name)

QR_RD_RA = 0x8180
AA, TC = 0x0400, 0x0200
NOTE_XID1 = "NOTE: XID=1 is a special case for testing purposes\n\n"
NOTE_XID2 = ("NOTE: XID=2 is a special case for testing purposes\n"
             "Names in resource records will not be compressed\n\n")
NO_RECORDS = "No records found\n\n"
DUMMY_ENTRIES = {  # owner -> (address, TTL) of the XID 1 answer
    "a.root-servers.net.": ("198.41.0.4", 10),
    "k.root-servers.net.": ("193.0.14.129", 36000),
}


# --------------------------------------------------------------------------
# The record text and a model of the lookup.
# --------------------------------------------------------------------------

LOOPBACK_REVERSE = wire_name("1.1.0.127.in-addr.arpa.")
STU = wire_name("stu")


class Record:
    def __init__(self, line):
        fields = line.split()
        self.text = line
        self.owner = fields[0]
        self.owner_wire = wire_name(self.owner)
        self.ttl = int(fields[1])
        self.type_name = fields[2]
        self.type = TYPES[self.type_name]
        self.rdata_text = " ".join(fields[3:])
        self.rdata = dns.rdata.from_text(dns.rdataclass.IN, self.type, self.rdata_text)

    def target(self):
        """The binary name a CNAME points to."""
        return wire_name(self.rdata_text.split()[0])

    def loopback(self):
        return ((self.type == 1 and self.rdata_text.split(".")[0] == "127")
                or self.owner_wire == LOOPBACK_REVERSE)

    def uncompressed_wire(self):
        """The record as written with every name whole."""
        rdata = self.rdata.to_wire()
        return self.owner_wire + struct.pack(">HHIH", self.type, 1, self.ttl, len(rdata)) + rdata

    def __repr__(self):
        return self.text


def parse_records(text):
    return [Record(line) for line in record_text_lines(text)]


def first_pass(table, qname, qtype):
    """One scan of the table: the selected positions and whether the name exists."""
    selected, found = [], False
    for i, r in enumerate(table):
        if r.owner_wire == qname:
            found = True
        if qtype == 6:
            # An SOA covers the name when its owner's bytes, without the
            # terminating zero, stand anywhere in the name's (the root's,
            # empty, stand in every name).
            if r.type == 6 and r.owner_wire[:-1] in qname[:-1]:
                selected.append(i)
        elif r.owner_wire == qname and r.type == qtype:
            selected.append(i)
    return selected, found


def select(table, qname, qtype):
    """(answers, authority, additional, name_found) of a top-level lookup."""
    answers, found = first_pass(table, qname, qtype)
    authority, additional = [], []
    if qtype == 5 and answers:
        targets = first_pass(table, table[answers[0]].target(), 1)[0]
        if qname == STU:
            answers = answers + targets
        else:
            additional = targets
    elif qtype == 1 and not answers:
        aliases = first_pass(table, qname, 5)[0]
        if aliases:
            aliases = aliases + first_pass(table, table[aliases[0]].target(), 1)[0]
        answers = aliases
    elif qtype == 12:
        additional = first_pass(table, qname, 5)[0]
        authority = first_pass(table, qname, 6)[0][:1]
        found = True
    elif qtype == 28 and not answers:
        answers = first_pass(table, qname, 5)[0]
        authority = first_pass(table, qname, 6)[0][:1]
    return answers, authority, additional, found


def expected_flags(table, selection, qtype, xid):
    answers, authority, additional, found = selection
    flags = QR_RD_RA
    if xid == 1 or (xid == 2 and answers):
        return flags
    if not (answers or authority or additional) and not found:
        flags |= AA | 2
    if qtype == 12 and not answers:
        flags |= 3
    if any(table[i].loopback() for i in answers):
        flags |= AA
    return flags


# --------------------------------------------------------------------------
# Running quorin and reading its response.
# --------------------------------------------------------------------------

class Answer:
    """One run: the response bytes, dnspython's reading of them, stderr."""

    def __init__(self, directory, name, type_name, xid=None):
        args = (["-x", str(xid)] if xid is not None else []) + [name, str(TYPES[type_name])]
        done = run_quorin(args, directory)
        assert done.returncode == 0, done.stderr
        self.stderr = done.stderr
        self.wire = response_wire(done.stderr)
        assert len(self.wire) <= 512
        # Strict reading: any malformed byte raises. TC is reported in the
        # flags, not raised.
        self.message = dns.message.from_wire(self.wire, one_rr_per_rrset=True, raise_on_truncation=False)
        self.flags = struct.unpack(">H", self.wire[2:4])[0]
        self.counts = struct.unpack(">HHHH", self.wire[4:12])
        self.question_end = 12 + len(wire_name(name)) + 4


def records_of(section):
    """(name, type, TTL, rdata) of each record, in message order."""
    out = []
    for rrset in section:
        assert len(rrset) == 1
        out.append((rrset.name, rrset.rdtype, rrset.ttl, rrset[0]))
    return out


def expected_of(table, positions):
    return [(dns.name.from_text(table[i].owner), table[i].type, table[i].ttl, table[i].rdata) for i in positions]


def check_question(answer, name, type_name, xid):
    msg = answer.message
    assert msg.id == (xid or 0)
    assert len(msg.question) == 1
    question = msg.question[0]
    assert question.name == dns.name.from_text(name)
    assert question.rdtype == TYPES[type_name]
    assert question.rdclass == dns.rdataclass.IN
    assert msg.flags & dns.flags.QR


def check_against_model(table, answer, name, type_name, xid=None, fits=None):
    """The response holds what the lookup rules select, in section order.
    `fits`, for a response that passes 512 bytes, gives how many records of
    each section the message holds; the rest must be left out."""
    qtype = TYPES[type_name]
    selection = select(table, wire_name(name), qtype)
    answers, authority, additional, _ = selection
    check_question(answer, name, type_name, xid)
    flags = expected_flags(table, selection, qtype, xid)
    if fits is not None:
        answers, authority, additional = answers[:fits[0]], authority[:fits[1]], additional[:fits[2]]
        flags |= TC
    assert answer.flags == flags, f"flags {answer.flags:04x}, expected {flags:04x}"
    assert answer.counts == (1, len(answers), len(authority), len(additional))
    assert records_of(answer.message.answer) == expected_of(table, answers)
    assert records_of(answer.message.authority) == expected_of(table, authority)
    assert records_of(answer.message.additional) == expected_of(table, additional)

    nothing = not (selection[0] or selection[1] or selection[2])
    assert (NO_RECORDS in answer.stderr) == nothing
    assert (NOTE_XID2 in answer.stderr) == (xid == 2 and bool(selection[0]))
    assert NOTE_XID1 not in answer.stderr
    if fits is None:
        # In no-server mode every section that holds records is labelled,
        # the labels in section order.
        labels = [("Answers (uncompressed):\n", answers), ("Authority:\n", authority),
                  ("Additional:\n", additional)]
        for label, section in labels:
            assert answer.stderr.count(label) == (1 if section else 0), label
        places = [answer.stderr.index(label) for label, section in labels if section]
        assert places == sorted(places)
    if xid == 2 and answers:
        # The answers stand whole right after the question.
        whole = b"".join(table[i].uncompressed_wire() for i in answers)
        assert answer.wire[answer.question_end:answer.question_end + len(whole)] == whole
    return selection


# --------------------------------------------------------------------------
# Tables, each compiled once with the project's own tool.
# --------------------------------------------------------------------------

def load(path):
    return parse_records(path.read_text())


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    made = {}

    def get(path):
        if path not in made:
            directory = tmp_path_factory.mktemp(path.stem)
            compile_mappings(path, directory)
            made[path] = directory
        return made[path]
    return get


SAMPLE = DATA_DIR / "sample.zone"
ABSENT_NAMES = ["nothing.stu.", "Stu.", "HOST.stu.", "x.stu.", "stu.x.", "nothing.org.",
                "9.9.9.9.in-addr.arpa.", "1.0.0.127.in-addr.arpa.", "."]


def names_of(table):
    names = []
    for r in table:
        for name in [r.owner] + [w for w in r.rdata_text.split() if w.endswith(".")]:
            if name not in names:
                names.append(name)
    return names + [n for n in ABSENT_NAMES if n not in names]


def sweep(path):
    table = load(path)
    return [(path, name, type_name) for name in names_of(table) for type_name in TYPES]


# --------------------------------------------------------------------------
# Every name of the sample and of the fixtures, with every type.
# --------------------------------------------------------------------------

SWEEP = (sweep(SAMPLE) + sweep(FIXTURE_DIR / "lookup_edge.zone") + sweep(FIXTURE_DIR / "answers_root_soa.zone")
         + sweep(FIXTURE_DIR / "answers_lists.zone") + sweep(FIXTURE_DIR / "answers_flags.zone"))


@pytest.mark.parametrize("path,name,type_name", SWEEP,
                         ids=[f"{p.stem}:{n}:{t}" for p, n, t in SWEEP])
def test_response_matches_lookup_rules(compiled, path, name, type_name):
    table = load(path)
    answer = Answer(compiled(path), name, type_name)
    check_against_model(table, answer, name, type_name)


@pytest.mark.parametrize("path,name,type_name", SWEEP,
                         ids=[f"{p.stem}:{n}:{t}" for p, n, t in SWEEP])
def test_xid2_response_matches_lookup_rules(compiled, path, name, type_name):
    table = load(path)
    answer = Answer(compiled(path), name, type_name, xid=2)
    check_against_model(table, answer, name, type_name, xid=2)


# --------------------------------------------------------------------------
# What a student would ask of the sample, written out by hand.
# --------------------------------------------------------------------------

def rec(line):
    r = Record(line)
    return (dns.name.from_text(r.owner), r.type, r.ttl, r.rdata)


HOST_A = ["host.stu. 300 A 10.0.0.1", "host.stu. 300 A 10.0.0.2"]
STU_SOA = "stu. 3600 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300"
ARPA_SOA = "in-addr.arpa. 3600 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300"
ROOT_SOA = ". 86400 SOA a.root-servers.net. nstld.verisign-grs.com. 2024090100 1800 900 604800 86400"

# (name, type, flags, answers, authority, additional, "No records found" printed)
SAMPLE_QUERIES = [
    ("host.stu.", "A", 0x8180, HOST_A, [], [], False),
    ("alias.stu.", "A", 0x8180, ["alias.stu. 300 CNAME host.stu."] + HOST_A, [], [], False),
    ("www.example.com.", "A", 0x8180,
     ["www.example.com. 300 CNAME example.com.", "example.com. 300 A 192.0.2.10"], [], [], False),
    ("stu.", "A", 0x8180, ["stu. 300 CNAME host.stu."] + HOST_A, [], [], False),
    ("localhost.stu.", "A", 0x8580, ["localhost.stu. 300 A 127.0.0.1"], [], [], False),
    ("nothing.stu.", "A", 0x8582, [], [], [], True),
    ("Host.stu.", "A", 0x8582, [], [], [], True),
    ("r.stu.", "A", 0x8180, [], [], [], True),
    ("stu.", "NS", 0x8180, ["stu. 3600 NS ns.stu."], [], [], False),
    ("example.com.", "NS", 0x8180, ["example.com. 60 NS ns.example.com."], [], [], False),
    ("alias.stu.", "CNAME", 0x8180, ["alias.stu. 300 CNAME host.stu."], [], HOST_A, False),
    ("stu.", "CNAME", 0x8180, ["stu. 300 CNAME host.stu."] + HOST_A, [], [], False),
    ("www.example.com.", "CNAME", 0x8180, ["www.example.com. 300 CNAME example.com."], [],
     ["example.com. 300 A 192.0.2.10"], False),
    ("host.stu.", "CNAME", 0x8180, [], [], [], True),
    ("stu.", "SOA", 0x8180, [STU_SOA, ROOT_SOA], [], [], False),
    ("x.stu.", "SOA", 0x8180, [STU_SOA, ROOT_SOA], [], [], False),
    (".", "SOA", 0x8180, [ROOT_SOA], [], [], False),
    ("example.com.", "SOA", 0x8180, [ROOT_SOA], [], [], False),
    ("1.0.0.10.in-addr.arpa.", "SOA", 0x8180, [ARPA_SOA, ROOT_SOA], [], [], False),
    ("r.stu.", "PTR", 0x8180, ["r.stu. 300 PTR host.stu."], [STU_SOA], [], False),
    ("1.0.0.10.in-addr.arpa.", "PTR", 0x8180, ["1.0.0.10.in-addr.arpa. 300 PTR host.stu."], [ARPA_SOA], [],
     False),
    ("1.1.0.127.in-addr.arpa.", "PTR", 0x8580, ["1.1.0.127.in-addr.arpa. 300 PTR localhost.stu."], [ARPA_SOA],
     [], False),
    ("9.9.9.9.in-addr.arpa.", "PTR", 0x8183, [], [ARPA_SOA], [], False),
    ("alias.stu.", "PTR", 0x8183, [], [STU_SOA], ["alias.stu. 300 CNAME host.stu."], False),
    ("mail.stu.", "MX", 0x8180, ["mail.stu. 300 MX 10 host.stu.", "mail.stu. 300 MX 20 mx2.stu."], [], [], False),
    ("example.com.", "MX", 0x8180, ["example.com. 300 MX 10 mail.example.com."], [], [], False),
    ("host.stu.", "MX", 0x8180, [], [], [], True),
    ("host.stu.", "AAAA", 0x8180, ["host.stu. 300 AAAA 2001:db8::1"], [], [], False),
    ("localhost.stu.", "AAAA", 0x8180, ["localhost.stu. 300 AAAA ::1"], [], [], False),
    ("alias.stu.", "AAAA", 0x8180, ["alias.stu. 300 CNAME host.stu."], [STU_SOA], [], False),
    ("nothing.stu.", "AAAA", 0x8180, [], [STU_SOA], [], False),
    ("nothing.org.", "AAAA", 0x8180, [], [ROOT_SOA], [], False),
]


@pytest.mark.parametrize("name,type_name,flags,answers,authority,additional,nothing", SAMPLE_QUERIES,
                         ids=[f"{q[0]}:{q[1]}" for q in SAMPLE_QUERIES])
def test_sample_queries(sample_dir, name, type_name, flags, answers, authority, additional, nothing):
    answer = Answer(sample_dir, name, type_name)
    check_question(answer, name, type_name, None)
    assert answer.flags == flags, f"flags {answer.flags:04x}"
    assert answer.counts == (1, len(answers), len(authority), len(additional))
    assert records_of(answer.message.answer) == [rec(line) for line in answers]
    assert records_of(answer.message.authority) == [rec(line) for line in authority]
    assert records_of(answer.message.additional) == [rec(line) for line in additional]
    assert (answer.stderr.count(NO_RECORDS) == 1) == nothing
    assert "NOTE:" not in answer.stderr


def test_ns_example_compressed_bytes(sample_dir):
    """The NS answer for example.com. points back into the question twice."""
    answer = Answer(sample_dir, "example.com.", "NS")
    assert answer.wire == bytes.fromhex(
        "0000 8180 0001 0001 0000 0000"           # header
        "07 6578616d706c65 03 636f6d 00 0002 0001"  # question example.com. NS IN
        "c00c 0002 0001 0000003c 0005 02 6e73 c00c")  # NS ns.example.com. TTL 60
    assert len(answer.wire) == 46


def test_ns_example_uncompressed_with_xid2(sample_dir):
    answer = Answer(sample_dir, "example.com.", "NS", xid=2)
    assert answer.wire == bytes.fromhex(
        "0002 8180 0001 0001 0000 0000"
        "07 6578616d706c65 03 636f6d 00 0002 0001"
        "07 6578616d706c65 03 636f6d 00 0002 0001 0000003c 0010 02 6e73 07 6578616d706c65 03 636f6d 00")


# A DOMAIN whose binary form does not fit the 512-byte buffer is cut so that
# QTYPE and QCLASS end the question at the buffer's last byte.
def test_a_domain_too_long_for_the_buffer_is_cut_before_qtype(sample_dir):
    done = run_quorin([".".join(["a" * 60] * 10), "1"], sample_dir)
    assert done.returncode == 0, done.stderr
    labels = (b"\x3c" + b"a" * 60) * 10  # 610 bytes, no room for the zero byte
    packet = bytes.fromhex("0000 0100 0001 0000 0000 0000") + labels[:496] + bytes.fromhex("0001 0001")
    assert f"Using fake packet:\n{byte_block(packet)}\n" in done.stderr
    assert response_wire(done.stderr)[12:] == packet[12:]


# --------------------------------------------------------------------------
# XID 1 and XID 2.
# --------------------------------------------------------------------------

@pytest.mark.parametrize("name,type_name", [("host.stu.", "A"), ("localhost.stu.", "A"), ("nothing.stu.", "A"),
                                            ("r.stu.", "PTR"), ("9.9.9.9.in-addr.arpa.", "PTR"), (".", "SOA"),
                                            ("mail.stu.", "MX"), ("alias.stu.", "AAAA")])
def test_xid1_dummy_answer(sample_dir, name, type_name):
    answer = Answer(sample_dir, name, type_name, xid=1)
    check_question(answer, name, type_name, 1)
    assert answer.flags == QR_RD_RA
    assert answer.counts == (1, 1, 0, 0)
    [(owner, rdtype, ttl, rdata)] = records_of(answer.message.answer)
    assert rdtype == dns.rdatatype.A
    assert answer.message.answer[0].rdclass == dns.rdataclass.IN
    entry = DUMMY_ENTRIES.get(owner.to_text())
    assert entry is not None, f"{owner} is none of the built-in entries"
    assert (rdata.address, ttl) == entry
    # Written whole behind the question: name + 14 bytes, nothing else.
    assert answer.wire[answer.question_end:answer.question_end + 20] == wire_name(owner.to_text())
    assert len(answer.wire) == answer.question_end + 20 + 14
    assert NOTE_XID1 in answer.stderr
    assert NO_RECORDS not in answer.stderr


def test_xid2_authority_and_additional_point_into_answers(sample_dir):
    """CNAME alias.stu.: the answer written whole, the additional records'
    owner host.stu. a pointer to the answer's RDATA."""
    answer = Answer(sample_dir, "alias.stu.", "CNAME", xid=2)
    assert answer.flags == QR_RD_RA
    assert answer.counts == (1, 1, 0, 2)
    start = answer.question_end                         # 27
    target = start + len(wire_name("alias.stu.")) + 10  # host.stu. in the RDATA
    assert answer.wire[target:target + 10] == wire_name("host.stu.")
    additional = target + 10
    assert answer.wire[additional:additional + 2] == bytes([0xC0 | target >> 8, target & 0xFF])
    assert records_of(answer.message.additional) == [rec(line) for line in HOST_A]


@pytest.mark.parametrize("name,type_name", [("localhost.stu.", "A"), ("1.1.0.127.in-addr.arpa.", "PTR")])
def test_xid2_loopback_not_authoritative(sample_dir, name, type_name):
    answer = Answer(sample_dir, name, type_name, xid=2)
    assert answer.flags == QR_RD_RA
    assert answer.counts[1] == 1
    assert NOTE_XID2 in answer.stderr


# --------------------------------------------------------------------------
# Responses that pass 512 bytes (tests/fixtures/answers_overflow.zone).
# --------------------------------------------------------------------------
#
# overflow.stu. A: header and question take 30 bytes, each answer 16 (owner
#   C0 0C): 30 answers, 510 bytes. With XID 2 each answer is whole, 28 bytes:
#   17 answers, 506 bytes.
# alias.stu. CNAME: 27 bytes, the CNAME answer 23 (its target 09 overflow
#   C0 13); each additional A record 25 bytes, its owner overflow.stu. being
#   in the message only in compressed form, so 09 overflow C0 13 again:
#   18 additional records, 500 bytes. With XID 2 the answer is whole (35),
#   overflow.stu. stands literally in its RDATA and every additional owner
#   is a pointer there, 16 bytes: 28 additional records, 510 bytes.
# wide.stu. AAAA: 26 bytes, the first CNAME 38, the next 31 each: all 15 fit
#   in 498 bytes, the SOA authority (45) does not. With XID 2 each CNAME is
#   46 bytes: 10 answers, 486 bytes.

OVERFLOW = FIXTURE_DIR / "answers_overflow.zone"
OVERFLOW_CASES = [
    ("overflow.stu.", "A", None, (30, 0, 0), 510),
    ("overflow.stu.", "A", 2, (17, 0, 0), 506),
    ("alias.stu.", "CNAME", None, (1, 0, 18), 500),
    ("alias.stu.", "CNAME", 2, (1, 0, 28), 510),
    ("wide.stu.", "AAAA", None, (15, 0, 0), 498),
    ("wide.stu.", "AAAA", 2, (10, 0, 0), 486),
]


@pytest.mark.parametrize("name,type_name,xid,fits,length", OVERFLOW_CASES,
                         ids=[f"{c[0]}:{c[1]}:xid{c[2] or 0}" for c in OVERFLOW_CASES])
def test_overflow_truncated(compiled, name, type_name, xid, fits, length):
    table = load(OVERFLOW)
    answer = Answer(compiled(OVERFLOW), name, type_name, xid=xid)
    assert len(answer.wire) == length
    assert answer.message.flags & dns.flags.TC
    selection = check_against_model(table, answer, name, type_name, xid=xid, fits=fits)
    # Something really was left out.
    assert sum(len(s) for s in selection[:3]) > sum(fits)
