"""dhcp-responder end to end: the shipped program on 127.0.0.1 at the port of
a login name (given through the getlogin preload), with scapy as the client.
scapy builds every message sent to it as bytes(BOOTP(...)/DHCP(...)) over a
plain UDP socket, and scapy's BOOTP and DHCP layers decode every reply.

Each responder is waited for through its "Listening" line and killed at the
end of its test whatever happened. The tests serve on the ports of five logins of
this file's own only."""
import itertools
import re
import socket
import subprocess
import time

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import RESPONDER, quorin_env, take_logins

LOGINS = [name for name, _ in take_logins(5)]
_login_pool = itertools.cycle(LOGINS)

SERVER_ID = "192.0.2.1"
FIRST = "192.0.2.100"
SECOND = "192.0.2.101"
MAC = bytes.fromhex("0a1b2c3d4e5f")
OTHER_MAC = bytes.fromhex("0a1b2c3d4e60")
COOKIE = bytes.fromhex("63825363")
REPLY_WAIT = 1.0
# How long a test waits to be sure that no reply comes.
SILENCE = 0.5

DISCOVER, OFFER, REQUEST, DECLINE, ACK, NAK, RELEASE, INFORM = range(1, 9)


def next_login():
    return next(_login_pool)


def message(mtype, mac=MAC, xid=42, server=None, requested=None, ciaddr="0.0.0.0", htype=1, giaddr="0.0.0.0"):
    """A client message as bytes: BOOTREQUEST, the options in the order
    given, End, and nothing after it."""
    options = [("message-type", mtype)]
    if server is not None:
        options.append(("server_id", server))
    if requested is not None:
        options.append(("requested_addr", requested))
    options.append("end")
    data = bytes(BOOTP(op=1, htype=htype, hlen=len(mac), xid=xid, ciaddr=ciaddr, giaddr=giaddr, chaddr=mac)
                 / DHCP(options=options))
    # scapy writes exactly the options asked for: 240 bytes, 3 for option 53,
    # 6 for each address, 1 for End.
    assert len(data) == 240 + 3 + 6 * (len(options) - 2) + 1
    return data


class Peer:
    """The scapy client: one UDP socket that sends to the responder and takes
    its replies."""

    def __init__(self, port):
        self.port = port
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))

    def send(self, data):
        self.sock.sendto(data, ("127.0.0.1", self.port))

    def receive(self, wait=REPLY_WAIT):
        """The next reply's bytes, or None when none comes within `wait`."""
        self.sock.settimeout(wait)
        try:
            data, sender = self.sock.recvfrom(2048)
        except socket.timeout:
            return None
        assert sender == ("127.0.0.1", self.port), sender
        return data

    def exchange(self, data):
        self.send(data)
        return self.receive()

    def close(self):
        self.sock.close()


@pytest.fixture
def serve(start_responder):
    """Starts a responder with `args` and gives it with a scapy peer."""
    peers = []

    def start(args=(), login=None):
        responder = start_responder(login or next_login(), args)
        port = responder.wait_listening()
        peer = Peer(port)
        peers.append(peer)
        return responder, peer

    yield start
    for peer in peers:
        peer.close()


def options_of(reply):
    """The DHCP options of a reply as scapy reads them, as a dict, and the
    list of their names in order."""
    packet = BOOTP(reply)
    assert packet.haslayer(DHCP), reply.hex()
    listed = packet[DHCP].options
    names = [item[0] if isinstance(item, tuple) else item for item in listed]
    values = {item[0]: item[1] for item in listed if isinstance(item, tuple)}
    return names, values


