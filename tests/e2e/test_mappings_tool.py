"""The mappings tool run as a program: compile and decompile of the shipped
sample records and of record text with escapes, refusal of bad text (one
error line naming file and line, no output file), refusal of malformed
mappings files, and a check that quorin answers every query about the sample
records in one whole message."""
import filecmp
import os
import pathlib
import pwd
import resource
import shutil
import socket
import stat
import subprocess
import tempfile

import dns.flags
import dns.message
import dns.zone
import pytest

from conftest import FIXTURE_DIR, MAPPINGS_TOOL, SAMPLE_RECORDS, TYPES, response_wire, run_quorin


def run_tool(*args, cwd=None):
    return subprocess.run([MAPPINGS_TOOL, *map(str, args)], capture_output=True, cwd=cwd, timeout=30)


def record_lines(path):
    """The record lines of a text file: comment and blank lines removed."""
    lines = pathlib.Path(path).read_text().splitlines()
    return [line for line in lines if line.strip() and not line.lstrip().startswith(";")]


def compile_text(path, out):
    result = run_tool("compile", path, out)
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"" and result.stderr == b""
    return pathlib.Path(out).read_bytes()


@pytest.mark.parametrize("source", [SAMPLE_RECORDS, FIXTURE_DIR / "tool_escapes.zone"], ids=["sample", "escapes"])
def test_records_round_trip_exactly(source, tmp_path):
    image = compile_text(source, tmp_path / "first.bin")

    decompiled = run_tool("decompile", tmp_path / "first.bin")
    assert decompiled.returncode == 0, decompiled.stderr
    assert decompiled.stderr == b""
    assert decompiled.stdout.decode().split("\n") == record_lines(source) + [""]

    (tmp_path / "again.zone").write_bytes(decompiled.stdout)
    assert compile_text(tmp_path / "again.zone", tmp_path / "again.bin") == image


def test_sample_starts_with_the_lookup_example_table(tmp_path):
    # The first eight records keep the order in which lookup is explained.
    assert [line.split()[:3] for line in record_lines(SAMPLE_RECORDS)[:8]] == [
        ["stu.", "3600", "SOA"], ["alias.stu.", "300", "CNAME"], ["host.stu.", "300", "A"],
        ["host.stu.", "300", "A"], ["stu.", "300", "CNAME"], ["r.stu.", "300", "PTR"],
        ["mail.stu.", "300", "MX"], ["other.", "3600", "SOA"]]


BAD_LINES = [
    ("x.stu. 300 TXT hello", "unknown record type 'TXT'"),
    ("x.stu. 300 A 10.0.0.300", "bad IPv4 address '10.0.0.300'"),
    ("x.stu. 300 AAAA 2001:db8:::1", "bad IPv6 address"),
    ("a" * 64 + ".stu. 300 A 10.0.0.1", "label over 63 bytes"),
    ("a..stu. 300 A 10.0.0.1", "empty label"),
    ("x.stu. 300 CNAME " + ("a" * 63 + ".") * 4, "name over 255 bytes"),
    ("x.stu. 4294967296 A 10.0.0.1", "TTL '4294967296'"),
    ("x.stu. -300 A 10.0.0.1", "TTL '-300'"),
    ("x.stu. 300 MX 65536 host.stu.", "MX preference '65536'"),
    ("x.stu. 300 SOA ns.stu. admin.stu. 1 2 3 4294967296 5", "SOA expire '4294967296'"),
    ("x.stu. 300 MX 10", "missing MX exchange"),
    ("x.stu. 300", "missing record type"),
    ("x.stu. 300 A 10.0.0.1 10.0.0.2", "extra field '10.0.0.2'"),
    ("x\\25.stu. 300 A 10.0.0.1", "bad escape"),
    ("x.stu. 300 TYPE16 \\# 4 616263", "generic rdata length 4 disagrees"),
    ("x.stu. 300 A \\# 3 0a0000", "rdata does not fit type A"),
    ('"x.stu." 300 A 10.0.0.1', """raw '"' in '"x.stu."'; write it as \\034"""),
    ('x.stu. 300 CNAME a"b.stu.', """raw '"' in 'a"b.stu.'; write it as \\034"""),
]


