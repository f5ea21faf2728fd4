"""dns-check calibrated against a server nobody shares a misunderstanding
with: tests/support/reference_dns_server.py, written from the README's
"Writing your own DNS server" alone. With no fault it must pass every query
of the battery, for the sample table and for the overflow fixture (answers
over 512 bytes, records left out in each section) while it stays up, and for
the sample table started once for each query as well (--once, through `--`).
Each copy with one fault must fail on exactly the queries whose reference
reply the fault concerns, and every FAIL line must name the field the fault
changes.

Which queries a fault concerns, and what their FAIL line says, is read from
the reference replies that the no-fault run shows with -d -d (the server's own
replies, byte for byte, since that run passes): AA set, RCODE 2, a name
compressed, a TTL whose bytes differ both ways round, the 12-byte error
reply, TC set, the 11-byte datagram. The verdicts are read from the JSON
report (-j). The runs go side by side, each on a port that is its own
while it lasts.

Then the rules of the contract: for every rule that `dns-check -l` says the
battery exercises, a copy of the server that breaks that rule alone must
fail the query that -l names for it, with the default -n, by the field the
rule decides. The sample table serves every rule it allows; the rules it
cannot exercise (as -l says) are shown on a table of their own that does."""
import concurrent.futures
import json
import os
import pathlib
import queue
import re
import struct
import subprocess
import time

import pytest

from conftest import DATA_DIR, FIXTURE_DIR, SOURCE_DIR, compile_mappings, quorin_env, take_logins

DNS_CHECK = os.environ.get("DNS_CHECK", "")
PYTHON = "/usr/bin/python3"
SERVER = SOURCE_DIR / "tests" / "support" / "reference_dns_server.py"
# The runs share these logins' ports, one run on a port at a time.
LOGINS = take_logins(4)

TABLES = {"sample": DATA_DIR / "sample.zone", "overflow": FIXTURE_DIR / "answers_overflow.zone"}
# The table graded with a server started for each query as well.
ONE_SHOT_TABLE = "sample"

AA, TC = 0x0400, 0x0200
ERROR_REPLY_FLAGS = 0x8181
MESSAGE_LIMIT = 512
SECTIONS = ("answer", "authority", "additional")
COUNT_NAMES = ("ancount", "nscount", "arcount")
# Where the names stand in the rdata of the types that carry them: their
# offsets, None for the name right after the one before it.
RDATA_NAMES = {2: [0], 5: [0], 12: [0], 15: [2], 6: [0, None]}
FLAGS_TEXT = r"\([^)]*\)"


# ------------------------------------------------------------ reading -----

def read_name(message, at):
    """(the name expanded, the offset after it as written, how many label
    bytes stand before a pointer, the pointer or None)."""
    expanded, literal, pointer, end = b"", None, None, None
    while True:
        length = message[at]
        if length >= 0xC0:
            if pointer is None:
                literal, end = len(expanded), at + 2
                pointer = (length & 0x3F) << 8 | message[at + 1]
            at = (length & 0x3F) << 8 | message[at + 1]
            continue
        expanded += message[at:at + 1 + length]
        if length == 0:
            if pointer is None:
                literal, end = len(expanded), at + 1
            return expanded, end, literal, pointer
        at += 1 + length


def name_text(name):
    """Dotted text as dns-check writes a name: a dot after every label, "."
    the root, a byte outside printable ASCII as \\DDD."""
    text, at = b"", 0
    while name[at]:
        text += name[at + 1:at + 1 + name[at]] + b"."
        at += 1 + name[at]
    return "".join(chr(b) if 0x20 <= b < 0x7F else f"\\{b:03d}" for b in text or b".")


