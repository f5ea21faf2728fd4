"""Zone files in the master-file conventions of RFC 1035 section 5.1 ($ORIGIN
and relative names, @, $TTL, TTL units, class IN, owners repeated by a
leading blank, parentheses over several lines, comments), compiled by the
mappings tool and checked record for record against an independent reading
of the same files by dnspython's zone parser. Both sides are brought to one
canonical text: the records' wire form, turned into text by dnspython.
named-checkzone (BIND) accepts each file as well.

dnspython reads one zone per origin, keeps one TTL per RRset and drops names
outside the zone, so each file holds one zone and one TTL per RRset."""
import shutil
import struct
import subprocess

import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.zone
import pytest

from conftest import FIXTURE_DIR, MAPPINGS_TOOL, response_wire, run_quorin

# Each file and the zone it holds.
ZONE_FILES = {
    "master_conventions.zone": "stu.",
    "master_reverse.zone": "0.10.in-addr.arpa.",
    "master_one_a_line.zone": "example.com.",
    "master_generic.zone": "gen.",
}

TYPE_MX = 15
TYPE_SOA = 6


def read_name(data, offset):
    """The binary-format name at `offset` of a mappings file: its labels and
    the offset after its zero byte."""
    labels = []
    while data[offset] != 0:
        length = data[offset]
        labels.append(data[offset + 1:offset + 1 + length])
        offset += 1 + length
    return labels, offset + 1


def name_wire(labels):
    return b"".join(bytes([len(label)]) + label for label in labels) + b"\0"


def mappings_records(data):
    """The records of a mappings file as (owner wire, TTL, type, rdata wire),
    read straight from its layout: little-endian numbers, turned into the
    network order of the DNS wire form (RFC 1035 section 3.3)."""
    records = []
    offset = 0
    while offset < len(data):
        labels, offset = read_name(data, offset)
        rtype, ttl, rdlength = struct.unpack_from("<HIH", data, offset)
        offset += 8
        rdata = data[offset:offset + rdlength]
        offset += rdlength
        if rtype == TYPE_MX:
            rdata = struct.pack(">H", struct.unpack_from("<H", rdata)[0]) + rdata[2:]
        elif rtype == TYPE_SOA:
            _, end = read_name(rdata, 0)
            _, end = read_name(rdata, end)
            rdata = rdata[:end] + struct.pack(">5I", *struct.unpack_from("<5I", rdata, end))
        records.append((name_wire(labels), ttl, rtype, rdata))
    return records


def canonical_line(owner, ttl, rtype, rdata):
    """One record as text, the same conversion for both sides."""
    name, _ = dns.name.from_wire(owner, 0)
    rd = dns.rdata.from_wire(dns.rdataclass.IN, rtype, rdata, 0, len(rdata))
    return f"{name.to_text()} {ttl} {dns.rdatatype.to_text(rtype)} {rd.to_text()}"


def tool_reading(path, tmp_path):
    out = tmp_path / "mappings.bin"
    result = subprocess.run([MAPPINGS_TOOL, "compile", str(path), str(out)], capture_output=True, text=True,
                            timeout=30)
    assert result.returncode == 0, result.stderr
    return sorted(canonical_line(*record) for record in mappings_records(out.read_bytes()))


def dnspython_reading(path, origin):
    zone = dns.zone.from_text(path.read_text(), origin=origin, relativize=False, filename=str(path))
    lines = []
    for name, ttl, rd in zone.iterate_rdatas():
        lines.append(canonical_line(name.to_wire(), ttl, rd.rdtype, rd.to_wire()))
    return sorted(lines)


@pytest.mark.parametrize("file_name", ZONE_FILES)
def test_tool_reads_the_records_dnspython_reads(file_name, tmp_path):
    path = FIXTURE_DIR / file_name
    tool = tool_reading(path, tmp_path)
    reference = dnspython_reading(path, ZONE_FILES[file_name])
    assert tool == reference
    # dnspython merges equal records and drops names outside the zone; a
    # file that it reads whole gives as many records as the tool's.
    assert len(tool) == len(set(tool))


