"""dhcp-check's output forms end to end: TAP under its plan, read by
`prove`, and the NOTE lines of datagrams set aside, plain, as TAP
comments and in the JSON report."""
import json
import re
import subprocess

import pytest

from conftest import FAKE_GETLOGIN, HeldTerminal, take_login
from dhcp_check_support import (ACK, CHECKER, COUNT, COPY_NOTE, FAST_WAITS, HEADING, LATE_NOTE, RULE_COUNT,
                                TAP_LINE, prove, run_checker, scapy_servers)

LOGIN, PORT = take_login()


@pytest.fixture
def scapy_server():
    yield from scapy_servers(LOGIN, PORT)


# Plain and as TAP comments. The copies are queued before the checker,
# which prints each exchange's lines before it sends again, can send again.
@pytest.mark.parametrize("form,prefix", [([], ""), (["-t"], "# ")], ids=["plain", "tap"])
def test_late_datagrams_are_set_aside_before_each_send(scapy_server, form, prefix):
    terminal = HeldTerminal()
    login, _ = scapy_server("twice", hold=terminal)
    status, out, _ = terminal.run([CHECKER, *FAST_WAITS, *form], login)
    assert status == 0, out
    notes = [line for line in out.splitlines() if "NOTE" in line]
    # Every reply comes twice; the copy of the last is taken in the wait at
    # the end of the run.
    assert len(notes) == 8
    for line in notes:
        assert line.startswith(prefix) and COPY_NOTE.fullmatch(line[len(prefix):]), line


def test_brief_keeps_the_notes(scapy_server):
    # Each ACK 0.6 s after its REQUEST, past the wait of 0.3 s: the first
    # line, the two failures and the two notes of the late ACKs, the count.
    # The silences are watched together for 1 s at the end, so that the
    # second late ACK comes before the run ends however busy the machine.
    login, _ = scapy_server(late={ACK: 0.6})
    lines = run_checker(login, ["-q", "-w", "0.3", "-s", "1"], waits=[]).stdout.splitlines()
    assert HEADING.fullmatch(lines[0]) and COUNT.fullmatch(lines[-1]), lines
    assert sorted(line[:4] for line in lines[1:-1]) == ["FAIL", "FAIL", "NOTE", "NOTE"], lines
    assert all(LATE_NOTE.fullmatch(line) for line in lines if line.startswith("NOTE")), lines


def test_json_keeps_the_note_lines_and_a_score_that_the_status_follows(scapy_server, tmp_path):
    terminal = HeldTerminal()
    login, _ = scapy_server("twice", hold=terminal)
    report = tmp_path / "verdict.json"
    status, out, _ = terminal.run([CHECKER, *FAST_WAITS, "-j", str(report)], login)
    document = json.loads(report.read_text(encoding="utf-8"))
    lines = out.splitlines()[1:-1]
    # Each NOTE line in the order printed, with the count of verdict lines
    # before it.
    shown, verdicts = [], 0
    for line in lines:
        if line.startswith("NOTE  "):
            shown.append({"after": verdicts, "text": line[len("NOTE  "):]})
        else:
            verdicts += 1
    assert shown and document["notes"] == shown
    # The score: the judged MUST rules, and how many passed.
    judged = [v for v in document["verdicts"] if v["verdict"] != "SKIP" and v["level"] == "MUST"]
    score = document["run"]["score"]
    assert score == {"passed": sum(v["verdict"] == "PASS" for v in judged), "judged": len(judged)}
    assert (score["passed"] == score["judged"]) == (status == 0 == document["run"]["status"])


def test_tap_prints_every_rule_numbered_under_its_plan(scapy_server):
    login, _ = scapy_server("reboot-ack")
    result = run_checker(login, ["-t"])
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    assert lines[0] == "TAP version 13" and HEADING.fullmatch(lines[1][2:]) and lines[1].startswith("# ")
    assert lines[2] == f"1..{RULE_COUNT}"
    assert COUNT.fullmatch(lines[-1][2:]) and lines[-1].startswith("# ")
    numbers = []
    for previous, line in zip(lines, lines[1:]):
        matched = TAP_LINE.fullmatch(line)
        if matched:
            numbers.append(int(matched.group(2)))
        elif previous.startswith("not ok") and "# TODO" not in previous:
            assert line.startswith("# "), "the detail of a failed rule follows it"
    assert numbers == list(range(1, RULE_COUNT + 1))
    assert "not ok 97 - nak: does not give C1 the address C2 holds (RFC 2131 1.6)\n" \
           "# got DHCPACK of 192.0.2.101, expected no DHCPACK of 192.0.2.101\n" in result.stdout
    assert "not ok 98 - nak: answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD) # TODO SHOULD: got DHCPACK of " \
           "192.0.2.101, expected DHCPNAK\n" in result.stdout
    assert re.search(r"^ok \d+ - nak: op is BOOTREPLY \(RFC 2131 4\.3\.1, table 3\) # SKIP no DHCPNAK came$",
                     result.stdout, re.M)


def test_prove_passes_a_server_that_only_warns(scapy_server, tmp_path):
    login, _ = scapy_server("reboot-silent")
    result = prove(tmp_path, login)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "All tests successful." in result.stdout


def test_prove_reports_a_run_without_a_port_as_skipped_and_failed(tmp_path):
    wrapper = tmp_path / "dhcp-check.t"
    wrapper.write_text(f"#!/bin/sh\nexec env -u LOGNAME -u FAKE_LOGIN LD_PRELOAD={FAKE_GETLOGIN} {CHECKER} -t\n")
    wrapper.chmod(0o755)
    result = subprocess.run(["prove", "--exec", "", str(wrapper)], capture_output=True, text=True, timeout=60)
    assert result.returncode != 0
    assert re.search(r"skipped: .*so no port can be chosen", result.stdout), result.stdout
    assert "Non-zero exit status: 1" in result.stdout