class Reply:
    """A reply read field by field: its flags and counts, its names in wire
    order (place, offset, name expanded, label bytes before a pointer,
    pointer) and its records (place, section, TTL, length with every name
    written whole)."""

    def __init__(self, message):
        self.bytes = message
        self.xid, self.flags, qdcount, *self.counts = struct.unpack_from(">6H", message, 0)
        self.names, self.records = [], []
        at = 12
        for _ in range(qdcount):
            start = at
            name, at, literal, pointer = read_name(message, at)
            self.names.append(("question", start, name, literal, pointer))
            at += 4
        self.question_end = at
        for section, count in enumerate(self.counts):
            for index in range(count):
                place = f"{SECTIONS[section]} {index + 1}"
                start = at
                owner, at, literal, pointer = read_name(message, at)
                self.names.append((f"{place} name", start, owner, literal, pointer))
                rtype, _, ttl, rdlength = struct.unpack_from(">HHIH", message, at)
                at += 10
                whole = len(owner) + 10 + rdlength
                inner = at
                for offset in RDATA_NAMES.get(rtype, []):
                    start = at + offset if offset is not None else inner
                    name, inner, literal, pointer = read_name(message, start)
                    self.names.append((f"{place} rdata", start, name, literal, pointer))
                    whole += len(name) - (inner - start)
                at += rdlength
                self.records.append((place, section, ttl, whole))
        assert at == len(message), f"a reply of {len(message)} bytes read to {at}"

    def is_error_reply(self):
        return len(self.bytes) == 12 and self.flags == ERROR_REPLY_FLAGS

    def compressed(self):
        return [entry for entry in self.names if entry[4] is not None]

    def written_whole(self):
        """(flags, counts) of this reply with every name written whole, the
        records that no longer fit in 512 bytes left out as the README says:
        the first that does not fit and every one after it."""
        size = self.question_end
        counts = [0, 0, 0]
        for _, section, _, whole in self.records:
            if size + whole > MESSAGE_LIMIT:
                return self.flags | TC, counts
            size += whole
            counts[section] += 1
        return self.flags, counts


def read_dump(stderr):
    """The queries of a -d -d run in battery order: (label, query bytes,
    [reference replies], or no reference reply for a silence)."""
    queries = []
    for chunk in stderr.split("\n\n"):
        lines = chunk.strip("\n").split("\n")
        heading = re.fullmatch(r"(.*): (query|reference reply(?: \d+ of \d+)?) \((\d+) bytes\):", lines[0])
        if not heading:
            continue
        data = bytes.fromhex("".join(lines[1:]).replace(" ", ""))
        assert len(data) == int(heading.group(3)), chunk
        if heading.group(2) == "query":
            queries.append((heading.group(1), data, []))
        else:
            assert queries[-1][0] == heading.group(1)
            queries[-1][2].append(Reply(data))
    return queries


# ------------------------------------------------------------ the faults --
# For each fault: whether it concerns a reference reply (None: silence due)
# to a query, and the FAIL detail it must give there (a pattern).

def no_aa(query, reply):
    if reply and reply.flags & AA:
        return rf"flags AA: got 0x{reply.flags & ~AA:04x} {FLAGS_TEXT}, expected 0x{reply.flags:04x} {FLAGS_TEXT}"
    return None


def nxdomain(query, reply):
    if reply and reply.flags & 0xF == 2:
        return rf"flags rcode: got 0x{reply.flags | 3:04x} {FLAGS_TEXT}, expected 0x{reply.flags:04x} {FLAGS_TEXT}"
    return None


def no_compression(query, reply):
    """Names written whole: where the reply then passes 512 bytes, TC or a
    count differs first; otherwise the first compressed name, at the same
    offset, since every name before it is written whole in both."""
    if not reply or not reply.compressed():
        return None
    flags, counts = reply.written_whole()
    if flags != reply.flags:
        return rf"flags TC: got 0x{flags:04x} {FLAGS_TEXT}, expected 0x{reply.flags:04x} {FLAGS_TEXT}"
    for name, got, expected in zip(COUNT_NAMES, counts, reply.counts):
        if got != expected:
            return re.escape(f"{name}: got {got}, expected {expected}")
    place, offset, name, literal, pointer = reply.compressed()[0]
    reference = f"points to offset {pointer}"
    if literal:
        labels = name_text(name[:literal] + b"\0")
        reference = f"writes {labels} at offset {offset} and " + reference
    return re.escape(f"same records, other name compression: {place} writes {name_text(name)} whole at offset "
                     f"{offset}, the reference {reference}")