@pytest.mark.parametrize("line,says", BAD_LINES, ids=[says for _, says in BAD_LINES])
@pytest.mark.parametrize("out_existed", [False, True], ids=["new-out", "old-out"])
def test_bad_text_gives_one_error_line_and_no_output(line, says, out_existed, tmp_path):
    source = tmp_path / "bad.zone"
    source.write_text("; records\nhost.stu. 300 A 10.0.0.1\n\n" + line + "\nlast.stu. 300 A 10.0.0.9\n")
    out = tmp_path / "mappings.bin"
    if out_existed:
        out.write_bytes(b"old contents")

    result = run_tool("compile", source, out)

    assert result.returncode != 0
    assert result.stdout == b""
    error = result.stderr.decode()
    assert error.count("\n") == 1 and error.endswith("\n"), error
    assert error.startswith(f"{source}:4: "), error
    assert says in error, error
    # No partial file, no temporary file left beside it; an old file is kept.
    if out_existed:
        assert out.read_bytes() == b"old contents"
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["bad.zone"] + (["mappings.bin"] if out_existed else []))


# Raw control bytes in record text, each on line 2 of the file: refused with
# the byte shown \\DDD. The first is the NUL that used to hide "junk" from
# the address reader.
RAW_CONTROL_LINES = [
    pytest.param(b"x. 300 A 10.0.0.1\0junk", r"\000", id="nul-after-address"),
    pytest.param(b"\x1b]0;pwned\x07.stu. 300 A 10.0.0.1", r"\027", id="esc-in-owner"),
    pytest.param(b"x. 300 CNAME y\x7f.", r"\127", id="del-in-rdata-name"),
    pytest.param(b"x. 300 A 10.0.0.1 ; bell \x07", r"\007", id="bel-in-comment"),
    pytest.param(b"x.\r300 A 10.0.0.1", r"\013", id="cr-inside-line"),
]


@pytest.mark.parametrize("line,shown", RAW_CONTROL_LINES)
def test_raw_control_byte_is_refused_with_no_output(line, shown, tmp_path):
    source = tmp_path / "n.zone"
    source.write_bytes(b"host.stu. 300 A 10.0.0.1\n" + line + b"\nlast.stu. 300 A 10.0.0.9\n")
    result = run_tool("compile", source, tmp_path / "n.bin")
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr == f"{source}:2: raw control byte {shown} in the line\n".encode()
    assert [p.name for p in tmp_path.iterdir()] == ["n.zone"]


# Text that an editor may have saved: CRLF line ends, a UTF-8 byte-order mark
# at the start; each compiles to the image of the plain text.
PLAIN_TEXT = b"; records\nhost.stu. 300 A 10.0.0.1\nmail.stu. 300 MX 10 host.stu.\n"
SAVED_TEXTS = {
    "crlf": PLAIN_TEXT.replace(b"\n", b"\r\n"),
    "crlf-no-final-line-end": PLAIN_TEXT.replace(b"\n", b"\r\n")[:-1],
    "byte-order-mark": b"\xef\xbb\xbf" + PLAIN_TEXT,
    "byte-order-mark-and-crlf": b"\xef\xbb\xbf" + PLAIN_TEXT.replace(b"\n", b"\r\n"),
}


@pytest.mark.parametrize("text", SAVED_TEXTS.values(), ids=SAVED_TEXTS.keys())
def test_editor_line_ends_and_byte_order_mark_are_taken(text, tmp_path):
    (tmp_path / "plain.zone").write_bytes(PLAIN_TEXT)
    (tmp_path / "saved.zone").write_bytes(text)
    assert compile_text(tmp_path / "saved.zone", tmp_path / "saved.bin") == \
        compile_text(tmp_path / "plain.zone", tmp_path / "plain.bin")


def test_utf8_names_are_label_bytes_and_decompile_as_decimal_escapes(tmp_path):
    (tmp_path / "utf8.zone").write_bytes("café.stu. 300 CNAME €.stu.\n".encode())
    image = compile_text(tmp_path / "utf8.zone", tmp_path / "utf8.bin")
    assert image.startswith(b"\x05caf\xc3\xa9\x03stu\x00")
    result = run_tool("decompile", tmp_path / "utf8.bin")
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout == rb"caf\195\169.stu. 300 CNAME \226\130\172.stu." + b"\n"