def check_good_reply(reply, mtype, yiaddr, mac=MAC, xid=42, giaddr="0.0.0.0"):
    """The fixed part and the options that a strict client accepts, with
    giaddr the request's (RFC 2131 table 3)."""
    packet = BOOTP(reply)
    assert packet.op == 2
    assert packet.htype == 1 and packet.hlen == len(mac)
    assert packet.xid == xid
    assert packet.chaddr == mac + bytes(16 - len(mac))
    assert packet.ciaddr == "0.0.0.0" and packet.siaddr == "0.0.0.0" and packet.giaddr == giaddr
    assert packet.yiaddr == yiaddr
    assert reply[236:240] == COOKIE
    names, values = options_of(reply)
    if mtype == NAK:
        assert names == ["message-type", "server_id", "end"]
        assert len(reply) == 250
    else:
        assert names == ["message-type", "server_id", "lease_time", "end"]
        assert values["lease_time"] == 3600
        assert len(reply) == 256
    assert values["message-type"] == mtype
    assert values["server_id"] == SERVER_ID
    # End is the last byte: no Pad and no padding.
    assert reply[-1] == 255 and 0 not in reply[240:243]


# ------------------------------------------------------------ exchanges ---

def test_discover_request_release_hands_out_and_takes_back_an_address(serve):
    responder, peer = serve()
    offer = peer.exchange(message(DISCOVER))
    assert offer is not None, responder.stderr
    check_good_reply(offer, OFFER, FIRST)

    ack = peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST))
    assert ack is not None, responder.stderr
    check_good_reply(ack, ACK, FIRST)

    peer.send(message(RELEASE, server=SERVER_ID, ciaddr=FIRST))
    assert peer.receive(SILENCE) is None

    # The released address is the next client's.
    offer = peer.exchange(message(DISCOVER, mac=OTHER_MAC, xid=7))
    check_good_reply(offer, OFFER, FIRST, mac=OTHER_MAC, xid=7)

    responder.reader.wait_for(r"is free again; no reply", 5, "the release was not narrated")
    text = responder.stderr
    assert re.search(r"^Received 244 bytes from 127\.0\.0\.1:\d+: DHCPDISCOVER xid 0x0000002a htype 1 "
                     r"chaddr 0a:1b:2c:3d:4e:5f$", text, re.M), text
    assert "requested 192.0.2.100 server 192.0.2.1" in text
    assert re.search(r"^Sending DHCPOFFER of 256 bytes to 127\.0\.0\.1:\d+$", text, re.M), text
    assert re.search(r"^Sending DHCPACK of 256 bytes to", text, re.M), text


def test_each_client_gets_its_own_address_and_keeps_it(serve):
    responder, peer = serve()
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    check_good_reply(peer.exchange(message(DISCOVER, mac=OTHER_MAC)), OFFER, SECOND, mac=OTHER_MAC)
    check_good_reply(peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST)), ACK, FIRST)
    # A bound client asking again is offered its own address.
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)


@pytest.mark.parametrize("requested", [SECOND, "10.0.0.1", "0.0.0.0"], ids=["other-pool-address", "outside", "zero"])
def test_request_for_another_address_gets_a_nak(serve, requested):
    responder, peer = serve()
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    nak = peer.exchange(message(REQUEST, server=SERVER_ID, requested=requested))
    assert nak is not None, responder.stderr
    check_good_reply(nak, NAK, "0.0.0.0")
    responder.reader.wait_for(r"^Sending DHCPNAK of 250 bytes", 5, "the NAK was not narrated")


def test_request_without_an_offer_gets_a_nak(serve):
    responder, peer = serve()
    check_good_reply(peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST)), NAK, "0.0.0.0")


def test_request_naming_another_server_gets_no_reply(serve):
    responder, peer = serve()
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    peer.send(message(REQUEST, server="192.0.2.2", requested=FIRST))
    assert peer.receive(SILENCE) is None
    responder.reader.wait_for(r"the client chose server 192\.0\.2\.2 \(RFC 2131 section 4\.3\.2\); no reply", 5,
                              "the silence was not narrated")
    # The offer was withdrawn: the next client gets that address.
    check_good_reply(peer.exchange(message(DISCOVER, mac=OTHER_MAC)), OFFER, FIRST, mac=OTHER_MAC)