def ttl_little_endian(query, reply):
    for place, _, ttl, _ in reply.records if reply else []:
        swapped = int.from_bytes(ttl.to_bytes(4, "big"), "little")
        if swapped != ttl:
            return re.escape(f"{place} ttl: got {swapped}, expected {ttl} (the bytes of {ttl} in little-endian order)")
    return None


def id_not_echoed(query, reply):
    if reply:
        return re.escape(f"id: got 0x{(reply.xid + 1) & 0xFFFF:04x}, expected 0x{reply.xid:04x}")
    return None


def refused_answered(query, reply):
    """Answered as a query, the reply's RCODE is 0, 2 or 3, never the
    error reply's 1: the flags differ in rcode, and maybe in more bits."""
    if reply and reply.is_error_reply():
        return rf"flags (?:[A-Za-z]+, )*rcode: got 0x[0-9a-f]{{4}} {FLAGS_TEXT}, expected 0x8181 \(QR RD RA rcode 1\)"
    return None


def short_answered(query, reply):
    if reply is None and len(query) == 11:
        return re.escape("no reply: 11 bytes is not a DNS message: got a reply of 12 bytes, expected none")
    return None


def no_tc(query, reply):
    if reply and reply.flags & TC:
        return rf"flags TC: got 0x{reply.flags & ~TC:04x} {FLAGS_TEXT}, expected 0x{reply.flags:04x} {FLAGS_TEXT}"
    return None


# fault, what it concerns and says, the tables whose battery it shows in
FAULTS = [
    ("no-aa", no_aa, ("sample", "overflow")),
    ("nxdomain", nxdomain, ("sample", "overflow")),
    ("no-compression", no_compression, ("sample", "overflow")),
    ("ttl-little-endian", ttl_little_endian, ("sample", "overflow")),
    ("id-not-echoed", id_not_echoed, ("sample", "overflow")),
    ("refused-answered", refused_answered, ("sample", "overflow")),
    ("short-answered", short_answered, ("sample", "overflow")),
    ("no-tc", no_tc, ("overflow",)),
]


# ------------------------------------------------------------ the runs ----

def udp_bound(port):
    """Whether a UDP socket is bound to the port on 127.0.0.1, as
    /proc/net/udp shows it."""
    for line in pathlib.Path("/proc/net/udp").read_text().splitlines()[1:]:
        address, hex_port = line.split()[1].split(":")
        if int(hex_port, 16) == port and address == "0100007F":
            return True
    return False


