"""The spine of quorin, run as the real program: its command line and usage
text, the fake query of no-server mode, and the loading of mappings.bin with
its -t table dump and its failures."""
import re
import socket
import struct

import pytest

from conftest import (FIXTURE_DIR, SAMPLE_RECORDS, TYPES, byte_block, compile_mappings, record_text_lines,
                      run_quorin, wire_name)

USAGE = (
    "quorin, a reference DNS server simulator\n"
    "Usage: quorin [FLAG] [DOMAIN TYPE]\n"
    "FLAG can be any of the following:\n"
    "\n"
    "  -s N       use a server timeout of N seconds (default 2)\n"
    "  -d         display the full list of DNS records\n"
    "  -x N       specify an XID for non-server functionality\n"
    "\n"
    "If a DOMAIN and TYPE are listed, -s flag cannot be passed.\n"
    "TYPE must be a supported resource record type numeric value.\n"
    "Supported types are A, AAAA, CNAME, MX, NS, PTR, SOA.\n"
)

OPENING_BANNER = "Building lookup table of stored records:\n\n===============\n"
CLOSING_BANNER = "===============\n\n"
NO_FILE = "ERROR: Could not load local configuration file mappings.bin\n"
NO_TABLE = "Failed to find lookup table mappings.bin\n"


def fake_query(xid, name_text, qtype):
    """The query that no-server mode builds: header with RD and one question."""
    name = wire_name(name_text)[:496]
    return struct.pack(">HHHHHH", xid, 0x0100, 1, 0, 0, 0) + name + struct.pack(">HH", qtype, 1)


@pytest.fixture
def empty_dir(tmp_path):
    """A folder with an empty, valid mappings.bin: a table of no records."""
    (tmp_path / "mappings.bin").write_bytes(b"")
    return tmp_path


# --- the fake query -----------------------------------------------------------

LONG_DOMAIN = ".".join(["a" * 63] * 8)  # 513 bytes in binary format, cut to 496


@pytest.mark.parametrize(
    "args, expected",
    [
        (["a.bc", "1"], "  0000 0100 0001 0000 0000 0000 0161 0262\n  6300 0001 0001\n"),
        (["a.bc.", "1"], "  0000 0100 0001 0000 0000 0000 0161 0262\n  6300 0001 0001\n"),
        # The root: the name is one zero byte, the query 17 bytes.
        ([".", "1"], "  0000 0100 0001 0000 0000 0000 0000 0100\n  01\n"),
        (["", "28"], "  0000 0100 0001 0000 0000 0000 0000 1c00\n  01\n"),
        (["-x", "258", "host.stu.", "15"], byte_block(fake_query(258, "host.stu.", 15))),
        (["-x", "-1", "a.bc", "6"], byte_block(fake_query(65535, "a.bc", 6))),
        (["-x", "65537", "a.bc", "12"], byte_block(fake_query(1, "a.bc", 12))),
        (["..a..", "2"], byte_block(fake_query(0, "a", 2))),
        # A name too long for the buffer is cut so that the question ends at
        # its 512th byte.
        ([LONG_DOMAIN, "1"], byte_block(fake_query(0, LONG_DOMAIN, 1))),
    ],
    ids=["a.bc", "trailing-dot", "root", "empty", "xid-258-mx", "xid-minus-1", "xid-low-16-bits",
         "extra-dots", "cut-to-496"],
)
def test_fake_query(empty_dir, args, expected):
    r = run_quorin(args, empty_dir)
    prefix = "Using fake packet:\n" + expected + "\n"
    assert r.stderr[: len(prefix)] == prefix
    assert r.stdout == ""
    assert r.returncode == 0, r.stderr


def test_cut_query_is_512_bytes():
    assert len(fake_query(0, LONG_DOMAIN, 1)) == 512


def test_fake_query_with_debug(empty_dir):
    r = run_quorin(["-d", "a.bc", "1"], empty_dir)
    prefix = (
        "Converting domain a.bc into binary format\n"
        "Using fake packet:\n"
        "  0000 0100 0001 0000 0000 0000 0161 0262\n  6300 0001 0001\n"
        "\n"
        "Looking up domain a.bc\n"
    )
    assert r.stderr[: len(prefix)] == prefix
    assert r.returncode == 0, r.stderr


def test_table_dump_of_empty_table(empty_dir):
    r = run_quorin(["-t", "a.bc", "1"], empty_dir)
    prefix = OPENING_BANNER + CLOSING_BANNER + "Using fake packet:\n"
    assert r.stderr[: len(prefix)] == prefix
    assert r.returncode == 0, r.stderr


# --- the command line ---------------------------------------------------------

def test_help_prints_usage_and_fails(empty_dir):
    r = run_quorin(["-h"], empty_dir)
    assert r.stdout == USAGE
    assert r.stderr == ""
    assert r.returncode == 1


