"""dhcp-check grading a class: the server of another login's port (-u) or
of a port given (-p), the first line that names what is graded, the brief
form (-q), TAP comment lines under `prove`, the JSON form (-j) read back
with Python's json and set beside the plain output of the same run, the
real sender of each datagram (-d), and the rule table (-l) that the
README's contract lists.

The checker runs with the first login of this file (or none, as an
instructor's cron job might); the servers listen on the second's port, so a
run that graded its own port would find nothing there."""
import json
import os
import pathlib
import re
import socket
import subprocess

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import FAKE_GETLOGIN, SOURCE_DIR, DhcpPeer, quorin_env, take_logins
from dhcp_check_support import FAST_WAITS, RULE_COUNT

CHECKER = os.environ.get("CHECKER", "")
(OWN_LOGIN, OWN_PORT), (LOGIN, PORT) = take_logins(2)

USAGE = ("Usage: dhcp-check [-d] [-r] [-q | -t] [-w SECONDS] [-s SECONDS]\n"
         "                  [-u LOGIN | -p PORT] [-j FILE] [-H FILE]\n"
         "       dhcp-check [-r] -l\n")
# A verdict line, the rule with its RFC reference; the client's own rules
# have none.
VERDICT = re.compile(r"(PASS|FAIL|WARN|SKIP)  ([^:]+): (client: [^:]+|.*? \(RFC [^)]*\))(?:: (.*))?")
COUNT = re.compile(r"(\d+) course rules: (\d+) passed, (\d+) failed, (\d+) warned, (\d+) not judged(?:: (.+))?")
RFC_RULE_COUNT = 129


def heading(port, named, rules="course rules"):
    """The first line of a run with the waits of FAST_WAITS."""
    return (f"dhcp-check: grading the DHCP server at 127.0.0.1 port {port} ({named}), replies within 0.5 s, "
            f"silence 0.2 s, {rules}")