def test_init_reboot_request_is_acked_for_the_bound_address_only(serve):
    responder, peer = serve()
    peer.exchange(message(DISCOVER))
    peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST))
    check_good_reply(peer.exchange(message(REQUEST, requested=FIRST)), ACK, FIRST)
    check_good_reply(peer.exchange(message(REQUEST, requested=SECOND)), NAK, "0.0.0.0")
    # A client the responder has never seen: silence.
    peer.send(message(REQUEST, mac=OTHER_MAC, requested=SECOND))
    assert peer.receive(SILENCE) is None


# RENEWING and REBINDING (RFC 2131 section 4.3.2): the client's address in
# ciaddr, no option 54, and option 50 left out or 0.0.0.0.
@pytest.mark.parametrize("requested", [None, "0.0.0.0"], ids=["no-option-50", "option-50-zero"])
def test_renewing_request_is_answered_for_the_address_in_ciaddr(serve, requested):
    responder, peer = serve()
    peer.exchange(message(DISCOVER))
    peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST))
    check_good_reply(peer.exchange(message(REQUEST, requested=requested, ciaddr=FIRST)), ACK, FIRST)
    check_good_reply(peer.exchange(message(REQUEST, requested=requested, ciaddr=SECOND)), NAK, "0.0.0.0")
    responder.reader.wait_for(r"^  refusing: 192\.0\.2\.101 is not the address bound to this client: "
                              r"192\.0\.2\.100$", 5, "the NAK was not narrated")
    # A client without a binding here may hold one from another server.
    peer.send(message(REQUEST, mac=OTHER_MAC, requested=requested, ciaddr=SECOND))
    assert peer.receive(SILENCE) is None


def test_decline_of_another_address_changes_nothing(serve):
    responder, peer = serve()
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    peer.send(message(DECLINE, server=SERVER_ID, requested=SECOND))
    assert peer.receive(SILENCE) is None
    responder.reader.wait_for(r"^  192\.0\.2\.101 is not offered or bound to this client; nothing changes; "
                              r"no reply$", 5, "the decline was not narrated")
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    check_good_reply(peer.exchange(message(DISCOVER, mac=OTHER_MAC)), OFFER, SECOND, mac=OTHER_MAC)


def test_declined_address_is_not_offered_again(serve):
    responder, peer = serve()
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    peer.send(message(DECLINE, requested=FIRST))
    assert peer.receive(SILENCE) is None
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, SECOND)
    check_good_reply(peer.exchange(message(DISCOVER, mac=OTHER_MAC)), OFFER, "192.0.2.102", mac=OTHER_MAC)
    responder.reader.wait_for(r"^  192\.0\.2\.100 is declined and will not be offered again; no reply$", 5,
                              "the decline was not narrated")


def test_replies_copy_the_requests_giaddr(serve):
    relay = "198.51.100.7"
    responder, peer = serve()
    check_good_reply(peer.exchange(message(DISCOVER, giaddr=relay)), OFFER, FIRST, giaddr=relay)
    check_good_reply(peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST, giaddr=relay)), ACK, FIRST,
                     giaddr=relay)
    check_good_reply(peer.exchange(message(REQUEST, server=SERVER_ID, requested=SECOND, giaddr=relay)), NAK,
                     "0.0.0.0", giaddr=relay)
    # The relay fault names its own relay agent whatever the request says.
    responder, peer = serve(["-f", "relay"])
    assert BOOTP(peer.exchange(message(DISCOVER, giaddr=relay))).giaddr == "192.0.2.254"


@pytest.mark.parametrize("mtype,said", [(OFFER, "a server's message type"), (ACK, "a server's message type"),
                                        (NAK, "a server's message type"), (INFORM, "DHCPINFORM is not served")],
                         ids=["offer", "ack", "nak", "inform"])
def test_server_types_and_inform_are_narrated_and_not_answered(serve, mtype, said):
    responder, peer = serve()
    peer.send(message(mtype))
    assert peer.receive(SILENCE) is None
    responder.reader.wait_for(re.escape(said), 5, "the message was not narrated")
    # Still serving.
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)


