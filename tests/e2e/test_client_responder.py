"""The shipped client against the shipped dhcp-responder: the sample scripts
of data/ and every faulty reply that the responder can send.

What client must print is made here, not taken from either program: the
messages sent from scapy's reading of the script line (conftest's
scapy_client_message), the replies from scapy's BOOTP/DHCP layers as the
responder's documented behaviour gives them (server identifier 192.0.2.1,
addresses from 192.0.2.100 up, lease 3600 seconds), every byte count checked
before use. Each test starts a fresh responder, so the pool starts empty.

Logins of this file: five of its own."""
import itertools
import re
import socket

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import (CLIENT_NO_REPLY, DATA_DIR, client_exchange_text, client_hex_rows, run_client,
                      scapy_client_message, take_logins)

LOGINS = dict(take_logins(5))
_login_pool = itertools.cycle(LOGINS)

SERVER_ID = "192.0.2.1"
LEASE = 3600
MAC = "0a1b2c3d4e5f"
OFFER, ACK, NAK = 2, 5, 6


def next_login():
    return next(_login_pool)


def reply(mtype, xid, yiaddr, chaddr=MAC, htype=1, lease=True, server=True, extra=(), after_type=()):
    """A reply as the responder builds it: op 2, the request's htype, hlen,
    xid and chaddr, then options 53, 54 and 51 (none in a NAK) and End, no
    Pad, no padding. `after_type` goes right after option 53, `extra` after
    the lease; `server` False leaves option 54 out."""
    address = bytes.fromhex(chaddr)
    options = [("message-type", mtype), *after_type]
    if server:
        options.append(("server_id", SERVER_ID))
    if lease:
        options.append(("lease_time", LEASE))
    options += [*extra, "end"]
    data = bytes(BOOTP(op=2, htype=htype, hlen=len(address), xid=xid, chaddr=address, yiaddr=yiaddr)
                 / DHCP(options=options))
    # scapy writes exactly what was asked: 240 bytes, 3 for option 53, 6 for
    # each of 54 and 51, 1 for End, and the extras.
    extra_bytes = sum(1 if o == "pad" else 2 + 4 for o in (*after_type, *extra))
    assert len(data) == 240 + 3 + 6 * server + 6 * lease + extra_bytes + 1
    return data


def offer(xid, yiaddr="192.0.2.100", **fields):
    return reply(OFFER, xid, yiaddr, **fields)


def sample_script(name):
    path = DATA_DIR / name
    assert path.is_file(), f"the sample script {path} is missing"
    return path


def probe_discover():
    return scapy_client_message(1, 9999, chaddr="0a0a0a0a0a0a")


def received_lines(narration):
    """The responder's "Received" lines: (bytes, sender port, description)."""
    return [(int(m.group(1)), int(m.group(2)), m.group(3))
            for m in re.finditer(r"^Received (\d+) bytes from 127\.0\.0\.1:(\d+): (.*)$", narration, re.M)]


# ------------------------------------------------------ the sample scripts ---

FULL_EXCHANGE_SENT = [scapy_client_message(1, 42),
                      scapy_client_message(3, 42, sid=SERVER_ID, reqid="192.0.2.100"),
                      scapy_client_message(7, 43, sid=SERVER_ID, reqid="192.0.2.100")]

HARDWARE = [(1, 101, "0a1b2c3d4e5f"), (6, 102, "a0b1c2d3e4f5"), (7, 103, "7f"), (15, 104, "0102"),
            (18, 105, "0a0b0c")]

# Each sample script: the messages it sends and the reply each one gets
# (None: a release, which waits for none).
SAMPLES = {
    "eth-disc": [(scapy_client_message(1, 42), offer(42))],
    "full-exchange": list(zip(FULL_EXCHANGE_SENT, [offer(42), reply(ACK, 42, "192.0.2.100"), None])),
    "hardware-types": [(scapy_client_message(1, xid, chaddr=chaddr, htype=htype),
                        offer(xid, f"192.0.2.{100 + k}", chaddr=chaddr, htype=htype))
                       for k, (htype, xid, chaddr) in enumerate(HARDWARE)],
    # 192.0.2.250 was never offered, and lies outside the pool.
    "refused-request": [(scapy_client_message(3, 77, sid=SERVER_ID, reqid="192.0.2.250"),
                         reply(NAK, 77, "0.0.0.0", lease=False))],
}


def test_sample_scripts_hold_the_lines_that_the_tests_expect():
    # The sent messages above are made from these lines: a changed sample
    # must be seen here first, not as a puzzling output difference.
    assert sample_script("eth-disc").read_text() == "1 1 42:0a1b2c3d4e5f\n"
    assert sample_script("full-exchange").read_text() == ("1 1 42:0a1b2c3d4e5f\n"
                                                          "3 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.100\n"
                                                          "7 1 43:0a1b2c3d4e5f 192.0.2.1 192.0.2.100\n")
    assert sample_script("hardware-types").read_text() == "".join(
        f"1 {htype} {xid}:{chaddr}\n" for htype, xid, chaddr in HARDWARE)
    assert sample_script("refused-request").read_text() == "3 1 77:0a1b2c3d4e5f 192.0.2.1 192.0.2.250\n"