def run_checker(args, login=OWN_LOGIN, timeout=120, waits=FAST_WAITS):
    return subprocess.run([CHECKER, *waits, *args], env=quorin_env(login), capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


@pytest.fixture
def responder(start_responder):
    """dhcp-responder on the second login's port with `args`, listening."""
    def start(args=()):
        program = start_responder(LOGIN, ["-s", "60", *args])
        assert program.wait_listening() == PORT
        return program
    return start


# ------------------------------------------------------------ what is graded

@pytest.mark.parametrize("checker_login", [OWN_LOGIN, None], ids=["another-login", "no-login"])
def test_u_grades_the_port_of_the_login_named(responder, checker_login):
    responder()
    result = run_checker(["-u", LOGIN], login=checker_login)
    lines = result.stdout.splitlines()
    assert result.returncode == 0, result.stdout
    assert lines[0] == heading(PORT, LOGIN)
    assert lines[-1] == f"{RULE_COUNT} course rules: {RULE_COUNT} passed, 0 failed, 0 warned, 0 not judged"
    assert result.stderr == ""


def test_p_grades_the_port_given(responder):
    responder()
    result = run_checker(["-p", str(PORT)], login=None)
    lines = result.stdout.splitlines()
    assert result.returncode == 0, result.stdout
    assert lines[0] == heading(PORT, "port given")
    assert lines[-1] == f"{RULE_COUNT} course rules: {RULE_COUNT} passed, 0 failed, 0 warned, 0 not judged"


def test_r_names_the_rfc_rules_in_the_first_line_the_count_line_and_the_json(responder, tmp_path):
    responder()
    report = tmp_path / "verdict.json"
    result = run_checker(["-r", "-p", str(PORT), "-j", str(report)], login=None)
    lines = result.stdout.splitlines()
    assert result.returncode == 0, result.stdout
    assert lines[0] == heading(PORT, "port given", "RFC rules only")
    assert lines[-1] == f"{RFC_RULE_COUNT} RFC rules: {RFC_RULE_COUNT} passed, 0 failed, 0 warned, 0 not judged"
    assert not any(": client: " in line for line in lines)
    document = json.loads(report.read_text())
    assert document["run"]["rules"] == "rfc" and len(document["verdicts"]) == RFC_RULE_COUNT


def test_first_line_names_the_users_own_port_by_default():
    # A server there that never answers: every reply is missing, and the
    # count line says so.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
        silent.bind(("127.0.0.1", OWN_PORT))
        result = run_checker([])
    lines = result.stdout.splitlines()
    assert lines[0] == heading(OWN_PORT, OWN_LOGIN)
    assert result.returncode == 1
    assert re.fullmatch(r"\d+ course rules: 0 passed, \d+ failed, 0 warned, \d+ not judged: the first offer had no reply; "
                        r"the offer again had no reply; .*", lines[-1]), lines[-1]


@pytest.mark.parametrize("tap", [False, True])
def test_nothing_bound_to_the_port_is_refused_at_once(tap):
    """No socket on the port at all: no exchange could have a reply, so
    nothing is graded (it took 21 s of waits before, to fail every rule)."""
    result = run_checker(["-p", str(OWN_PORT), *(["-t"] if tap else [])], waits=[])
    reason = f"nothing is bound to UDP port {OWN_PORT} on this machine, so no server can answer: start it first"
    assert (result.returncode, result.stderr) == (2, f"ERROR: {reason}\n")
    assert result.stdout == (f"1..0 # SKIP {reason}\n" if tap else "")


@pytest.mark.parametrize("tap", [False, True])
def test_login_not_in_the_table_is_refused_with_status_2(tap):
    result = run_checker(["-u", "Visitor", *(["-t"] if tap else [])])
    reason = "login name Visitor is not in the login table, so it has no port"
    assert (result.returncode, result.stderr) == (2, f"ERROR: {reason}\n")
    assert result.stdout == (f"1..0 # SKIP {reason}\n" if tap else "")


@pytest.mark.parametrize("args,said", [
    (["-p", "80"], "-p needs a port from 1024 to 65535, not '80'"),
    (["-p", "1023"], "-p needs a port from 1024 to 65535, not '1023'"),
    (["-p", "65536"], "-p needs a port from 1024 to 65535, not '65536'"),
    (["-p", "4005/udp"], "-p needs a port from 1024 to 65535, not '4005/udp'"),
    (["-p"], "-p needs a value"),
    (["-u", ""], "-u needs a login name, not ''"),
    (["-j", ""], "-j needs a file name, not ''"),
    (["-u", "stu05", "-p", "4005"], "-u and -p each name the server to grade: give one of them"),
    (["-q", "-t"], "-q and -t do not go together: TAP numbers every rule"),
])
def test_bad_values_are_refused_in_one_line(args, said):
    result = run_checker(args)
    assert result.returncode == 2
    assert result.stdout == ""
    first, rest = result.stderr.split("\n", 1)
    assert first == f"dhcp-check: {said}"
    assert USAGE in rest


# ------------------------------------------------------------ forms -------

def test_q_prints_only_the_first_line_failures_and_the_count(responder):
    # Without option 54, the offers fail and what needs S is not judged.
    first = responder(["-f", "no-sid"])
    full = run_checker(["-u", LOGIN]).stdout.splitlines()
    first.kill()
    responder(["-f", "no-sid"])  # a fresh server for the second run
    brief = run_checker(["-u", LOGIN, "-q"]).stdout.splitlines()
    kept = [line for line in full[1:-1] if re.match(r"(FAIL|WARN)  |NOTE", line)]
    assert brief == [full[0], *kept, full[-1]]
    assert kept and any(line.startswith("SKIP") for line in full) and any(line.startswith("PASS") for line in full)
    assert COUNT.fullmatch(brief[-1]).group(6) == "the first offer gave no server identifier"


MALFORMED_OFFERS = "; ".join(f"the {label} was malformed"
                             for label in ["first offer", "offer again", "c2 offer", "c3 offer", "c5 offer"])


@pytest.mark.parametrize("mode,count", [
    ("no-sid", "133 passed, 16 failed, 0 warned, 4 not judged: the first offer gave no server identifier"),
    ("nak-lease", "125 passed, 21 failed, 0 warned, 7 not judged: the first offer gave no address"),
    ("short", f"10 passed, 10 failed, 0 warned, 133 not judged: {MALFORMED_OFFERS}"),
])
def test_count_line_says_why_rules_were_not_judged(responder, mode, count):
    responder(["-f", mode])
    assert run_checker(["-u", LOGIN, "-q"]).stdout.splitlines()[-1] == f"{RULE_COUNT} course rules: {count}"


def prove(tmp_path, args):
    wrapper = tmp_path / "dhcp-check.t"
    wrapper.write_text(f"#!/bin/sh\nexec env -u LOGNAME -u FAKE_LOGIN LD_PRELOAD={FAKE_GETLOGIN} "
                       f"{CHECKER} {' '.join(FAST_WAITS)} -t {' '.join(args)}\n")
    wrapper.chmod(0o755)
    return subprocess.run(["prove", "-v", "--exec", "", str(wrapper)], capture_output=True, text=True,
                          timeout=120, cwd=tmp_path)


def test_tap_comment_lines_parse_under_prove(responder, tmp_path):
    responder(["-f", "relay"])
    result = prove(tmp_path, ["-u", LOGIN])
    lines = result.stdout.splitlines()
    assert "TAP version 13" in lines
    # The first line follows the version as a comment, before the plan.
    at = lines.index("TAP version 13")
    assert lines[at + 1:at + 3] == [f"# {heading(PORT, LOGIN)}", f"1..{RULE_COUNT}"]
    assert f"Failed 16/{RULE_COUNT} subtests" in result.stdout, result.stdout
    assert "Parse errors" not in result.stdout


# ------------------------------------------------------------ JSON --------

def hyphenated(text):
    return "-".join(re.findall(r"[a-z0-9]+", text.lower().replace("'", "")))


def test_json_holds_the_verdict_that_the_plain_lines_print(responder, tmp_path):
    responder(["-f", "no-sid"])
    report = tmp_path / "verdict.json"
    result = run_checker(["-u", LOGIN, "-j", str(report)])
    document = json.loads(report.read_text(encoding="utf-8"))
    lines = result.stdout.splitlines()
    counts = COUNT.fullmatch(lines[-1])
    total, passed, failed, warned, skipped = map(int, counts.groups()[:5])

    assert document["program"] == "dhcp-check"
    run = document["run"]
    assert run == {"server": "DHCP server", "address": "127.0.0.1", "port": PORT, "login": LOGIN,
                   "waits": {"reply": 0.5, "silence": 0.2}, "rules": "course",
                   "counts": {"rules": total, "passed": passed, "failed": failed, "warned": warned,
                              "not_judged": skipped},
                   "score": run["score"],
                   "not_judged_because": counts.group(6).split("; "), "status": result.returncode}
    assert result.returncode == 1
    assert document["notes"] == []

    verdicts = document["verdicts"]
    # The levels of the rule table, as -l prints them.
    levels = {line[8:]: line[:6].rstrip() for line in run_checker(["-l"]).stdout.splitlines()}
    assert len(verdicts) == total == RULE_COUNT == len(lines) - 2
    assert len({v["id"] for v in verdicts}) == RULE_COUNT
    for number, (line, v) in enumerate(zip(lines[1:-1], verdicts), 1):
        result_word, label, rule, detail = VERDICT.fullmatch(line).groups()
        assert v["number"] == number
        assert (v["verdict"], v["label"], v["detail"]) == (result_word, label, detail), line
        if v["reference"] is None:
            assert rule == v["rule"] and rule.startswith("client: "), line
        else:
            assert rule.startswith(f"{v['rule']} ({v['reference']}"), line
        assert v["id"] == f"{hyphenated(label)}.{hyphenated(v['rule'])}"
        assert v["level"] == levels[f"{label}: {rule}"], line
        if detail and detail.startswith("got ") and ", expected " in detail:
            assert detail == f"got {v['got']}, expected {v['expected']}"
        else:
            assert v["got"] is None and v["expected"] is None
    # Of the judged MUST rules, how many passed: every one that failed is
    # one of them.
    judged = [v for v in verdicts if v["level"] == "MUST" and v["verdict"] != "SKIP"]
    assert run["score"] == {"passed": len(judged) - failed, "judged": len(judged)}
    assert all(v["level"] == "MUST" for v in verdicts if v["verdict"] == "FAIL")
    by_id = {v["id"]: v for v in verdicts}
    assert by_id["offer.option-54-is-present-and-not-0-0-0-0"]["got"] == "none"
    assert by_id["offer.option-54-is-present-and-not-0-0-0-0"]["expected"] == "a server identifier"
    assert by_id["offer.xid-is-the-discovers"] == {
        "number": 8, "id": "offer.xid-is-the-discovers", "label": "offer", "rule": "xid is the DISCOVER's",
        "level": "MUST", "verdict": "PASS", "reference": "RFC 2131 4.3.1, table 3", "got": None,
        "expected": None, "detail": None}


def test_json_of_a_port_given_has_no_login(responder, tmp_path):
    responder()
    report = tmp_path / "verdict.json"
    assert run_checker(["-p", str(PORT), "-t", "-j", str(report)], login=None).returncode == 0
    run = json.loads(report.read_text())["run"]
    assert (run["login"], run["port"], run["status"], run["not_judged_because"]) == (None, PORT, 0, [])


def start_over_an_old_report(responder, tmp_path):
    """A run against the responder whose -j file holds an earlier report."""
    responder()
    report = tmp_path / "verdict.json"
    report.write_text("the report of an earlier run\n")
    run = subprocess.Popen([CHECKER, *FAST_WAITS, "-u", LOGIN, "-j", str(report)], env=quorin_env(OWN_LOGIN),
                           stdout=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)
    return run, report


def test_json_file_keeps_its_old_report_until_the_run_has_graded(responder, tmp_path):
    run, report = start_over_an_old_report(responder, tmp_path)
    try:
        # The first line comes once the file has been checked and the run
        # begins: the old report is still there, whole.
        assert run.stdout.readline().startswith("dhcp-check: grading ")
        assert report.read_text() == "the report of an earlier run\n"
        run.stdout.read()
        assert run.wait(timeout=120) == 0
    finally:
        run.kill()
        run.wait()
    assert json.loads(report.read_text())["run"]["status"] == 0
    # The temporary file beside it is gone: renamed over it.
    assert [p.name for p in tmp_path.iterdir()] == ["verdict.json"]


def test_a_run_killed_before_its_end_leaves_the_json_file_as_it_was(responder, tmp_path):
    run, report = start_over_an_old_report(responder, tmp_path)
    try:
        assert run.stdout.readline().startswith("dhcp-check: grading ")
    finally:
        run.kill()
        run.wait()
    # Nothing of the run is left beside it either.
    assert report.read_text() == "the report of an earlier run\n"
    assert [p.name for p in tmp_path.iterdir()] == ["verdict.json"]


def test_a_refused_run_leaves_the_json_file_as_it_was(tmp_path):
    report = tmp_path / "verdict.json"
    report.write_text("the report of an earlier run\n")
    result = run_checker(["-u", "Visitor", "-j", str(report)])
    assert result.returncode == 2
    assert report.read_text() == "the report of an earlier run\n"
    assert [p.name for p in tmp_path.iterdir()] == ["verdict.json"]


def test_json_file_that_cannot_be_written_is_refused_before_the_run(tmp_path):
    path = tmp_path / "missing" / "verdict.json"
    result = run_checker(["-j", str(path)])
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == f"ERROR: cannot write the JSON report to {path}: No such file or directory\n"


# ------------------------------------------------------------ -d sender ---

class OtherAddressServer(DhcpPeer):
    """Offers 192.0.2.100 to every DISCOVER, from a socket of its own on
    127.0.0.2; answers nothing else."""

    def __init__(self, port):
        self.other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.other.bind(("127.0.0.2", 0))
        self.sent = []
        super().__init__(port, self.offer)

    def offer(self, data):
        request = BOOTP(data)
        if dict(o for o in request[DHCP].options if isinstance(o, tuple))["message-type"] != 1:
            return None
        return bytes(BOOTP(op=2, htype=1, hlen=6, xid=request.xid, yiaddr="192.0.2.100", chaddr=request.chaddr)
                     / DHCP(options=[("message-type", 2), ("server_id", "192.0.2.1"), ("lease_time", 3600), "end"]))

    def send_replies(self, reply, sender):
        if reply is not None:
            self.sent.append(reply)
            self.other.sendto(reply, sender)

    def close(self):
        super().close()
        self.other.close()


def test_d_names_the_real_sender_of_each_datagram():
    server = OtherAddressServer(PORT)
    try:
        result = run_checker(["-d"], login=LOGIN)
    finally:
        server.close()
    received = re.findall(r"^Received (\d+) bytes from (\S+) port (\d+) \((.*)\):$", result.stderr, re.M)
    assert received, result.stderr
    assert {(int(n), address, label) for n, address, _, label in received} >= {(len(server.sent[0]), "127.0.0.2",
                                                                                   "offer")}
    assert all(address == "127.0.0.2" for _, address, _, _ in received)
    # The port of the other socket, not the server's.
    assert len({p for _, _, p, _ in received}) == 1 and int(received[0][2]) != PORT


# ------------------------------------------------------------ the contract

README = pathlib.Path(SOURCE_DIR) / "README.md"


def readme_rule_list():
    """The indented block under "$ build/dhcp_checker/dhcp-check -l" in the
    README section "Writing your own DHCP server for client"."""
    text = README.read_text()
    start = text.index("\n## Writing your own DHCP server for client\n")
    section = text[start:text.index("\n## ", start + 1)]
    lines = section.split("\n")
    at = lines.index("    $ build/dhcp_checker/dhcp-check -l")
    block = []
    for line in lines[at + 1:]:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return block


def test_readme_lists_every_rule_the_checker_grades_with_its_level():
    result = run_checker(["-l"], login=None)
    assert result.returncode == 0 and result.stderr == ""
    table = result.stdout.splitlines()
    assert len(table) == RULE_COUNT
    assert all(re.fullmatch(r"(MUST  |SHOULD)  [^:]+: .+", line) for line in table)
    assert readme_rule_list() == table


def test_readme_defines_the_names_its_rule_list_uses():
    """A, B, C1 to C5 and S: the prose before the list says what each is."""
    text = README.read_text()
    start = text.index("\n### Every rule dhcp-check grades\n")
    prose = text[start:text.index("    $ build/dhcp_checker/dhcp-check -l", start)]
    used = set(re.findall(r"\b(A|B|S|C[1-5])\b", "\n".join(readme_rule_list())))
    assert used >= {"A", "B", "C1", "C2"}
    assert "C1 to\nC5 are the five clients" in prose or "C1 to C5 are the five clients" in prose
    for name in sorted(used | {"S"}):
        if not name.startswith("C"):
            assert re.search(rf"\b{name} is\s", prose), name


def test_l_with_r_lists_the_rfc_rules_only():
    course = run_checker(["-l"], login=None).stdout.splitlines()
    rfc = run_checker(["-r", "-l"], login=None).stdout.splitlines()
    assert len(rfc) == RFC_RULE_COUNT
    assert rfc == [line for line in course if ": client: " not in line]