@pytest.mark.parametrize("file_name", ZONE_FILES)
def test_bind_accepts_the_zone_file(file_name):
    if shutil.which("named-checkzone") is None:
        pytest.skip("named-checkzone (bind9-utils) is not installed")
    result = subprocess.run(["named-checkzone", ZONE_FILES[file_name], str(FIXTURE_DIR / file_name)],
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.rstrip().endswith("OK"), result.stdout


# Rdata in the generic form of RFC 3597 section 5 for known types, each with
# names of its own zone, which dnspython's zone reader cannot take (see
# master_generic.zone): read here by dnspython record by record. The numbers
# are chosen so that a byte-swapped reading shows.
GENERIC_RDATA = [
    pytest.param("MX", r"\# 3 000a00", id="mx-10-root"),
    pytest.param("MX", r"\# 12 0102 046d61696c 03737475 00", id="mx-258"),
    pytest.param("TYPE15", r"\# 11 fffe 036d7832 03737475 00", id="type15-65534"),
    pytest.param("SOA", r"\# 22 00 00 00000001 00000002 00000003 00000004 00000005", id="soa-root-names"),
    pytest.param("SOA", r"\# 39 026e73 03737475 00 0561646d696e 03737475 00 78a529f5 00001c20 00000384"
                        r" 00127500 0000012c", id="soa"),
    pytest.param("NS", r"\# 8 026e73 03737475 00", id="ns"),
    pytest.param("CNAME", r"\# 11 05616c696173 03737475 00", id="cname"),
    pytest.param("PTR", r"\# 3 016100", id="ptr"),
]


@pytest.mark.parametrize("rtype,rdata", GENERIC_RDATA)
def test_generic_rdata_of_a_known_type_reads_as_dnspython_reads_it(rtype, rdata, tmp_path):
    reference = dns.rdata.from_text(dns.rdataclass.IN, rtype, rdata)
    (tmp_path / "generic.zone").write_text(f"x.stu. 300 {rtype} {rdata}\n")
    result = subprocess.run([MAPPINGS_TOOL, "compile", "generic.zone", "mappings.bin"], cwd=tmp_path,
                            capture_output=True, text=True, timeout=30)
    assert (result.returncode, result.stderr) == (0, "")

    result = subprocess.run([MAPPINGS_TOOL, "decompile", "mappings.bin"], cwd=tmp_path, capture_output=True,
                            text=True, timeout=30)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout == f"x.stu. 300 {dns.rdatatype.to_text(reference.rdtype)} {reference.to_text()}\n"

    # quorin serves the record with the values dnspython read.
    result = run_quorin(["x.stu.", str(int(reference.rdtype))], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    answer = dns.message.from_wire(response_wire(result.stderr)).answer
    assert [list(rrset) for rrset in answer] == [[reference]]


# Files that a master-file reader takes but the tool must refuse: each gives
# one line "FILE:LINE: what is wrong" and no output file.
REFUSED = [
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ SOA ns admin 1 2 3 4 5\n$INCLUDE other.zone\n",
                 4, "$INCLUDE is not supported", id="include"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ SOA ns admin 1 2 3 4 5\ntext TXT \"hello\"\n",
                 4, "write it as TYPE16 \\# LEN HEX", id="txt"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ SOA ns admin 1 2 3 4 5\nsrv SRV 0 0 80 host\n",
                 4, "write it as TYPE33 \\# LEN HEX", id="srv"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ CH SOA ns admin 1 2 3 4 5\n",
                 3, "class 'CH' is not supported", id="chaos-class"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ SOA ns admin (\n 1 2 3\n 4 5\nhost A 10.0.0.1\n",
                 3, "'(' without a ')' after it", id="open-parenthesis"),
    pytest.param("$ORIGIN stu.\n@ SOA ns admin 1 2 3 4 5\n", 2, "missing TTL", id="no-ttl"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ SOA ns admin 1 2 3 4 5\n@ MX \\# 9 000a 046d61696c c000\n",
                 4, "rdata does not fit type MX: exchange name: label length byte 192 is a compression pointer; "
                    "names in generic rdata are uncompressed", id="generic-mx-compressed"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ SOA \\# 21 00 00 00000001 00000002 00000003 00000004 000000\n",
                 3, "rdata does not fit type SOA: 19 bytes follow the two names, not 20", id="generic-soa-short"),
    pytest.param("$ORIGIN stu.\n$TTL 1h\n@ CLASS3 SOA ns admin 1 2 3 4 5\n",
                 3, "class 'CLASS3' is not supported", id="generic-chaos-class"),
]


@pytest.mark.parametrize("text,line,says", REFUSED)
def test_what_the_tool_cannot_represent_is_refused_with_its_line(text, line, says, tmp_path):
    source = tmp_path / "zone.zone"
    source.write_text(text)
    out = tmp_path / "mappings.bin"
    result = subprocess.run([MAPPINGS_TOOL, "compile", str(source), str(out)], capture_output=True, text=True,
                            timeout=30)
    assert result.returncode == 1
    assert result.stderr.startswith(f"{source}:{line}: "), result.stderr
    assert says in result.stderr and result.stderr.count("\n") == 1, result.stderr
    assert not out.exists()