@pytest.mark.parametrize("name", list(SAMPLES))
def test_sample_script_against_the_responder_prints_every_message_and_reply(start_responder, name):
    exchanges = SAMPLES[name]
    login = next_login()
    responder = start_responder(login, ["-n", str(len(exchanges)), "-s", "20"])
    assert responder.wait_listening() == LOGINS[login]

    result = run_client([str(sample_script(name))], login)

    assert result.returncode == 0, result.stderr
    assert result.stdout == "".join(client_exchange_text(sent, answer) for sent, answer in exchanges)
    assert result.stderr == f"Setting up UDP on port {LOGINS[login]}\n"
    status, narration = responder.finish()
    assert status == 0
    assert [(size, description.split()[0]) for size, _, description in received_lines(narration)] == [
        (len(sent), {1: "DHCPDISCOVER", 3: "DHCPREQUEST", 7: "DHCPRELEASE"}[BOOTP(sent)[DHCP].options[0][1]])
        for sent, _ in exchanges]
    assert narration.endswith(f"Stopping after {len(exchanges)} datagram{'s' * (len(exchanges) > 1)}\n")


def test_full_exchange_with_hex_dumps_shows_each_message_as_hex_first(start_responder):
    exchanges = SAMPLES["full-exchange"]
    login = next_login()
    responder = start_responder(login, ["-n", "3", "-s", "20"])
    responder.wait_listening()

    result = run_client(["-d", str(sample_script("full-exchange"))], login)

    assert result.returncode == 0
    assert result.stdout == "".join(client_exchange_text(sent, answer) for sent, answer in exchanges)
    # Every message sent and every valid reply as hex rows, in the order of
    # the exchange (the release has no reply).
    rows = [client_hex_rows(data) for exchange in exchanges for data in exchange if data is not None]
    assert result.stderr == f"Setting up UDP on port {LOGINS[login]}\n" + "".join(rows)
    assert responder.finish()[0] == 0


# ------------------------------------------------------ the faulty replies ---

GOOD_OFFER = offer(42)
FAULTS = {
    "pad": (offer(42, after_type=["pad"]), "ERROR: Invalid option structure\n"),
    "subnet-mask": (offer(42, extra=[("subnet_mask", "255.255.255.0")]), "ERROR: Invalid option structure\n"),
    "relay": (bytes(BOOTP(GOOD_OFFER, giaddr="192.0.2.254")),
              "ERROR: giaddr was 192.0.2.254 expected 0.0.0.0\n"),
    "nak-lease": (reply(NAK, 42, "0.0.0.0"), "ERROR: Must have a zero lease for NAK\n"),
    "no-sid": (offer(42, server=False), "ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER\n"),
    # The cookie's middle bytes swapped, 63 53 82 63.
    "bad-cookie": (GOOD_OFFER[:236] + bytes.fromhex("63538263") + GOOD_OFFER[240:],
                   "ERROR: Magic cookie was 63538263; expected 63825363\nERROR: Invalid option structure\n"),
    # Cut inside the cookie: the two bytes that did not come read as zero.
    "short": (GOOD_OFFER[:238],
              "ERROR: Magic cookie was 63820000; expected 63825363\nERROR: Invalid option structure\n"),
}


def test_relay_reply_differs_from_the_good_one_in_giaddr_alone():
    faulty = FAULTS["relay"][0]
    assert len(faulty) == len(GOOD_OFFER) == 256
    assert faulty[24:28] == bytes([192, 0, 2, 254])
    assert faulty[:24] + faulty[28:] == GOOD_OFFER[:24] + GOOD_OFFER[28:]


@pytest.mark.parametrize("kind", list(FAULTS))
def test_faulty_reply_is_refused_with_its_message_and_raw_bytes_and_ends_the_exchange(start_responder, kind):
    # `message`: the check's lines as printed, each with its newline.
    faulty, message = FAULTS[kind]
    login = next_login()
    # Two datagrams: the client's DHCPDISCOVER, then the test's probe below.
    responder = start_responder(login, ["-n", "2", "-s", "20", "-f", kind])
    responder.wait_listening()

    result = run_client([str(sample_script("full-exchange"))], login)

    assert result.returncode == 0
    # The discover gets the faulty reply, the request then fails its receive
    # at once on the closed socket, and the release still shows its banner.
    first, request, release = FULL_EXCHANGE_SENT
    expected = (client_exchange_text(first, faulty, refusal=message) + client_exchange_text(request)
                + client_exchange_text(release))
    assert result.stdout == expected
    assert result.stdout.count(CLIENT_NO_REPLY) == 1
    # The raw bytes of the refused reply, the one hex dump without -d.
    assert result.stderr == f"Setting up UDP on port {LOGINS[login]}\n" + client_hex_rows(faulty)

    # Nothing more came from the client once its socket was closed: the next
    # datagram the responder takes is the probe.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        probe.sendto(probe_discover(), ("127.0.0.1", LOGINS[login]))
        status, narration = responder.finish()
        probe_port = probe.getsockname()[1]
    assert status == 0
    received = received_lines(narration)
    assert [size for size, _, _ in received] == [244, 244]
    assert received[0][1] != probe_port and received[1][1] == probe_port, narration