@pytest.mark.parametrize("htype,mac", [(7, bytes([0x7f])), (15, bytes.fromhex("0102")),
                                       (18, bytes.fromhex("010203")), (6, MAC)],
                         ids=["arcnet", "frame-relay", "fibre-channel", "ieee802"])
def test_hardware_types_are_echoed_with_their_length(serve, htype, mac):
    responder, peer = serve()
    reply = peer.exchange(message(DISCOVER, mac=mac, htype=htype))
    assert reply is not None, responder.stderr
    packet = BOOTP(reply)
    assert packet.htype == htype and packet.hlen == len(mac)
    assert packet.chaddr == mac + bytes(16 - len(mac))


def test_server_identifier_and_pool_come_from_the_command_line(serve):
    responder, peer = serve(["-i", "10.0.0.1", "-p", "10.0.0.50-10.0.0.51"])
    names, values = options_of(peer.exchange(message(DISCOVER)))
    assert values["server_id"] == "10.0.0.1"
    assert BOOTP(peer.exchange(message(DISCOVER, mac=OTHER_MAC))).yiaddr == "10.0.0.51"
    assert BOOTP(peer.exchange(message(DISCOVER))).yiaddr == "10.0.0.50"
    # The pool is used up.
    peer.send(message(DISCOVER, mac=bytes.fromhex("020000000003")))
    assert peer.receive(SILENCE) is None
    responder.reader.wait_for(r"no free address left in the pool; no reply", 5, "the empty pool was not narrated")


# ------------------------------------------------------------ malformed ---

def discover_with_options(option_bytes, op=1, cookie=COOKIE):
    """The fixed part that scapy writes, then the cookie and option bytes as
    given, unchecked."""
    return bytes(BOOTP(op=op, xid=42, chaddr=MAC))[:236] + cookie + option_bytes


def too_short(length):
    return f"too short: {length} bytes, fewer than the 240 of the fixed part and the magic cookie"


MALFORMED = {
    "empty": (b"", too_short(0)),
    "short": (message(DISCOVER)[:100], too_short(100)),
    "fixed-part-only": (message(DISCOVER)[:236], too_short(236)),
    "cookie-cut": (message(DISCOVER)[:239], too_short(239)),
    "reply-op": (discover_with_options(bytes([53, 1, 1, 255]), op=2), "op was 2; a client sends 1 (BOOTREQUEST)"),
    "bad-cookie": (discover_with_options(bytes([53, 1, 1, 255]), cookie=bytes.fromhex("63538263")),
                   "magic cookie was 63538263; expected 63825363"),
    "no-length-byte": (discover_with_options(bytes([53, 1, 1, 54])), "option 54 at offset 243 has no length byte"),
    "option-past-end": (discover_with_options(bytes([53, 1, 1, 50, 4, 192, 0])),
                        "option 50 at offset 243 has length 4 and runs past the end of the datagram"),
    "type-length-two": (discover_with_options(bytes([53, 2, 1, 1, 255])), "option 53 has length 2; it must be 1"),
    "no-message-type": (discover_with_options(bytes([50, 4, 192, 0, 2, 100, 255])),
                        "no DHCP message type option (53)"),
    "unknown-type": (discover_with_options(bytes([53, 1, 9, 255])), "DHCP message type 9 is not one of 1 to 8"),
    "too-long": (message(DISCOVER) + bytes(1400), None),
}


def refusal(data, reason, peer):
    """The refusal line of a datagram."""
    if reason is None:  # longer than the responder takes: nothing of it is read
        reason = "longer than the 1500 bytes this responder takes"
    return f"Refused {len(data)} bytes from 127.0.0.1:{peer.sock.getsockname()[1]}: {reason}"


