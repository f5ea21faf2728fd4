"""dns-check end to end: the shipped grader against quorin itself (a
one-shot server started for each query, which must pass every query of
the battery, for the sample table, a table of 10,000 records made by our own
tools, and one with an answer over 512 bytes), and against a relay that
stays up and answers with quorin's own reply bytes changed in one way each,
which must fail on exactly the queries whose reply the change touched, by
the field the change touched. The relay keeps quorin's bytes as they came,
so what a FAIL line blames is checked against quorin's real reply, not
against the grader's own reference.

Also the command line: -h, refused options, no port, a login that is not in
the list, a mappings file that cannot be loaded, -u and -p, the JSON report
read back, and the TAP form read by `prove`."""
import json
import os
import re
import select
import socket
import subprocess
import threading
import time

import pytest

from conftest import (FAKE_GETLOGIN, QUORIN, SAMPLE_RECORDS, SOURCE_DIR, ListeningProgram, compile_mappings,
                      quorin_env, record_text_lines, take_logins)

DNS_CHECK = os.environ.get("DNS_CHECK", "")
# The grader's login, and the login on whose port the relay's quorin serves.
(LOGIN, PORT), (RELAY_LOGIN, RELAY_PORT) = take_logins(2)

FIRST_LINE = re.compile(r"dns-check: grading the DNS server at 127\.0\.0\.1 port (\d+) \(([^)]*)\) against (.*) "
                        r"\((\d+) records?\), (\d+) quer(?:y|ies)")
VERDICT = re.compile(r"(PASS|FAIL)  (.*?)(?:: (.*))?")
COUNT = re.compile(r"(\d+) quer(?:y|ies): (\d+) passed, (\d+) failed")