def grade(folder, login, port, fault=None, one_shot=False, dump=False):
    """dns-check against the reference server (with `fault`) on the login's
    port: (status, stdout, stderr, the JSON report)."""
    report = folder / f"report-{fault or 'none'}{'-once' if one_shot else ''}.json"
    # A server that stays up answers at once; the 1 s is waited out on the
    # 11-byte datagram alone. A one-shot server's end ends the wait.
    args = ["-j", str(report), *(["-d", "-d"] if dump else []), *([] if one_shot else ["-w", "1"])]
    server_command = [PYTHON, str(SERVER), "--port", str(port), "--mappings", "mappings.bin",
                      *(["--fault", fault] if fault else [])]
    server = None
    if one_shot:
        args += ["--", *server_command, "--once"]
    else:
        server = subprocess.Popen(server_command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not udp_bound(port):
            assert server.poll() is None, server.communicate()
            assert time.monotonic() < deadline, "the reference server did not bind its port"
            time.sleep(0.01)
    try:
        result = subprocess.run([DNS_CHECK, *args], cwd=folder, env=quorin_env(login), capture_output=True,
                                text=True, timeout=240, stdin=subprocess.DEVNULL)
    finally:
        if server:
            assert server.poll() is None, "the reference server ended while graded"
            server.kill()
            out, err = server.communicate(timeout=10)
            assert (out, err) == (b"", b"")
    return result.returncode, result.stdout, result.stderr, json.loads(report.read_text())


@pytest.fixture(scope="module")
def runs(tmp_path_factory):
    """Every run of the file, side by side, one on each port at a time:
    the no-fault run of each table staying up (with -d -d), the one-shot run,
    and each fault on each table."""
    folders = {}
    for table, zone in TABLES.items():
        folders[table] = tmp_path_factory.mktemp(table)
        compile_mappings(zone, folders[table])
    jobs = {(table, None, False): dict(dump=True) for table in TABLES}
    jobs[(ONE_SHOT_TABLE, None, True)] = {}
    jobs.update({(table, fault, False): {} for fault, _, _ in FAULTS for table in TABLES})
    ports = queue.Queue()
    for login in LOGINS:
        ports.put(login)

    def run(key):
        table, fault, one_shot = key
        login, port = ports.get()
        try:
            return grade(folders[table], login, port, fault, one_shot, **jobs[key])
        finally:
            ports.put((login, port))

    with concurrent.futures.ThreadPoolExecutor(len(LOGINS)) as pool:
        results = dict(zip(jobs, pool.map(run, jobs)))
    references = {table: read_dump(results[(table, None, False)][2]) for table in TABLES}
    return results, references


# ------------------------------------------------------------ tests -------

@pytest.mark.parametrize("table,one_shot", [(table, False) for table in TABLES] + [(ONE_SHOT_TABLE, True)],
                         ids=[*TABLES, f"{ONE_SHOT_TABLE}-once"])
def test_reference_server_passes_every_query(runs, table, one_shot):
    results, references = runs
    status, stdout, stderr, report = results[(table, None, one_shot)]
    verdicts = report["verdicts"]
    assert status == 0, stdout
    assert [v["verdict"] for v in verdicts] == ["PASS"] * len(verdicts), stdout
    assert report["run"]["counts"] == {"rules": len(verdicts), "passed": len(verdicts), "failed": 0, "warned": 0,
                                       "not_judged": 0}
    assert stdout.endswith(f"\n{len(verdicts)} queries: {len(verdicts)} passed, 0 failed\n")
    # The battery is the one that -d -d showed, query for query.
    assert [v["label"] for v in verdicts] == [label for label, _, _ in references[table]]
    labels = [v["label"] for v in verdicts]
    assert "11 bytes" in labels and "EDNS OPT record" in labels
    if table == "overflow":
        assert "overflow.stu. A (over 512 bytes)" in labels
    if one_shot:
        assert stderr == ""
        assert report["run"]["command"][-1] == "--once"


@pytest.mark.parametrize("fault,concerns,shows_in", FAULTS, ids=[row[0] for row in FAULTS])
def test_fault_fails_by_its_field_and_no_other(runs, fault, concerns, shows_in):
    results, references = runs
    for table in TABLES:
        status, stdout, _, report = results[(table, fault, False)]
        verdicts = report["verdicts"]
        battery = references[table]
        assert [v["label"] for v in verdicts] == [label for label, _, _ in battery]
        due = {}
        for index, (label, query, replies) in enumerate(battery):
            # ID 1: either root server record may have come.
            patterns = {concerns(query, reply) for reply in replies or [None]} - {None}
            if patterns:
                due[index] = patterns
        failed = {index for index, v in enumerate(verdicts) if v["verdict"] == "FAIL"}
        assert failed == set(due), (f"{table}: failed where the fault does not show: "
                                    f"{sorted(verdicts[i]['label'] for i in failed - set(due))}; passed where it "
                                    f"shows: {sorted(verdicts[i]['label'] for i in set(due) - failed)}")
        for index, patterns in due.items():
            detail = verdicts[index]["detail"]
            assert any(re.fullmatch(p, detail) for p in patterns), (table, verdicts[index]["label"], detail, patterns)
            assert f"FAIL  {verdicts[index]['label']}: {detail}\n" in stdout
        assert status == (1 if due else 0), stdout
        assert bool(due) == (table in shows_in), (table, stdout)


# ------------------------------------------------------------ the rules ---
# For each rule of the contract: the fault copy that breaks it alone, the
# table it shows on, and the FAIL detail of the query that -l names for it.

COMPRESSION = "same records, other name compression: "
RULE_FAULTS = [
    ("table-order", "reverse-order", "sample", r"(answer|authority|additional) \d+ (name|rdata): got .*"),
    ("cname-following", "no-cname-following", "sample", r"ancount: got 1, expected 3"),
    ("one-step", "follow-chain", "chain", r"ancount: got 3, expected 1"),
    ("cname-stu", "stu-cname-like-others", "sample", r"ancount: got 1, expected 3"),
    ("cname-additional", "cname-no-additional", "sample", r"arcount: got 0, expected [1-9]\d*"),
    ("soa-every", "soa-first-only", "sample", r"ancount: got 1, expected [2-9]"),
    ("soa-covers", "soa-suffix", "sample", r"ancount: got 1, expected 2"),
    ("authority-soa", "no-authority", "sample", r"nscount: got 0, expected 1"),
    ("authority-first", "last-covering-soa", "sample", r"authority 1 name: got \., expected .+"),
    ("ptr-additional", "ptr-no-additional", "sample", r"arcount: got 0, expected [1-9]\d*"),
    ("aaaa-cname", "aaaa-follows-cname", "sample", r"ancount: got 2, expected 1"),
    ("ns-nothing-more", "glue", "sample", r"arcount: got [1-9]\d*, expected 0"),
    ("mx-nothing-more", "glue", "sample", r"arcount: got [1-9]\d*, expected 0"),
    ("letter-case", "case-insensitive", "sample", r"flags AA, rcode: got 0x8180 .*, expected 0x8582 .*"),
    ("rcode-name-error", "nxdomain", "sample", r"flags rcode: got 0x8583 .*, expected 0x8582 .*"),
    ("rcode-held-name", "nxdomain-for-held", "sample", r"flags AA, rcode: got 0x8582 .*, expected 0x8180 .*"),
    ("rcode-ptr", "no-rcode-3", "sample", r"flags rcode: got 0x8180 .*, expected 0x8183 .*"),
    ("aa-loopback", "no-aa", "sample", r"flags AA: got 0x8180 .*, expected 0x8580 .*"),
    ("aa-not-ipv6-loopback", "aa-for-ipv6-loopback", "sample", r"flags AA: got 0x8580 .*, expected 0x8180 .*"),
    ("tc", "no-tc", "overflow", r"flags TC: got 0x8[0-9a-f]{3} .*, expected 0x8[0-9a-f]{3} \(QR TC .*"),
    ("tc-rest-left-out", "fill-after-cut", "left-out", r"(ancount|nscount|arcount): got \d+, expected \d+"),
    ("xid-1", "xid-1-from-table", "sample", r"(ancount: .*|answer 1 (name|ttl|rdata): .*)"),
    ("xid-2", "xid-2-compressed", "sample", COMPRESSION + r"answer 1 .* the reference writes it whole at .*"),
    ("compress-owner", "no-compression", "sample", COMPRESSION + r".* whole at offset \d+, the reference .*"),
    ("compress-suffix", "whole-names-only", "sample",
     COMPRESSION + r".* whole at offset \d+, the reference writes .* at offset \d+ and points to offset \d+"),
    ("compress-lowest", "highest-pointer", "sample",
     COMPRESSION + r".* points to offset (\d+), the reference points to offset \d+"),
    ("compress-byte-search", "names-only-search", "sample",
     COMPRESSION + r".* whole at offset \d+, the reference points to offset \d+"),
    ("compress-rdata-range", "rdata-search-to-name", "sample",
     COMPRESSION + r".* rdata writes .* and points to offset \d+, the reference writes it whole at offset \d+"),
    ("compress-root", "root-pointer", "sample",
     COMPRESSION + r".* points to offset \d+, the reference writes it whole at offset \d+"),
]
# The rules the sample table cannot exercise, and the tables that show them:
# an alias of an alias; records left out past 512 bytes where a later one
# would fit.
SAMPLE_BEYOND = {"one-step", "tc", "tc-rest-left-out"}
RULE_TABLES = {"sample": DATA_DIR / "sample.zone", "overflow": FIXTURE_DIR / "answers_overflow.zone",
               "left-out": FIXTURE_DIR / "reference_server.zone"}
CHAIN_ZONE = """stu. 300 SOA ns.stu. admin.stu. 1 3600 600 86400 300
first.stu. 300 CNAME second.stu.
second.stu. 300 CNAME third.stu.
third.stu. 300 A 10.0.0.3
"""


def read_rule_list(stdout):
    """{rule id: [the labels of the queries -l names]} and the last line."""
    lines = stdout.splitlines()
    assert lines[0].startswith("dns-check: the rules that the battery of "), lines[0]
    rules, current = {}, None
    for line in lines[1:-1]:
        if line.startswith("    "):
            rules[current].append(line[4:])
        else:
            current = line.split(":")[0]
            rules[current] = []
    return rules, lines[-1]


@pytest.fixture(scope="module")
def rule_runs(tmp_path_factory):
    """-l on every table, then each rule's fault copy on its table, side by
    side, with the default -n."""
    folders = {}
    for table, zone in RULE_TABLES.items():
        folders[table] = tmp_path_factory.mktemp(table)
        compile_mappings(zone, folders[table])
    folders["chain"] = tmp_path_factory.mktemp("chain")
    (folders["chain"] / "chain.zone").write_text(CHAIN_ZONE)
    compile_mappings(folders["chain"] / "chain.zone", folders["chain"])
    lists = {}
    for table, folder in folders.items():
        listed = subprocess.run([DNS_CHECK, "-l"], cwd=folder, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        assert listed.returncode == 0 and listed.stderr == "", listed.stderr
        lists[table] = read_rule_list(listed.stdout)
    ports = queue.Queue()
    for login in LOGINS:
        ports.put(login)
    jobs = sorted({(fault, table) for _, fault, table, _ in RULE_FAULTS})

    def run(job):
        fault, table = job
        login, port = ports.get()
        try:
            return grade(folders[table], login, port, fault)
        finally:
            ports.put((login, port))

    with concurrent.futures.ThreadPoolExecutor(len(LOGINS)) as pool:
        results = dict(zip(jobs, pool.map(run, jobs)))
    return lists, results


def test_list_names_what_the_sample_cannot_exercise(rule_runs):
    lists, _ = rule_runs
    rules, last = lists["sample"]
    assert set(rules) == {rule for rule, _, _, _ in RULE_FAULTS}
    beyond = {rule for rule, labels in rules.items() if labels[0].startswith("not exercised: this table cannot")}
    assert beyond == SAMPLE_BEYOND
    assert last == (f"{len(rules)} rules: {len(rules) - len(beyond)} exercised, {len(beyond)} this table cannot "
                    f"exercise ({', '.join(r for r in rules if r in beyond)})")
    # The issue's own cases: each has a query of its own.
    assert "alias.stu. A (CNAME followed)" in rules["cname-following"]
    assert "alias.stu. PTR (CNAME as additional)" in rules["ptr-additional"]


@pytest.mark.parametrize("rule,fault,table,detail", RULE_FAULTS, ids=[row[0] for row in RULE_FAULTS])
def test_breaking_a_rule_fails_its_query(rule_runs, rule, fault, table, detail):
    lists, results = rule_runs
    rules, _ = lists[table]
    label = rules[rule][0]
    assert not label.startswith("not exercised"), (table, rule, label)
    status, stdout, _, report = results[(fault, table)]
    verdicts = {v["label"]: v for v in report["verdicts"]}
    assert verdicts[label]["verdict"] == "FAIL", (fault, label, stdout)
    assert re.fullmatch(detail, verdicts[label]["detail"]), (fault, label, verdicts[label]["detail"])
    assert status == 1