@pytest.mark.parametrize("case", MALFORMED.keys())
def test_malformed_datagram_is_refused_in_one_line_and_serving_goes_on(serve, case):
    data, reason = MALFORMED[case]
    responder, peer = serve()
    peer.send(data)
    assert peer.receive(SILENCE) is None
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    responder.reader.wait_for(r"^Sending DHCPOFFER", 5, "the offer was not narrated")
    # The refusal is one line, and the next datagram's narration follows it.
    lines = responder.stderr.split("\n")
    assert lines[2] == refusal(data, reason, peer), responder.stderr
    assert lines[3].startswith("Received 244 bytes"), responder.stderr


def test_all_malformed_datagrams_in_a_row(serve):
    responder, peer = serve(["-n", str(len(MALFORMED) + 1)])
    for data, _ in MALFORMED.values():
        peer.send(data)
    check_good_reply(peer.exchange(message(DISCOVER)), OFFER, FIRST)
    status, text = responder.finish()
    assert status == 0
    refusals = [line for line in text.split("\n") if line.startswith("Refused ")]
    assert refusals == [refusal(data, reason, peer) for data, reason in MALFORMED.values()], text


# ------------------------------------------------------------ faults ------

def check_fault_pad(reply):
    names, _ = options_of(reply)
    assert "pad" in names


def check_fault_subnet_mask(reply):
    _, values = options_of(reply)
    assert values["subnet_mask"] == "255.255.255.0"


def check_fault_relay(reply):
    assert BOOTP(reply).giaddr == "192.0.2.254"
    check_good_reply(reply[:24] + bytes(4) + reply[28:], OFFER, FIRST)


def check_fault_nak_lease(reply):
    _, values = options_of(reply)
    assert values["message-type"] == NAK
    assert values["lease_time"] == 3600
    assert BOOTP(reply).yiaddr == "0.0.0.0"


def check_fault_no_sid(reply):
    names, _ = options_of(reply)
    assert "server_id" not in names
    assert names == ["message-type", "lease_time", "end"]


def check_fault_bad_cookie(reply):
    assert reply[236:240] == bytes.fromhex("63538263")
    assert len(reply) == 256


def check_fault_short(reply):
    assert len(reply) == 238
    assert reply[236:238] == COOKIE[:2]


FAULTS = {
    "pad": check_fault_pad,
    "subnet-mask": check_fault_subnet_mask,
    "relay": check_fault_relay,
    "nak-lease": check_fault_nak_lease,
    "no-sid": check_fault_no_sid,
    "bad-cookie": check_fault_bad_cookie,
    "short": check_fault_short,
}


@pytest.mark.parametrize("kind", FAULTS.keys())
def test_fault_option_sends_that_faulty_reply(serve, kind):
    responder, peer = serve(["-f", kind])
    reply = peer.exchange(message(DISCOVER))
    assert reply is not None, responder.stderr
    FAULTS[kind](reply)
    responder.reader.wait_for(rf"\(fault {re.escape(kind)}: ", 5, "the fault was not narrated")
    # The pool moved as for the good offer: the request is acknowledged,
    # faulty again.
    assert peer.exchange(message(REQUEST, server=SERVER_ID, requested=FIRST)) is not None


def test_subnet_mask_fault_leaves_the_nak_without_option_1(serve):
    responder, peer = serve(["-f", "subnet-mask"])
    for mtype, request in [(OFFER, message(DISCOVER)), (ACK, message(REQUEST, server=SERVER_ID, requested=FIRST))]:
        names, values = options_of(peer.exchange(request))
        assert values["message-type"] == mtype
        assert values["subnet_mask"] == "255.255.255.0"
    # RFC 2131 table 3: a NAK carries no option 1; this one goes out good.
    nak = peer.exchange(message(REQUEST, server=SERVER_ID, requested=SECOND))
    assert nak is not None, responder.stderr
    check_good_reply(nak, NAK, "0.0.0.0")
    responder.reader.wait_for(r"^Sending DHCPNAK of 250 bytes", 5, "the NAK was not narrated")
    nak_reason = [line for line in responder.stderr.split("\n") if line.startswith("  refusing: ")]
    assert nak_reason == ["  refusing: 192.0.2.101 is not the address bound to this client: 192.0.2.100"], \
        responder.stderr


