"""dhcp-check's default waits end to end: a server that checks each address
before it answers, and so answers every message 1.5 s late, passes every
rule with the default wait for a reply (4 s), and no datagram is set aside.
The one file of the checker's that runs with the default waits."""
import pytest

from conftest import take_login
from dhcp_check_support import RULE_COUNT, assert_grades, notes_of, run_checker, scapy_servers

LOGIN, PORT = take_login()


@pytest.fixture
def scapy_server():
    yield from scapy_servers(LOGIN, PORT)


def test_replies_1_5_s_late_pass_with_the_default_waits(scapy_server):
    login, server = scapy_server(delay=1.5)
    result = run_checker(login, waits=[])
    assert_grades(result, set())
    assert result.stdout.splitlines()[0].endswith(", replies within 4 s, silence 1 s, course rules")
    assert result.stdout.endswith(f"{RULE_COUNT} course rules: {RULE_COUNT} passed, 0 failed, 0 warned, "
                                  "0 not judged\n")
    assert notes_of(result.stdout) == []
    assert len(server.sent) == 8
