"""dhcp-check's default waits end to end: a server that checks each address
before it answers, and so answers every message 1.5 s late, passes every
rule of the RFC with the default wait for a reply (4 s), and no datagram is
set aside; but client gives up after its one second, and so the course's
rule of client's wait fails on every reply. The one file of the checker's
that runs with the default waits."""
import re

import pytest

from conftest import take_login
from dhcp_check_support import CLIENT_WAIT, REPLIES, RULE_COUNT, assert_grades, each, notes_of, run_checker, \
    scapy_servers

LOGIN, PORT = take_login()


@pytest.fixture
def scapy_server():
    yield from scapy_servers(LOGIN, PORT)


def test_replies_1_5_s_late_pass_the_rfc_with_the_default_waits_not_client(scapy_server):
    login, server = scapy_server(delay=1.5)
    result = run_checker(login, waits=[])
    verdicts = assert_grades(result, each(REPLIES, CLIENT_WAIT))
    assert result.stdout.splitlines()[0].endswith(", replies within 4 s, silence 1 s, course rules")
    assert result.stdout.endswith(f"{RULE_COUNT} course rules: {RULE_COUNT - 8} passed, 8 failed, 0 warned, "
                                  "0 not judged\n")
    for _, _, rule, detail in verdicts:
        if rule == CLIENT_WAIT:
            assert re.fullmatch(r"got 1\.5\d s, expected at most 1 s", detail), detail
    assert notes_of(result.stdout) == []
    assert len(server.sent) == 8