# ------------------------------------------------------------ run ---------

def test_count_stops_the_run(serve):
    responder, peer = serve(["-n", "2"])
    peer.exchange(message(DISCOVER))
    peer.send(b"")
    status, text = responder.finish()
    assert status == 0
    assert text.endswith("Stopping after 2 datagrams\n"), text


def test_time_stops_the_run(serve):
    started = time.monotonic()
    responder, peer = serve(["-s", "1"])
    status, text = responder.finish(timeout=10)
    assert status == 0
    assert text.endswith("Stopping after 1 second\n"), text
    assert time.monotonic() - started >= 1


def test_time_limit_holds_while_datagrams_come(serve):
    responder, peer = serve(["-s", "2", "-n", "1000"])
    deadline = time.monotonic() + 10
    while responder.proc.poll() is None and time.monotonic() < deadline:
        peer.send(message(INFORM))
        time.sleep(0.1)
    status, text = responder.finish()
    assert status == 0
    assert text.endswith("Stopping after 2 seconds\n"), text


def run_responder(args, login=LOGINS[0]):
    return subprocess.run([RESPONDER, *args], env=quorin_env(login), capture_output=True, text=True, timeout=10,
                          stdin=subprocess.DEVNULL)


def test_help_prints_the_usage_on_standard_output_with_status_0():
    result = run_responder(["-h"])
    assert result.returncode == 0
    assert result.stdout.startswith("dhcp-responder, a DHCP server to run the client simulator against\n"
                                    "Usage: dhcp-responder [-d] [-n COUNT] [-s SECONDS]")
    assert "-f FAULT" in result.stdout
    assert result.stderr == ""


@pytest.mark.parametrize("args,said", [(["-n", "0"], "-n needs a count of at least 1, not '0'"),
                                       (["-s", "soon"], "-s needs a number of seconds"),
                                       (["-f", "loud"], "-f needs one of"), (["-q"], "unknown option -q"),
                                       (["operand"], "takes no operands")],
                         ids=["count", "seconds", "fault", "option", "operand"])
def test_bad_command_line_prints_its_reason_and_the_usage(args, said):
    result = run_responder(args)
    assert result.returncode == 1
    # One line that says what was wrong.
    assert result.stderr.startswith("dhcp-responder: ") and result.stderr.count("\n") == 1, result.stderr
    assert said in result.stderr
    assert result.stdout.startswith("dhcp-responder, a DHCP server")


@pytest.mark.parametrize("login,said", [(None, "ERROR: no login name at this terminal and LOGNAME is not set, "
                                                "so no port can be chosen\n"),
                                        ("nosuchuser", "ERROR: login name nosuchuser is not in the login table, "
                                                       "so it has no port\n")],
                         ids=["no-login", "unknown-login"])
def test_no_port_is_one_error_line_and_status_1(login, said):
    result = run_responder([], login=login)
    assert result.returncode == 1
    assert result.stderr == said
    assert result.stdout == ""


def test_a_second_responder_on_the_same_port_is_refused(serve):
    login = next_login()
    responder, _ = serve(["-n", "1", "-s", "5"], login=login)
    port = responder.wait_listening()
    second = run_responder(["-n", "1", "-s", "1"], login=login)
    assert (second.returncode, second.stderr) == (
        1, f"ERROR: cannot listen on 127.0.0.1 port {port}: Address already in use\n")


def test_dump_shows_the_bytes_received_and_sent(serve):
    responder, peer = serve(["-d"])
    peer.exchange(message(DISCOVER))
    responder.reader.wait_for(r"^  00f0  35 01 02 36 04 c0 00 02 01 33 04 00 00 0e 10 ff\n", 5, "no reply dump")
    assert "  00f0  35 01 01 ff\n" in responder.stderr