def test_error_shows_the_bad_field_escaped(tmp_path):
    (tmp_path / "bad.zone").write_bytes("x.stu. 300 A 10.0.0.é\n".encode())
    result = run_tool("compile", tmp_path / "bad.zone", tmp_path / "bad.bin")
    assert result.returncode == 1
    assert result.stderr == f"{tmp_path / 'bad.zone'}:1: bad IPv4 address '10.0.0.\\195\\169'\n".encode()


def test_unwritable_target_fails_without_leaving_files(tmp_path):
    result = run_tool("compile", SAMPLE_RECORDS, tmp_path / "no-such-dir" / "mappings.bin")
    assert result.returncode == 1
    assert result.stderr.decode().count("\n") == 1
    assert list(tmp_path.iterdir()) == []

    # A directory in the target's place is not replaced.
    (tmp_path / "mappings.bin").mkdir()
    result = run_tool("compile", SAMPLE_RECORDS, tmp_path / "mappings.bin")
    assert result.returncode == 1
    assert [p.name for p in tmp_path.iterdir()] == ["mappings.bin"]
    assert list((tmp_path / "mappings.bin").iterdir()) == []


@pytest.mark.parametrize("args", [[], ["compile"], ["compile", "a.zone"], ["compile", "a.zone", "b.bin", "c"],
                                  ["decompile"], ["decompile", "a.bin", "b"], ["convert", "a", "b"], ["-h", "x"]])