def run_check(args, cwd, login=LOGIN, timeout=240):
    return subprocess.run([DNS_CHECK, *args], cwd=cwd, env=quorin_env(login), capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def read_run(stdout):
    """(first line's fields, [(verdict, label, detail)], counts) of a plain
    run; every line must be one of the three kinds, the counts right."""
    lines = stdout.splitlines()
    first = FIRST_LINE.fullmatch(lines[0])
    assert first, lines[0]
    verdicts = []
    for line in lines[1:-1]:
        matched = VERDICT.fullmatch(line)
        assert matched, f"not a verdict line: {line!r}"
        verdicts.append(matched.groups())
    counts = COUNT.fullmatch(lines[-1])
    assert counts, lines[-1]
    total, passed, failed = map(int, counts.groups())
    assert total == len(verdicts) == int(first.group(5))
    assert passed == sum(v[0] == "PASS" for v in verdicts)
    assert failed == sum(v[0] == "FAIL" for v in verdicts)
    return first.groups(), verdicts, (total, passed, failed)


def one_shot_quorin():
    return ["--", QUORIN, "-s", "5"]


# ------------------------------------------------------------ quorin passes

def test_quorin_passes_every_query_of_the_sample_table(sample_dir):
    result = run_check(one_shot_quorin(), sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    first, verdicts, (total, passed, failed) = read_run(result.stdout)
    assert first[:4] == (str(PORT), LOGIN, "mappings.bin", str(len(record_text_lines(SAMPLE_RECORDS.read_text()))))
    assert failed == 0 and total == passed
    assert 50 <= total <= 80  # at most the default -n
    labels = [v[1] for v in verdicts]
    # The fixed cases are there, the refused queries and the silence last.
    for label in ("xid 1 stu. SOA", "1.1.0.127.in-addr.arpa. PTR (loopback)", "localhost.stu. A (loopback)",
                  "STU. CNAME (other letter case)", "EDNS OPT record", "QTYPE 255 (ANY)",
                  "alias.stu. A (CNAME followed)", "alias.stu. PTR (CNAME as additional)"):
        assert label in labels
    assert verdicts[-1] == ("PASS", "11 bytes", "no reply: 11 bytes is not a DNS message")
    assert result.stderr == ""


def test_quorin_passes_a_table_of_10000_records(tmp_path):
    zone = tmp_path / "bench.zone"
    zone.write_text(subprocess.run(["/usr/bin/python3", str(SOURCE_DIR / "bench" / "make_zone.py"), "10000"],
                                   capture_output=True, text=True, check=True, timeout=60).stdout)
    compile_mappings(zone, tmp_path)
    result = run_check(one_shot_quorin(), tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    first, verdicts, (total, passed, failed) = read_run(result.stdout)
    assert first[3] == "10000"
    assert failed == 0 and total >= 50
    # The table's part reaches its last owner names.
    assert any(v[1].startswith("ns1.d999.bench. ") for v in verdicts)


def test_quorin_passes_an_answer_over_512_bytes(records_dir):
    text = "small.stu. 300 A 10.0.0.1\n" + "".join(f"big.stu. 300 A 10.1.0.{i}\n" for i in range(40))
    folder = records_dir(text)
    result = run_check(one_shot_quorin(), folder)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "PASS  big.stu. A (over 512 bytes)\n" in result.stdout


def test_small_count_grades_the_table_first(sample_dir):
    result = run_check(["-n", "4", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    _, verdicts, (total, _, _) = read_run(result.stdout)
    assert total == 4
    # Half of a count too small for the rule cases and the fixed cases goes
    # to the table; the queries chosen for the rules come next.
    assert [v[1] for v in verdicts] == ["stu. SOA", "stu. CNAME", "alias.stu. A (CNAME followed)",
                                        "alias.stu. CNAME (target as additional)"]


def test_one_query_is_counted_as_one_query(sample_dir):
    result = run_check(["-n", "1", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].endswith(", 1 query") and lines[-1] == "1 query: 1 passed, 0 failed"


def test_login_given_with_u_reaches_the_command(sample_dir):
    """No login at the terminal: -u names the port, and the one-shot
    server finds the same port through LOGNAME."""
    result = run_check(["-u", LOGIN, "-n", "3", *one_shot_quorin()], sample_dir, login=None)
    assert result.returncode == 0, result.stdout + result.stderr
    first, _, counts = read_run(result.stdout)
    assert first[:2] == (str(PORT), LOGIN)
    assert counts == (3, 3, 0)


def test_port_given_with_p(sample_dir):
    result = run_check(["-p", str(PORT), "-n", "2", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    first, _, _ = read_run(result.stdout)
    assert first[:2] == (str(PORT), "port given")


def test_a_command_that_never_listens_fails_each_query(sample_dir):
    started = time.monotonic()
    result = run_check(["-n", "2", "--", "/bin/true"], sample_dir)
    assert result.returncode == 1
    _, verdicts, _ = read_run(result.stdout)
    assert verdicts == [("FAIL", "stu. SOA", "the server did not listen within 5 s"),
                        ("FAIL", "alias.stu. A (CNAME followed)", "the server did not listen within 5 s")]
    assert time.monotonic() - started < 5  # a command that has ended is not waited for


# ------------------------------------------------------------ the relay ----

def answer_ttl_offset(reply):
    """Where the first answer's TTL stands: past the header, the question
    (written whole) and the answer's owner name (labels or a pointer)."""
    if len(reply) < 12 or reply[6:8] == b"\0\0":
        return None
    at = 12
    while reply[at]:
        at += 1 + reply[at]
    at += 5
    while reply[at] and reply[at] < 0xC0:
        at += 1 + reply[at]
    at += 2 if reply[at] >= 0xC0 else 1
    return at + 4


def change_reply(fault, query, reply):
    if fault == "ttl-little-endian":
        at = answer_ttl_offset(reply)
        return reply if at is None else reply[:at] + reply[at:at + 4][::-1] + reply[at + 4:]
    if fault == "aa-never-set":
        return reply[:2] + bytes([reply[2] & ~0x04]) + reply[3:]
    if fault == "id-not-echoed":
        xid = (int.from_bytes(query[:2], "big") + 1) & 0xFFFF
        return xid.to_bytes(2, "big") + reply[2:]
    return reply


class Relay:
    """A DNS server that stays up on the grader's port: each datagram goes
    to a quorin started for it on the relay login's port, and quorin's reply
    comes back changed by `fault`. Every exchange is kept in order: the
    query, quorin's reply as it came, and what was sent back."""

    def __init__(self, folder, fault):
        self.folder = folder
        self.fault = fault
        self.exchanges = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", PORT))
        self.other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other.bind(("127.0.0.1", 0))
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def ask_quorin(self, query):
        server = ListeningProgram([QUORIN, "-s", "2"], RELAY_LOGIN, cwd=self.folder)
        try:
            server.wait_listening()
            asker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            asker.bind(("127.0.0.1", 0))
            asker.sendto(query, ("127.0.0.1", RELAY_PORT))
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                ended = server.proc.poll() is not None
                ready, _, _ = select.select([asker], [], [], 0.02)
                if ready:
                    return asker.recv(4096)
                if ended:
                    return None
            return None
        finally:
            server.kill()

    def serve(self):
        self.sock.settimeout(0.1)
        while not self.stopping:
            try:
                query, peer = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            reply = self.ask_quorin(query)
            sent = None
            if reply is None:
                if self.fault == "short-datagram-answered":
                    sent = query[:2] + b"\x81\x81" + bytes(8)
            elif self.fault == "no-compression" and query[:2] != b"\0\1":
                # quorin asked with XID 2 writes the answers whole.
                sent = query[:2] + self.ask_quorin(b"\0\2" + query[2:])[2:]
            else:
                sent = change_reply(self.fault, query, reply)
            self.exchanges.append((query, reply, sent))
            if sent is not None:
                (self.other if self.fault == "other-port" else self.sock).sendto(sent, peer)

    def stop(self):
        self.stopping = True
        self.thread.join(10)
        self.sock.close()
        self.other.close()


@pytest.fixture
def relay(sample_dir):
    started = []

    def start(fault):
        started.append(Relay(sample_dir, fault))
        return started[-1]
    yield start
    for r in started:
        r.stop()


def graded_by_relay(relay, sample_dir, fault, args=()):
    server = relay(fault)
    result = run_check(["-w", "1", *args], sample_dir)
    _, verdicts, _ = read_run(result.stdout)
    assert len(server.exchanges) == len(verdicts)
    return result, verdicts, server.exchanges


def changed(exchange):
    _, reply, sent = exchange
    return sent != reply


# fault, the pattern of every FAIL's detail, one exact line that must be there
FAULTS = [
    ("ttl-little-endian", r"answer 1 ttl: got (\d+), expected (\d+) \(the bytes of \2 in little-endian order\)",
     "FAIL  host.stu. A: answer 1 ttl: got 738263040, expected 300 (the bytes of 300 in little-endian order)"),
    ("aa-never-set", r"flags AA: got 0x8[01]8[0-3] \(QR RD RA( rcode \d)?\), expected 0x8[45]8[0-3] \(QR AA RD RA"
                     r"( rcode \d)?\)",
     "FAIL  localhost.stu. A (loopback): flags AA: got 0x8180 (QR RD RA), expected 0x8580 (QR AA RD RA)"),
    ("id-not-echoed", r"id: got 0x[0-9a-f]{4}, expected 0x[0-9a-f]{4}",
     "FAIL  stu. SOA: id: got 0x1001, expected 0x1000"),
    ("no-compression", r"same records, other name compression: .*|flags AA: .*",
     "FAIL  host.stu. A: same records, other name compression: answer 1 name writes host.stu. whole at offset 26, "
     "the reference points to offset 12"),
]


@pytest.mark.parametrize("fault,pattern,line", FAULTS, ids=[f[0] for f in FAULTS])
def test_each_fault_fails_where_it_changes_the_reply(relay, sample_dir, fault, pattern, line):
    result, verdicts, exchanges = graded_by_relay(relay, sample_dir, fault)
    assert result.returncode == 1, result.stdout
    for (verdict, label, detail), exchange in zip(verdicts, exchanges):
        if changed(exchange):
            assert verdict == "FAIL", (label, exchange)
            assert re.fullmatch(pattern, detail), (label, detail)
        else:
            assert verdict == "PASS", (label, detail)
    assert line + "\n" in result.stdout
    if fault == "ttl-little-endian":
        for (verdict, label, detail), (_, reply, sent) in zip(verdicts, exchanges):
            if verdict == "FAIL":
                got, expected = map(int, re.fullmatch(pattern, detail).groups())
                at = answer_ttl_offset(reply)
                assert int.from_bytes(sent[at:at + 4], "big") == got
                assert int.from_bytes(reply[at:at + 4], "big") == expected


def test_reply_from_another_port_fails_as_such(relay, sample_dir):
    result, verdicts, exchanges = graded_by_relay(relay, sample_dir, "other-port")
    assert result.returncode == 1
    for (verdict, label, detail), (_, reply, _) in zip(verdicts, exchanges):
        if reply is None:
            assert (verdict, label) == ("PASS", "11 bytes")
        else:
            assert verdict == "FAIL"
            assert re.fullmatch(rf"the reply came from another port: got 127\.0\.0\.1 port \d+, "
                                rf"expected 127\.0\.0\.1 port {PORT}", detail), detail


def test_answering_the_short_datagram_fails_it_alone(relay, sample_dir):
    result, verdicts, _ = graded_by_relay(relay, sample_dir, "short-datagram-answered")
    assert result.returncode == 1
    assert [v for v in verdicts if v[0] == "FAIL"] == [
        ("FAIL", "11 bytes", "no reply: 11 bytes is not a DNS message: got a reply of 12 bytes, expected none")]


def test_quiet_keeps_the_first_line_fails_and_count(relay, sample_dir):
    result, verdicts, _ = graded_by_relay(relay, sample_dir, "aa-never-set")
    quiet = run_check(["-w", "1", "-q"], sample_dir)
    lines = result.stdout.splitlines()
    assert quiet.stdout.splitlines() == [lines[0], *[l for l in lines[1:-1] if l.startswith("FAIL  ")], lines[-1]]
    assert quiet.returncode == 1


def test_dump_marks_the_differing_bytes(relay, sample_dir):
    relay("ttl-little-endian")
    result = run_check(["-w", "1", "-n", "1", "-d"], sample_dir)
    assert result.returncode == 1
    # stu. SOA: the first answer's TTL, 3600 (00 00 0e 10), at offsets 27
    # to 30, swapped: all four bytes differ.
    err = result.stderr
    assert "stu. SOA: query (21 bytes):\n  1000 0100 0001 0000 0000 0000 0373 7475\n  0000 0600 01\n\n" in err
    assert "stu. SOA: reference reply (141 bytes):\n" in err
    block = err.split(f"stu. SOA: reply from 127.0.0.1 port {PORT} (141 bytes):\n", 1)[1].split("\n\n", 1)[0]
    rows = block.split("\n")
    # A row the same as the reference's has no marker row under it.
    assert rows[0] == "  1000 8180 0001 0002 0000 0000 0373 7475"
    assert rows[1] == "  0000 0600 01c0 0c00 0600 0110 0e00 0000"
    assert rows[2] == " " * 29 + "^^ ^^^^ ^^"
    assert len([row for row in rows if "^^" not in row]) == 9  # 141 bytes: nine rows


def dumped_labels(stderr):
    return [line.split(": query (")[0] for line in stderr.splitlines() if ": query (" in line]


def test_dump_shows_the_failing_queries_and_every_query_when_doubled(relay, sample_dir):
    relay("ttl-little-endian")
    once = run_check(["-w", "1", "-d"], sample_dir)
    _, verdicts, (total, passed, failed) = read_run(once.stdout)
    assert passed and failed
    assert dumped_labels(once.stderr) == [label for verdict, label, _ in verdicts if verdict == "FAIL"]
    twice = run_check(["-w", "1", "-d", "-d"], sample_dir)
    assert dumped_labels(twice.stderr) == [label for _, label, _ in verdicts]


def test_dump_of_a_server_that_passes_is_empty(sample_dir):
    result = run_check(["-n", "3", "-d", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stderr == ""


def test_dump_keeps_at_most_1_mib_of_the_commands_output(sample_dir):
    command = ["sh", "-c", 'head -c 1500000 /dev/zero | tr "\\0" x; echo; exec "$0" -s 5', QUORIN]
    result = run_check(["-n", "1", "-d", "-d", "--", *command], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    shown = result.stderr.split("the server's output:\n", 1)[1]
    assert shown.startswith("  | " + "x" * (1 << 20) + "\n")
    cut = re.search(r"^  \((\d+) bytes more cut: only the first 1 MiB of the server's output is kept\)\n\n\Z",
                    shown, re.M)
    assert cut and int(cut.group(1)) > 1500001 - (1 << 20), shown[-300:]


# ------------------------------------------------------------ JSON, TAP ----

def test_json_report_reads_back_as_the_plain_run(relay, sample_dir, tmp_path):
    relay("ttl-little-endian")
    report = tmp_path / "report.json"
    result = run_check(["-w", "1", "-j", str(report)], sample_dir)
    _, verdicts, (total, passed, failed) = read_run(result.stdout)
    data = json.loads(report.read_text())
    assert data["program"] == "dns-check"
    run = data["run"]
    assert (run["server"], run["address"], run["port"], run["login"]) == ("DNS server", "127.0.0.1", PORT, LOGIN)
    assert (run["mappings"], run["command"], run["rules"]) == ("mappings.bin", None, None)
    assert run["counts"] == {"rules": total, "passed": passed, "failed": failed, "warned": 0, "not_judged": 0}
    assert run["not_judged_because"] == []
    # Every query is binding: the score is the queries passed of all.
    assert run["score"] == {"passed": passed, "judged": total}
    assert data["notes"] == []
    assert run["status"] == result.returncode == 1
    assert run["waits"] == {"reply": 1}
    assert len(data["verdicts"]) == total
    ids = [v["id"] for v in data["verdicts"]]
    assert len(set(ids)) == len(ids) and all(re.fullmatch(r"[a-z0-9]+(-[a-z0-9]+)*", i) for i in ids)
    assert [v["number"] for v in data["verdicts"]] == list(range(1, total + 1))
    for (verdict, label, detail), entry in zip(verdicts, data["verdicts"]):
        assert (entry["verdict"], entry["label"], entry["detail"]) == (verdict, label, detail)
        assert entry["rule"] is None and entry["level"] is None and entry["reference"] is None
        if verdict == "FAIL":
            got, expected = re.fullmatch(r"answer 1 ttl: got (\d+), expected (\d+) .*", detail).groups()
            assert (entry["got"], entry["expected"]) == (got, expected)


def prove(tmp_path, folder, args):
    wrapper = tmp_path / "dns-check.t"
    wrapper.write_text(f"#!/bin/sh\ncd {folder} && exec env -u LOGNAME LD_PRELOAD={FAKE_GETLOGIN} "
                       f"FAKE_LOGIN={LOGIN} {DNS_CHECK} -t {' '.join(args)}\n")
    wrapper.chmod(0o755)
    return subprocess.run(["prove", "--exec", "", str(wrapper)], capture_output=True, text=True, timeout=240,
                          cwd=tmp_path)


def test_prove_passes_quorin(sample_dir, tmp_path):
    result = prove(tmp_path, sample_dir, ["--", QUORIN, "-s", "5"])
    assert result.returncode == 0, result.stdout + result.stderr
    assert "All tests successful." in result.stdout
    tests = re.search(r"Files=1, Tests=(\d+),", result.stdout)
    assert tests and int(tests.group(1)) >= 50, result.stdout


def test_prove_fails_a_faulty_server(relay, sample_dir, tmp_path):
    relay("aa-never-set")
    result = prove(tmp_path, sample_dir, ["-w", "1"])
    assert result.returncode != 0
    assert re.search(r"Failed \d+/\d+ subtests", result.stdout + result.stderr), result.stdout + result.stderr


# ------------------------------------------------------------ refusals -----

def test_help_is_the_usage_on_standard_output(tmp_path):
    result = run_check(["-h"], tmp_path)
    assert result.returncode == 0
    assert result.stdout.startswith("dns-check, grades the DNS server on your port against quorin, byte by byte\n"
                                    "Usage: dns-check [-d] [-t] [-q] [-j FILE] [-u LOGIN | -p PORT]")
    assert result.stderr == ""


@pytest.mark.parametrize("args,line", [
    (["-x"], "dns-check: unknown option -x"),
    (["-w", "2s"], "dns-check: -w needs a number of seconds from 0.05 to 60, not '2s'"),
    (["-p", "80"], "dns-check: -p needs a port from 1024 to 65535, not '80'"),
    (["-n", "0"], "dns-check: -n needs a whole number of queries from 1 to 10000, not '0'"),
    (["a.bin", "b.bin"], "dns-check: takes one MAPPINGS operand before --, but was also given 'b.bin'"),
], ids=["unknown", "wait", "port", "count", "operands"])
def test_bad_command_line_is_status_2(tmp_path, args, line):
    result = run_check(args, tmp_path)
    assert result.returncode == 2
    assert result.stdout == ""
    assert result.stderr.startswith(line + "\ndns-check, grades the DNS server")


def test_no_port_is_status_2(sample_dir):
    result = run_check([], sample_dir, login=None)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "ERROR: no login name at this terminal and LOGNAME is not set, so no port can be chosen\n"
    tap = run_check(["-t"], sample_dir, login=None)
    assert tap.returncode == 2
    assert tap.stdout.startswith("TAP version 13\n1..0 # SKIP no login name")


def test_login_not_in_the_list_is_status_2(sample_dir):
    result = run_check(["-u", "nobody-here"], sample_dir)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "ERROR: login name nobody-here is not in the login table, so it has no port\n"


def test_unreadable_mappings_is_status_2(tmp_path):
    missing = run_check(["missing.bin"], tmp_path)
    assert (missing.returncode, missing.stdout) == (2, "")
    assert missing.stderr == "ERROR: Could not load local configuration file missing.bin\n"
    (tmp_path / "bad.bin").write_bytes(b"\x03abc")
    bad = run_check(["bad.bin"], tmp_path)
    assert (bad.returncode, bad.stdout) == (2, "")
    assert bad.stderr.startswith("ERROR: ") and bad.stderr.count("\n") == 1


# ------------------------------------------------------------ -j FILE ------

def test_a_run_that_grades_nothing_leaves_the_json_file_as_it_was(tmp_path):
    previous = tmp_path / "prev.json"
    previous.write_text('{"an": "earlier report"}\n')
    for args in (["-j", "prev.json", "missing.bin"], ["-j", "prev.json", "-u", "nobody-here"]):
        result = run_check(args, tmp_path)
        assert result.returncode == 2, result.stderr
        assert previous.read_text() == '{"an": "earlier report"}\n'
        assert [p.name for p in tmp_path.iterdir()] == ["prev.json"]


def test_the_json_file_is_replaced_whole_at_the_end_of_a_run(sample_dir):
    previous = sample_dir / "prev.json"
    previous.write_text("earlier\n")
    previous.chmod(0o640)
    before = sorted(p.name for p in sample_dir.iterdir())
    result = run_check(["-n", "2", "-j", "prev.json", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    assert json.loads(previous.read_text())["run"]["counts"]["rules"] == 2
    assert (previous.stat().st_mode & 0o777) == 0o640
    assert sorted(p.name for p in sample_dir.iterdir()) == before


@pytest.mark.parametrize("name,reason", [("missing/report.json", "No such file or directory"),
                                         (".", "Is a directory")], ids=["no-folder", "folder"])
def test_a_json_file_that_cannot_be_written_is_refused_before_anything_is_sent(sample_dir, name, reason):
    result = run_check(["-j", name, *one_shot_quorin()], sample_dir)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"ERROR: cannot write the JSON report to {name}: {reason}\n"


def test_the_json_report_can_go_to_a_character_device_or_a_pipe(sample_dir):
    before = sorted(p.name for p in sample_dir.iterdir())
    result = run_check(["-n", "1", "-j", "/dev/null", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    assert sorted(p.name for p in sample_dir.iterdir()) == before
    # /dev/stdout, a link to the pipe: the report follows the count line.
    piped = run_check(["-n", "1", "-j", "/dev/stdout", *one_shot_quorin()], sample_dir)
    assert piped.returncode == 0, piped.stdout + piped.stderr
    lines, report = piped.stdout.split("1 query: 1 passed, 0 failed\n", 1)
    assert json.loads(report)["run"]["counts"]["rules"] == 1


def test_a_json_file_behind_a_link_is_replaced_and_the_link_stays(sample_dir):
    (sample_dir / "reports").mkdir()
    (sample_dir / "reports" / "alice.json").write_text("earlier\n")
    (sample_dir / "report.json").symlink_to("reports/alice.json")
    result = run_check(["-n", "1", "-j", "report.json", *one_shot_quorin()], sample_dir)
    assert result.returncode == 0, result.stdout + result.stderr
    assert os.readlink(sample_dir / "report.json") == "reports/alice.json"
    assert json.loads((sample_dir / "reports" / "alice.json").read_text())["program"] == "dns-check"
    assert [p.name for p in (sample_dir / "reports").iterdir()] == ["alice.json"]
