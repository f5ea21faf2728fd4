"""dhcp-check end to end against dhcp-responder, in each of its fault modes,
plain and through `prove`, on 127.0.0.1 at the port of a login of this
file's own."""
import re

import pytest

from conftest import take_login
from dhcp_check_support import (ACKS, CLIENT_CHECK, OFFERS, REPLIES, RULE_COUNT, assert_grades, each, prove,
                                read_verdicts, responder_starter, run_checker)

LOGIN, PORT = take_login()


@pytest.fixture
def responder(start_responder):
    """dhcp-responder with `args` on this file's login, once listening."""
    return responder_starter(start_responder, LOGIN)


def test_responder_passes_every_rule(responder):
    login, program = responder(["-n", "12"])
    result = run_checker(login)
    verdicts = assert_grades(result, set())
    assert {v[0] for v in verdicts} == {"PASS"}
    assert result.stdout.endswith(f"{RULE_COUNT} course rules: {RULE_COUNT} passed, 0 failed, 0 warned, "
                                  "0 not judged\n")
    assert result.stderr == ""
    # The battery: twelve datagrams, each one answered or not as RFC 2131 says.
    status, narration = program.finish()
    assert status == 0
    assert len(re.findall(r"^Received \d+ bytes from ", narration, re.M)) == 12


MODE_VERDICTS = {
    # RFC 2132 allows Pad anywhere and a Subnet Mask option; client does not.
    "pad": each(REPLIES, CLIENT_CHECK),
    # Passes once dhcp-responder adds option 1 to OFFERs and ACKs only; it
    # still adds it to its NAK, which fails "no option but 53, 54, 56, 60
    # and 61" until then.
    "subnet-mask": each(OFFERS + ACKS, CLIENT_CHECK),
    "relay": each(REPLIES, "giaddr is the request's") | each(REPLIES, CLIENT_CHECK),
    "no-sid": each(OFFERS, "option 54 is present and not 0.0.0.0") | {("nak", "option 54 is present")}
    | each(ACKS, "option 54 is the offer's server identifier") | each(REPLIES, CLIENT_CHECK),
    # Every reply is a NAK with a lease, yiaddr 0.0.0.0.
    "nak-lease": each(OFFERS, "option 53 is DHCPOFFER") | each(OFFERS, "yiaddr is not 0.0.0.0")
    | each(ACKS, "option 53 is DHCPACK") | {("nak", "option 51 is absent")} | each(REPLIES, CLIENT_CHECK),
    "bad-cookie": each(OFFERS, "is a well-formed DHCP message") | each(OFFERS, CLIENT_CHECK),
    "short": each(OFFERS, "is a well-formed DHCP message") | each(OFFERS, CLIENT_CHECK),
}


@pytest.mark.parametrize("mode", sorted(MODE_VERDICTS))
def test_responder_fault_modes_get_the_verdicts_of_the_rfc(responder, mode):
    login, _ = responder(["-f", mode])
    assert_grades(run_checker(login), MODE_VERDICTS[mode])


def test_malformed_reply_says_why(responder):
    login, _ = responder(["-f", "short"])
    verdicts = read_verdicts(run_checker(login).stdout)
    assert ("FAIL", "offer", "is a well-formed DHCP message", "shorter than 240 bytes: got 238") in verdicts
    # The rest of the exchange is not judged, and what needs its offer is not sent.
    assert ("SKIP", "offer", "xid is the DISCOVER's", "the reply is malformed") in verdicts
    assert ("SKIP", "ack", "is a well-formed DHCP message", "not sent: the offer was malformed") in verdicts


def test_prove_passes_a_good_server_and_counts_its_rules(responder, tmp_path):
    login, _ = responder()
    result = prove(tmp_path, login)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "All tests successful." in result.stdout
    assert re.search(rf"Files=1, Tests={RULE_COUNT},", result.stdout)


def test_prove_fails_a_faulty_server_with_its_failed_rules(responder, tmp_path):
    login, _ = responder(["-f", "relay"])
    result = prove(tmp_path, login)
    assert result.returncode != 0
    assert f"Failed 16/{RULE_COUNT} subtests" in result.stdout, result.stdout
    assert "Parse errors" not in result.stdout