def test_wrong_command_line_gives_usage(args, tmp_path):
    result = run_tool(*args, cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == b""
    assert result.stderr.decode() == "usage: mappings compile IN.zone OUT.bin | mappings decompile IN.bin\n"
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("command", ["compile", "decompile"])
def test_missing_input_fails(command, tmp_path):
    args = [tmp_path / "absent"] + ([tmp_path / "out.bin"] if command == "compile" else [])
    result = run_tool(command, *args)
    assert result.returncode == 1
    assert result.stdout == b""
    error = result.stderr.decode()
    assert error.count("\n") == 1 and str(tmp_path / "absent") in error
    assert list(tmp_path.iterdir()) == []


A_RECORD = bytes.fromhex("03737475 00 0100 2c010000 0400 0a000001")

# Each malformed image, the lines of the records before its bad one, and the
# bad record's offset: the records are written as they are read, and the bad
# one ends the run with its line.
MALFORMED = {
    "rdata past the end": (A_RECORD + bytes.fromhex("03737475 00 0100 2c010000 0400 0a00"), 1, 17),
    "fixed fields past the end": (A_RECORD * 3 + bytes.fromhex("03737475 00 0100 2c"), 3, 51),
    "name without its zero byte": (A_RECORD + bytes.fromhex("037374"), 1, 17),
    "label length of 64 or more": (bytes.fromhex("c00c 0100 2c010000 0400 0a000001"), 0, 0),
    "A rdata of 3 bytes": (bytes.fromhex("03737475 00 0100 2c010000 0300 0a0000"), 0, 0),
    "SOA numbers missing": (A_RECORD + bytes.fromhex("00 0600 2c010000 0200 0000"), 1, 17),
}


@pytest.mark.parametrize("image,before,offset", MALFORMED.values(), ids=MALFORMED.keys())
def test_malformed_file_is_refused_after_the_records_before_it(image, before, offset, tmp_path):
    path = tmp_path / "bad.bin"
    path.write_bytes(image)
    result = run_tool("decompile", path)
    assert result.returncode == 1
    assert result.stdout == b"stu. 300 A 10.0.0.1\n" * before
    error = result.stderr.decode()
    assert error.count("\n") == 1 and error.startswith(f"{path}: record at byte {offset}: "), error


def test_empty_file_decompiles_to_nothing(tmp_path):
    (tmp_path / "empty.zone").write_text("; no records\n")
    assert compile_text(tmp_path / "empty.zone", tmp_path / "empty.bin") == b""
    result = run_tool("decompile", tmp_path / "empty.bin")
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")


# Every query a student might make of the sample records: each owner name,
# some absent names, every supported type, compressed and (XID 2) not.
SAMPLE_NAMES = sorted({line.split()[0] for line in record_lines(SAMPLE_RECORDS)} |
                      {"nothing.stu.", "9.9.9.9.in-addr.arpa.", "stu.other."})
SUPPORTED_TYPES = list(TYPES.values())


@pytest.mark.parametrize("xid", [0, 2])
def test_every_sample_answer_fits_one_message(xid, sample_dir):
    for name in SAMPLE_NAMES:
        for qtype in SUPPORTED_TYPES:
            result = run_quorin(["-x", str(xid), name, str(qtype)], cwd=sample_dir)
            assert result.returncode == 0, (name, qtype, result.stderr)
            wire = response_wire(result.stderr)
            assert len(wire) <= 512, (name, qtype)
            message = dns.message.from_wire(wire)
            assert not message.flags & dns.flags.TC, (name, qtype)


def test_help_prints_usage_on_stdout(tmp_path):
    # The usage text asked for: on stdout, status 0.
    result = run_tool("-h", cwd=tmp_path)
    assert result.returncode == 0
    assert result.stderr == b""
    usage = result.stdout.decode()
    assert usage.startswith("usage: mappings compile IN.zone OUT.bin | mappings decompile IN.bin\n")
    assert "compile IN.zone OUT.bin" in usage.splitlines()[1]
    assert "decompile IN.bin" in usage.splitlines()[2]
    assert list(tmp_path.iterdir()) == []


def test_type_names_are_read_in_either_case_as_dnspython_reads_them(tmp_path):
    text = ("$ORIGIN stu.\n@ 3600 in soa ns admin 1 2 3 4 5\n@ 300 In Ns ns\nns 300 a 10.0.0.1\n"
            "ns 300 aaaa 2001:db8::1\nalias 300 cname ns\nmail 300 mx 10 ns\n"
            "r 300 ptr ns\nx 300 type1234 \\# 3 616263\n")
    (tmp_path / "lower.zone").write_text(text)
    compile_text(tmp_path / "lower.zone", tmp_path / "lower.bin")
    result = run_tool("decompile", tmp_path / "lower.bin")
    assert (result.returncode, result.stderr) == (0, b"")
    ours = set(result.stdout.decode().splitlines())
    # dnspython, an independent reader of the same text, as canonical lines.
    zone = dns.zone.from_text(text, origin="stu.", relativize=False, check_origin=False)
    peers = {f"{name} {ttl} {dns.rdatatype.to_text(rdata.rdtype)} {rdata.to_text()}"
             for name, ttl, rdata in zone.iterate_rdatas()}
    assert ours == peers


def test_endless_input_is_refused_at_its_first_bad_byte(tmp_path):
    # /dev/zero has no line end: its first NUL ends the run at once.
    result = run_tool("compile", "/dev/zero", tmp_path / "out.bin")
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr == b"/dev/zero:1: raw control byte \\000 in the line\n"
    assert list(tmp_path.iterdir()) == []


def test_text_from_a_pipe_compiles_as_from_a_file(tmp_path):
    expected = compile_text(SAMPLE_RECORDS, tmp_path / "file.bin")
    result = subprocess.run([MAPPINGS_TOOL, "compile", "/dev/stdin", tmp_path / "pipe.bin"],
                            input=SAMPLE_RECORDS.read_bytes(), capture_output=True, timeout=30)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert (tmp_path / "pipe.bin").read_bytes() == expected


def test_an_entry_over_1_mib_is_refused_with_its_line(tmp_path):
    result = subprocess.run([MAPPINGS_TOOL, "compile", "/dev/stdin", tmp_path / "out.bin"],
                            input=b"x. 300 A 10.0.0.1\n" + b"a" * (64 << 20), capture_output=True, timeout=30)
    assert result.returncode == 1
    assert result.stderr == (b"/dev/stdin:2: entry over 1048576 bytes (a record or a directive, with the lines "
                             b"its parentheses join, takes at most 1 MiB)\n")
    assert list(tmp_path.iterdir()) == []


def test_a_long_field_is_shown_by_its_first_60_bytes(tmp_path):
    (tmp_path / "long.zone").write_text("a" * 1000000 + ". 300 A 10.0.0.1\n")
    result = run_tool("compile", tmp_path / "long.zone", tmp_path / "out.bin")
    assert result.returncode == 1
    assert result.stderr.decode() == (f"{tmp_path / 'long.zone'}:1: bad owner name '{'a' * 60}'... "
                                      "(1000001 bytes): label over 63 bytes\n")


# Under a limit on the address space: the text is read as a stream and each
# run of records is written as it comes, so what a run holds is one entry
# and one run, whatever the size of the zone; a fault late in a large text
# leaves no partial file and keeps the old one.
# ASan reserves far more address space than any such limit, so the sanitizer
# tree (which sets ASAN_OPTIONS for every end-to-end test) skips them.
ADDRESS_SPACE = 64 << 20
LONG_ORIGIN = ".".join(["o" * 63] * 3) + "."  # 192 bytes: a 207-byte image record for 16 bytes of text


def compile_limited(text, out):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    return subprocess.run([MAPPINGS_TOOL, "compile", "/dev/stdin", out], input=text, capture_output=True,
                          timeout=120, preexec_fn=limit)


def records_under_long_origin(count):
    lines = [f"$ORIGIN {LONG_ORIGIN}\n$TTL 300\n".encode()]
    lines += [f"h{i} A 10.0.0.1\n".encode() for i in range(count)]
    return b"".join(lines)


needs_plain_build = pytest.mark.skipif("ASAN_OPTIONS" in os.environ,
                                       reason="ASan reserves more address space than the limit")


def image_size_under_long_origin(count):
    origin = 3 * 64 + 1
    return sum(1 + len(f"h{i}") + origin + 8 + 4 for i in range(count))


# 650,000 records give an image of 137 MB, twice the address space.
LARGE_COUNT = 650000


@needs_plain_build
@pytest.mark.parametrize("text,image_size", [
    pytest.param(b"x. 300 A 10.0.0.1\n" + (b";" + b"c" * 1023 + b"\n") * (128 << 10), 15, id="text-twice-the-limit"),
    pytest.param(records_under_long_origin(200000), image_size_under_long_origin(200000), id="image-of-42-mb"),
    pytest.param(records_under_long_origin(LARGE_COUNT), image_size_under_long_origin(LARGE_COUNT),
                 id="image-twice-the-limit"),
])
def test_a_large_text_compiles_in_little_memory(text, image_size, tmp_path):
    result = compile_limited(text, tmp_path / "out.bin")
    assert (result.returncode, result.stderr) == (0, b"")
    assert (tmp_path / "out.bin").stat().st_size == image_size


@needs_plain_build
def test_a_fault_after_a_large_image_keeps_the_old_file(tmp_path):
    out = tmp_path / "out.bin"
    out.write_bytes(b"old contents")
    result = compile_limited(records_under_long_origin(LARGE_COUNT) + b"last 300 A 10.0.0.300\n", out)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr == f"/dev/stdin:{LARGE_COUNT + 3}: bad IPv4 address '10.0.0.300'\n".encode()
    assert out.read_bytes() == b"old contents"
    assert [p.name for p in tmp_path.iterdir()] == ["out.bin"]


def test_a_compiled_file_given_to_compile_gets_a_hint(tmp_path):
    compiled = tmp_path / "mappings.bin"
    compile_text(SAMPLE_RECORDS, compiled)
    result = run_tool("compile", compiled, tmp_path / "out.bin")
    assert result.returncode == 1
    assert result.stdout == b""
    lines = result.stderr.decode().splitlines(keepends=True)
    assert len(lines) == 2, lines
    assert lines[0].startswith(f"{compiled}:1: raw control byte ")
    assert lines[1] == (f"{compiled} looks like a compiled mappings file; "
                        f"read it with: mappings decompile {compiled}\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["mappings.bin"]


@pytest.mark.parametrize("content", [
    pytest.param(A_RECORD[:12], id="cut-inside-its-first-record"),
    pytest.param(b"x.stu. 300 A 10.0.0.1 \x01\n", id="text-with-a-control-byte"),
    pytest.param(b"\0" * 64, id="zero-bytes"),
])
def test_other_refused_bytes_get_no_hint(content, tmp_path):
    (tmp_path / "in").write_bytes(content)
    result = run_tool("compile", tmp_path / "in", tmp_path / "out.bin")
    assert result.returncode == 1
    assert result.stderr.decode().count("\n") == 1
    assert "raw control byte" in result.stderr.decode()


# Decompile reads the image as a stream and writes each record's line as it
# reads it: under the address-space limit it turns an image larger than the
# limit back into its text, and ends an endless input at the largest image
# that quorin loads.
MAX_IMAGE_LENGTH = 4294967295


def limited(command, **options):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    return subprocess.run([MAPPINGS_TOOL, *map(str, command)], preexec_fn=limit, **options)


# 400,000 records under the long origin: 84 MB of image, 6.4 MB of text.
LARGE_ZONE_RECORDS = 400000


@pytest.fixture(scope="module")
def large_zone(tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    (folder / "large.zone").write_bytes(records_under_long_origin(LARGE_ZONE_RECORDS))
    image = compile_text(folder / "large.zone", folder / "large.bin")
    assert len(image) == image_size_under_long_origin(LARGE_ZONE_RECORDS) > ADDRESS_SPACE
    return folder


@needs_plain_build
def test_an_image_larger_than_the_address_space_decompiles(large_zone, tmp_path):
    with open(tmp_path / "back.zone", "wb") as text:
        result = limited(["decompile", large_zone / "large.bin"], stdout=text, stderr=subprocess.PIPE,
                         timeout=120)
    assert (result.returncode, result.stderr) == (0, b"")
    with open(tmp_path / "back.zone", "rb") as text:
        assert next(text) == f"h0.{LONG_ORIGIN} 300 A 10.0.0.1\n".encode()
        assert sum(1 for _ in text) == LARGE_ZONE_RECORDS - 1
    # The text compiles back to the very image.
    compile_text(tmp_path / "back.zone", tmp_path / "back.bin")
    assert filecmp.cmp(tmp_path / "back.bin", large_zone / "large.bin", shallow=False)


@needs_plain_build
def test_a_text_whose_image_is_larger_than_the_address_space_compiles(large_zone, tmp_path):
    result = limited(["compile", large_zone / "large.zone", tmp_path / "out.bin"], capture_output=True,
                     timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert filecmp.cmp(tmp_path / "out.bin", large_zone / "large.bin", shallow=False)


@needs_plain_build
def test_a_file_too_large_to_load_is_refused_before_any_line(tmp_path):
    # A sparse file one byte over the limit: its size alone refuses it.
    path = tmp_path / "huge.bin"
    with open(path, "wb") as huge:
        huge.truncate(MAX_IMAGE_LENGTH + 1)
    result = limited(["decompile", path], capture_output=True, timeout=120)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr == f"mappings: cannot read {path}: File too large\n".encode()


@needs_plain_build
@pytest.mark.skipif("MAPPINGS_LONG" not in os.environ, reason="reads 4 GiB; the long run (ctest -L long) has it")
def test_decompile_of_endless_input_ends_at_the_limit():
    # /dev/zero never ends, and nine zero bytes are a record (the root, type
    # 0, no rdata): every record before the limit is written, then one line
    # says that the file is larger than quorin loads.
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    with subprocess.Popen([MAPPINGS_TOOL, "decompile", "/dev/zero"], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=limit) as run:
        first = run.stdout.read(1 << 20)
        size = len(first)
        while chunk := run.stdout.read(1 << 20):
            size += len(chunk)
        error = run.stderr.read()
    line = b". 0 TYPE0 \\# 0\n"
    assert first.startswith(line * 1000)
    assert size == MAX_IMAGE_LENGTH // 9 * len(line)
    assert run.returncode == 1
    assert error == b"mappings: cannot read /dev/zero: File too large\n"


# ------------------------------------------------ what OUT may be ---
# Device nodes are made in a scratch folder, never the machine's own; where
# the suite is root the tool runs as another account, so that a tool that
# replaced a node could not, and one that wrote beside it fails.

@pytest.fixture
def scratch():
    """A folder that another account may enter, and a copy of the tool in a
    folder of its own: (folder, command that compiles IN to OUT there), the
    text read from IN.zone beside the tool."""
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as tools:
        os.chmod(folder, 0o755)
        os.chmod(tools, 0o755)
        tool = pathlib.Path(tools) / "mappings"
        shutil.copy(MAPPINGS_TOOL, tool)
        command = [str(tool), "compile", str(pathlib.Path(tools) / "IN.zone")]
        if os.geteuid() == 0:
            try:
                entry = pwd.getpwnam("nobody")
            except KeyError:
                pytest.skip("no account 'nobody' to run the tool as")
            command = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups"] + command
        yield pathlib.Path(folder), command


def make_node(path, kind):
    """A node of `kind` at `path`: a null character device (major 1, minor
    3), a block device, a FIFO, a socket; device nodes need root."""
    try:
        if kind == "character device":
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        elif kind == "block device":
            os.mknod(path, stat.S_IFBLK | 0o666, os.makedev(7, 0))
        elif kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            with socket.socket(socket.AF_UNIX) as sock:
                sock.bind(str(path))
    except PermissionError:
        pytest.skip(f"making a {kind} needs root")
    os.chmod(path, 0o666)


def node_kind(path):
    mode = os.lstat(path).st_mode
    return {stat.S_IFCHR: "character device", stat.S_IFBLK: "block device", stat.S_IFIFO: "fifo",
            stat.S_IFSOCK: "socket", stat.S_IFLNK: "link", stat.S_IFDIR: "directory",
            stat.S_IFREG: "file"}[stat.S_IFMT(mode)]


def compile_into(command, text, out):
    """Runs `command` of the scratch folder on `text` into `out`."""
    source = pathlib.Path(command[-1])
    source.write_bytes(text)
    source.chmod(0o644)
    return subprocess.run(command + [str(out)], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


def compile_into_fifo(command, text, fifo, got_path):
    """Runs compile into `fifo` with a reader at its other end that keeps
    what it gets in `got_path`: the run and those bytes."""
    with open(got_path, "wb") as got:
        reader = subprocess.Popen(["cat", str(fifo)], stdout=got)
        try:
            result = compile_into(command, text, fifo)
            reader.wait(timeout=30)
        finally:
            reader.kill()
            reader.wait()
    return result, pathlib.Path(got_path).read_bytes()


@pytest.mark.parametrize("through_link", [False, True], ids=["node", "link-to-node"])
def test_a_character_device_is_written_into_and_stays(through_link, scratch, tmp_path):
    folder, command = scratch
    make_node(folder / "null", "character device")
    out = folder / "null"
    if through_link:
        (folder / "out.bin").symlink_to("null")
        out = folder / "out.bin"
    result = compile_into(command, SAMPLE_RECORDS.read_bytes(), out)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert node_kind(folder / "null") == "character device"
    assert os.stat(folder / "null").st_rdev == os.makedev(1, 3)
    assert sorted(p.name for p in folder.iterdir()) == ["null"] + (["out.bin"] if through_link else [])
    # A bad zone into the device: the line, and the node still there.
    result = compile_into(command, b"x.stu. 300 A 10.0.0.300\n", out)
    assert result.returncode == 1
    assert result.stderr == f"{command[-1]}:1: bad IPv4 address '10.0.0.300'\n".encode()
    assert node_kind(folder / "null") == "character device"


def test_a_fifo_gets_the_image_as_it_is_compiled(scratch, tmp_path):
    folder, command = scratch
    make_node(folder / "pipe", "fifo")
    expected = compile_text(SAMPLE_RECORDS, tmp_path / "file.bin")
    result, got = compile_into_fifo(command, SAMPLE_RECORDS.read_bytes(), folder / "pipe", tmp_path / "got")
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
    assert got == expected
    assert [(p.name, node_kind(p)) for p in folder.iterdir()] == [("pipe", "fifo")]

    # A fault late in a large text: what went into the FIFO before it stays
    # there, whole records of the image; no file is made beside it.
    good = records_under_long_origin(20000)
    (tmp_path / "good.zone").write_bytes(good)
    image = compile_text(tmp_path / "good.zone", tmp_path / "good.bin")
    result, got = compile_into_fifo(command, good + b"last 300 A 10.0.0.300\n", folder / "pipe",
                                    tmp_path / "got")
    assert result.returncode == 1
    assert result.stderr == f"{command[-1]}:20003: bad IPv4 address '10.0.0.300'\n".encode()
    assert 0 < len(got) < len(image) and image.startswith(got)
    assert [(p.name, node_kind(p)) for p in folder.iterdir()] == [("pipe", "fifo")]


OUT_KINDS = "give a regular file, a character device or a FIFO"
REFUSED_OUTPUTS = [
    pytest.param("directory", "Is a directory", id="directory"),
    pytest.param("block device", f"a block device is not written; {OUT_KINDS}", id="block-device"),
    pytest.param("socket", f"a socket is not written; {OUT_KINDS}", id="socket"),
    pytest.param("dangling link", "a symbolic link to no file", id="dangling-link"),
]


@pytest.mark.parametrize("kind,reason", REFUSED_OUTPUTS)
def test_an_output_that_cannot_be_written_is_refused(kind, reason, scratch):
    folder, command = scratch
    out = folder / "out"
    if kind == "directory":
        out.mkdir()
    elif kind == "dangling link":
        out.symlink_to("absent")
    else:
        make_node(out, kind)
    before = node_kind(out)
    result = compile_into(command, SAMPLE_RECORDS.read_bytes(), out)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr == f"mappings: cannot write {out}: {reason}\n".encode()
    assert node_kind(out) == before
    assert [p.name for p in folder.iterdir()] == ["out"]


def test_a_link_chain_is_followed_to_the_file_it_ends_at(tmp_path):
    # links/out.bin -> ../middle/next -> ../files/mappings.bin, each relative.
    for name in ["links", "middle", "files"]:
        (tmp_path / name).mkdir()
    target = tmp_path / "files" / "mappings.bin"
    target.write_bytes(b"old contents")
    target.chmod(0o640)
    (tmp_path / "middle" / "next").symlink_to("../files/mappings.bin")
    (tmp_path / "links" / "out.bin").symlink_to("../middle/next")
    expected = compile_text(SAMPLE_RECORDS, tmp_path / "expected.bin")

    assert compile_text(SAMPLE_RECORDS, tmp_path / "links" / "out.bin") == expected
    assert os.readlink(tmp_path / "links" / "out.bin") == "../middle/next"
    assert os.readlink(tmp_path / "middle" / "next") == "../files/mappings.bin"
    assert target.read_bytes() == expected
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    # The temporary file was made beside the target, and is gone.
    assert [[p.name for p in (tmp_path / name).iterdir()] for name in ["links", "middle", "files"]] == \
        [["out.bin"], ["next"], ["mappings.bin"]]

    # A fault: the target as it was.
    (tmp_path / "bad.zone").write_text("x.stu. 300 A 10.0.0.300\n")
    assert run_tool("compile", tmp_path / "bad.zone", tmp_path / "links" / "out.bin").returncode == 1
    assert target.read_bytes() == expected
    assert [p.name for p in (tmp_path / "files").iterdir()] == ["mappings.bin"]


# The permission bits of a file that is replaced, whatever the umask; the
# set-id bits go, as a write by anyone but root drops them.
@pytest.mark.parametrize("mode,kept", [(0o600, 0o600), (0o640, 0o640), (0o444, 0o444), (0o755, 0o755),
                                       (0o4750, 0o750)], ids=["600", "640", "444", "755", "4750"])
def test_a_replaced_file_keeps_its_permission_bits(mode, kept, tmp_path):
    out = tmp_path / "mappings.bin"
    out.write_bytes(b"old contents")
    out.chmod(mode)
    compile_text(SAMPLE_RECORDS, out)
    assert stat.S_IMODE(out.stat().st_mode) == kept


# The temporary name beside the file stays within NAME_MAX (255 bytes),
# whatever the length of the file's own name; a fault leaves nothing behind.
@pytest.mark.parametrize("length", [244, 245, 250, 255])
def test_an_output_name_of_up_to_255_bytes_is_written(length, tmp_path):
    out = tmp_path / ("m" * (length - 4) + ".bin")
    expected = compile_text(SAMPLE_RECORDS, tmp_path / "expected.bin")
    assert compile_text(SAMPLE_RECORDS, out) == expected
    (tmp_path / "bad.zone").write_text("x.stu. 300 A 10.0.0.300\n")
    assert run_tool("compile", tmp_path / "bad.zone", out).returncode == 1
    assert out.read_bytes() == expected
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["bad.zone", "expected.bin", out.name])