@pytest.mark.parametrize(
    "args, getopt_complains",
    [
        (["-h", "a.bc", "1"], False),
        (["-s", "5", "a.bc", "1"], False),
        (["a.bc"], False),
        (["a.bc", "1", "2"], False),
        (["a.bc", "3"], False),
        (["a.bc", "0"], False),
        (["a.bc", "16"], False),
        (["a.bc", "MX"], False),
        (["--", "a.bc", "-1"], False),
        (["a.bc", "-1"], True),
        (["-q"], True),
        (["-s"], True),
        (["-x"], True),
    ],
    ids=lambda v: " ".join(v) if isinstance(v, list) else None,
)
def test_refused_command_line(tmp_path, args, getopt_complains):
    # No mappings.bin here: a refused command line ends before the table is
    # looked for, so no loader message may appear.
    r = run_quorin(args, tmp_path)
    assert r.stdout == USAGE
    assert r.returncode == 1
    assert "mappings" not in r.stderr
    assert "fake packet" not in r.stderr
    if getopt_complains:
        assert r.stderr != ""
    else:
        assert r.stderr == ""


# --- loading mappings.bin ----------------------------------------------------

@pytest.mark.parametrize("args", [["a.bc", "1"], [], ["-s", "1"], ["-d", "a.bc", "1"]],
                         ids=["no-server", "server", "server-timeout", "debug"])
def test_missing_mappings(tmp_path, args):
    r = run_quorin(args, tmp_path, timeout=10)
    assert r.stderr == NO_FILE + NO_TABLE
    assert r.stdout == ""
    assert r.returncode == 1


def test_missing_mappings_with_table_dump(tmp_path):
    r = run_quorin(["-t", "a.bc", "1"], tmp_path)
    assert r.stderr == OPENING_BANNER + NO_FILE + NO_TABLE
    assert r.returncode == 1


STU_A = bytes.fromhex("0373747500" "0100" "2c010000" "0400" "0a000001")


def le_record(owner, rtype, ttl, rdata, rdlength=None):
    return owner + struct.pack("<HIH", rtype, ttl, len(rdata) if rdlength is None else rdlength) + rdata


@pytest.mark.parametrize(
    "image, offset",
    [
        (STU_A[:-1], 0),
        (STU_A + wire_name("host.stu.") + b"\x01\x00\x2c", 17),
        (STU_A + b"\x03abc", 17),
        (STU_A + le_record(b"\x40" + b"a" * 64 + b"\x00", 1, 300, b"\x0a\x00\x00\x01"), 17),
        (STU_A + le_record(b"\x03a\x00b\x00", 1, 300, b"\x0a\x00\x00\x01"), 17),
        (STU_A + STU_A + le_record(wire_name("bad.stu."), 1, 300, b"\x0a\x00\x00"), 34),
        (STU_A + le_record(wire_name("bad.stu."), 28, 300, b"\x0a\x00\x00\x01"), 17),
        (STU_A + le_record(wire_name("bad.stu."), 15, 300, b"\x0a\x00"), 17),
        (STU_A + le_record(wire_name("bad.stu."), 2, 300, b"\x02ns"), 17),
        (STU_A + le_record(wire_name("stu."), 6, 300, b"\x00" * 20), 17),
        (STU_A + le_record(wire_name("x.stu."), 16, 300, b"ab", rdlength=3), 17),
    ],
    ids=["cut-rdata", "cut-fixed-fields", "owner-without-zero", "owner-length-64", "owner-label-holds-zero",
         "a-3-bytes-third", "aaaa-4-bytes", "mx-preference-only", "ns-name-without-zero", "soa-no-names",
         "unknown-type-cut"],
)
def test_malformed_mappings(tmp_path, image, offset):
    (tmp_path / "mappings.bin").write_bytes(image)
    r = run_quorin(["a.bc", "1"], tmp_path)
    lines = r.stderr.splitlines(keepends=True)
    assert len(lines) == 2, r.stderr
    assert lines[0].startswith("ERROR: ")
    assert re.search(r"at byte %d(\D|$)" % offset, lines[0]), lines[0]
    assert lines[1] == NO_TABLE
    assert r.stdout == ""
    assert r.returncode == 1


# --- the -t dump of the sample records ----------------------------------------

def sample_records(path):
    """Reads record text: `owner TTL TYPE rdata` a line, `;` comments. Gives
    (owner text, type code, ttl, rdata bytes in the mappings layout)."""
    records = []
    for line in record_text_lines(path.read_text()):
        fields = line.split()
        owner, ttl, mnemonic, rest = fields[0], int(fields[1]), fields[2].upper(), fields[3:]
        if mnemonic == "IN":  # an optional class
            mnemonic, rest = rest[0].upper(), rest[1:]
        if mnemonic in TYPES:
            rtype = TYPES[mnemonic]
        else:
            assert mnemonic.startswith("TYPE"), line
            rtype = int(mnemonic[4:])
        if rest and rest[0] == "\\#":
            length = int(rest[1])
            rdata = bytes.fromhex("".join(rest[2:]))
            assert len(rdata) == length, line
        elif rtype == 1:
            rdata = socket.inet_pton(socket.AF_INET, rest[0])
        elif rtype == 28:
            rdata = socket.inet_pton(socket.AF_INET6, rest[0])
        elif rtype in (2, 5, 12):
            rdata = wire_name(rest[0])
        elif rtype == 15:
            rdata = struct.pack("<H", int(rest[0])) + wire_name(rest[1])
        elif rtype == 6:
            rdata = wire_name(rest[0]) + wire_name(rest[1]) + struct.pack("<5I", *(int(v) for v in rest[2:7]))
        else:
            raise AssertionError("cannot read: " + line)
        records.append((owner, rtype, ttl, rdata))
    return records


def dotted(wire, pos=0):
    """Binary format at pos into dotted text ("." for the root); gives the
    text and the position after the name."""
    text = ""
    while wire[pos]:
        n = wire[pos]
        text += wire[pos + 1 : pos + 1 + n].decode() + "."
        pos += n + 1
    return (text or "."), pos + 1


def table_line(owner, rtype, ttl, rdata):
    """The -t line of one record, formatted independently of the program."""
    name, _ = dotted(wire_name(owner))
    head = "%-31s%02u %-6u%-4u" % (name, rtype, ttl, len(rdata))
    if rtype == 1:
        return head + socket.inet_ntop(socket.AF_INET, rdata) + "\n"
    if rtype == 28:
        return head + socket.inet_ntop(socket.AF_INET6, rdata) + "\n"
    if rtype in (2, 5, 12):
        return head + dotted(rdata)[0] + "\n"
    if rtype == 15:
        return head + dotted(rdata, 2)[0] + "\n"
    if rtype == 6:
        primary, pos = dotted(rdata)
        mailbox, pos = dotted(rdata, pos)
        numbers = struct.unpack("<5I", rdata[pos : pos + 20])
        return head + "%s %s" % (primary, mailbox) + "".join(" %u" % v for v in numbers) + "\n"
    return "ERROR: Unsupported record type %u\n" % rtype


def test_table_formatter_matches_known_line():
    assert table_line("host.stu.", 1, 300, b"\x0a\x00\x00\x01") == \
        "host.stu.                      01 300   4   10.0.0.1\n"


def test_table_dump_of_sample(sample_dir):
    records = sample_records(SAMPLE_RECORDS)
    assert records, "the sample holds records"
    lines = "".join(table_line(*rec) for rec in records)
    r = run_quorin(["-t", "host.stu.", "1"], sample_dir)
    prefix = OPENING_BANNER + lines + CLOSING_BANNER + "Using fake packet:\n"
    assert r.stderr[: len(prefix)] == prefix
    assert r.returncode == 0, r.stderr


def test_sample_loads_quietly(sample_dir):
    """Without -t the load prints nothing: the fake query comes first."""
    r = run_quorin(["host.stu.", "1"], sample_dir)
    assert r.stderr.startswith("Using fake packet:\n" + byte_block(fake_query(0, "host.stu.", 1)) + "\n")
    assert r.returncode == 0, r.stderr


# --- names with bytes a terminal acts on ---------------------------------------

def test_stored_names_reach_the_terminal_escaped(tmp_path):
    """tests/fixtures/control_names.zone: owner and rdata names holding ESC,
    BEL, a newline, DEL and UTF-8 bytes are shown \\DDD in the -t dump and in
    the record descriptions, never raw."""
    compile_mappings(FIXTURE_DIR / "control_names.zone", tmp_path)
    r = run_quorin(["-t", "alias.stu.", str(TYPES["CNAME"])], tmp_path)
    assert r.returncode == 0, r.stderr
    dump = ("%-31s01 300   4   10.0.0.1\n" % r"\027]0;pwned\007.stu."
            + "%-31s05 300   14  %s\n" % ("alias.stu.", r"new\010line.stu.")
            + "%-31s15 300   9   %s\n" % (r"caf\195\169.stu.", r"\127.stu."))
    assert r.stderr.startswith(OPENING_BANNER + dump + CLOSING_BANNER), r.stderr
    assert ("    record: alias.stu. (type 5 = CNAME, TTL 300)\n"
            "    rdata : new\\010line.stu.\n\n") in r.stderr
    assert not [c for c in r.stderr if (c < " " and c != "\n") or c >= "\x7f"], r.stderr
