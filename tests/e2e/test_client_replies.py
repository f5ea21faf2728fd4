"""Replies to the shipped client, built by scapy in a UDP peer of the test:
valid OFFER, ACK and NAK shown field by field, and every kind of faulty
reply refused with its exact message, the invalid-data banners and the raw
bytes, after which the socket is closed and the later lines of the script
still print their messages but get no reply.

Every reply's bytes are checked before use: scapy must add no option or
padding that a case does not intend.

Login of this file: one of its own."""
import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import (CLIENT, HeldTerminal, client_exchange_text, client_field_dump, client_hex_rows,
                      client_send_banner, run_client, take_login, scapy_client_message, write_script)

LOGIN, PORT = take_login()
SETUP_LINE = f"Setting up UDP on port {PORT}\n"
COOKIE = bytes.fromhex("63825363")
SERVER = ("server_id", "192.0.2.1")

# A whole exchange: the reply to the first line is the case under test; the
# three lines after it show what a closed socket does.
SCRIPT = ("1 1 42:0a1b2c3d4e5f\n"
          "3 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.100\n"
          "7 1 43:0a1b2c3d4e5f 192.0.2.1 192.0.2.100\n"
          "1 1 44:0a1b2c3d4e5f\n")
LATER_LINES = [scapy_client_message(3, 42, sid="192.0.2.1", reqid="192.0.2.100"),
               scapy_client_message(7, 43, sid="192.0.2.1", reqid="192.0.2.100"),
               scapy_client_message(1, 44)]


def reply(options, **fields):
    """A BOOTREPLY to xid 42 from 0a1b2c3d4e5f offering 192.0.2.100, the
    options written by scapy's DHCP layer (raw bytes in the list stay raw)."""
    header = dict(op=2, xid=42, chaddr=bytes.fromhex("0a1b2c3d4e5f"), yiaddr="192.0.2.100")
    header.update(fields)
    return bytes(BOOTP(**header) / DHCP(options=options))


def fixed_only(**fields):
    header = dict(op=2, xid=42, chaddr=bytes.fromhex("0a1b2c3d4e5f"), yiaddr="192.0.2.100")
    header.update(fields)
    return bytes(BOOTP(**header))


def area(data):
    """The options area after the cookie."""
    return data[240:]


# ------------------------------------------------------------- valid -----

OFFER = reply([("message-type", "offer"), SERVER, ("lease_time", 3600), "end"])
VALID = {
    "offer": OFFER,
    "ack": reply([("message-type", "ack"), SERVER, ("lease_time", 86400), "end"]),
    "nak-without-lease": reply([("message-type", "nak"), SERVER, "end"], yiaddr="0.0.0.0"),
    "nak-zero-lease": reply([("message-type", "nak"), SERVER, ("lease_time", 0), "end"], yiaddr="0.0.0.0"),
    "ack-requested-address": reply([("message-type", "ack"), ("requested_addr", "192.0.2.100"), SERVER,
                                    ("lease_time", 4294967295), "end"]),
    "any-order-end-in-the-middle": reply([SERVER, "end", ("lease_time", 90), ("message-type", "offer")]),
    "fields-not-examined": reply([("message-type", "ack"), SERVER, "end"], htype=6, xid=7, secs=65535,
                                 flags=0x8000, hops=3, chaddr=bytes.fromhex("ffeeddccbbaa")),
    "unknown-type": reply([("message-type", 9), SERVER, "end"]),
}
VALID_AREAS = {
    "offer": "350102 3604c0000201 330400000e10 ff",
    "ack": "350105 3604c0000201 330400015180 ff",
    "nak-without-lease": "350106 3604c0000201 ff",
    "nak-zero-lease": "350106 3604c0000201 330400000000 ff",
    "ack-requested-address": "350105 3204c0000264 3604c0000201 3304ffffffff ff",
    "any-order-end-in-the-middle": "3604c0000201 ff 33040000005a 350102",
    "fields-not-examined": "350105 3604c0000201 ff",
    "unknown-type": "350109 3604c0000201 ff",
}


def test_scapy_builds_the_valid_replies_as_intended():
    for name, data in VALID.items():
        assert data[236:240] == COOKIE, name
        assert area(data) == bytes.fromhex(VALID_AREAS[name]), name


@pytest.mark.parametrize("name", VALID)
def test_valid_reply_shown_field_by_field(tmp_path, dhcp_peer, name):
    data = VALID[name]
    peer = dhcp_peer(PORT, lambda datagram: data)
    result = run_client([str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n"))], LOGIN)
    assert (result.returncode, result.stderr) == (0, SETUP_LINE)
    assert result.stdout == client_exchange_text(peer.collect()[0], data)


def test_valid_reply_texts():
    """Spot checks of the texts that the field dumps above are compared with."""
    dump = client_exchange_text(scapy_client_message(1, 42), VALID["ack-requested-address"])
    assert ("Magic Cookie = [OK]\nMessage Type = DHCP ACK\nRequest = 192.0.2.100\n"
            "IP Address Lease Time = 49710 Days, 6:28:15\nServer Identifier = 192.0.2.1\n\n") in dump
    dump = client_exchange_text(scapy_client_message(1, 42), VALID["fields-not-examined"])
    assert "Seconds (secs) = 0 Days, 18:12:15\nFlags (flags) = 32768\n" in dump
    assert "Hardware Type (htype) = 6 [IEEE 802 Networks]\n" in dump


def test_unknown_reply_type_named_as_unknown(tmp_path, dhcp_peer):
    dhcp_peer(PORT, lambda datagram: VALID["unknown-type"])
    result = run_client([str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n"))], LOGIN)
    assert "Message Type = (unknown type 9)\n" in result.stdout


def test_whole_exchange_with_valid_replies(tmp_path, dhcp_peer):
    # Each reply carries its message's xid: one with an earlier line's would
    # be set aside as a late copy of that line's reply.
    offer_44 = reply([("message-type", "offer"), SERVER, ("lease_time", 3600), "end"], xid=44)
    answers = {(1, 42): OFFER, (3, 42): VALID["ack"], (1, 44): offer_44}
    peer = dhcp_peer(PORT, lambda datagram: answers.get((BOOTP(datagram)[DHCP].options[0][1], BOOTP(datagram).xid)))
    result = run_client([str(write_script(tmp_path, SCRIPT))], LOGIN)
    assert result.returncode == 0
    assert len(peer.collect()) == 4
    assert result.stdout == (client_exchange_text(peer.collect()[0], OFFER)
                             + client_exchange_text(peer.collect()[1], VALID["ack"])
                             + client_exchange_text(peer.collect()[2])
                             + client_exchange_text(peer.collect()[3], offer_44))


# ---------------------------------------------- a reply that came late ---

def set_aside_line(size):
    return f"NOTE: set aside {size} bytes that arrived after the previous reply\n"


def test_second_reply_to_a_line_set_aside_before_the_next_line(tmp_path, dhcp_peer):
    """A server that answers the DHCPDISCOVER of xid 42 twice, an OFFER and
    then an ACK: the ACK is set aside, with its size, before the next line's
    message, which gets its own OFFER (xid 43) as its reply.

    Client's output is held from before the OFFER is sent until both replies
    have gone, so that the ACK is waiting before client can reach the next
    line, however the two processes are scheduled."""
    ack = reply([("message-type", "ack"), ("requested_addr", "192.0.2.100"), SERVER, ("lease_time", 86400),
                 "end"])
    offer_43 = reply([("message-type", "offer"), SERVER, ("lease_time", 3600), "end"], xid=43)
    assert len(ack) == 262 and len(offer_43) == 256
    terminal = HeldTerminal()

    def answer(datagram):
        if BOOTP(datagram).xid != 42:
            return offer_43
        terminal.stop()
        return [OFFER, ack]

    peer = dhcp_peer(PORT, answer, replied=lambda datagram: terminal.start())
    status, out, err = terminal.run([CLIENT, str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n1 1 43:0a1b2c3d4e5f\n"))],
                                    LOGIN)
    assert (status, err) == (0, SETUP_LINE)
    sent = peer.collect()
    assert sent == [scapy_client_message(1, 42), scapy_client_message(1, 43)]
    assert out == (client_exchange_text(sent[0], OFFER) + set_aside_line(262)
                   + client_exchange_text(sent[1], offer_43))
    assert "Message Type = DHCP ACK" not in out


# A server that answers line 1 (xid 42) when line 2's message (xid 43) has
# come, just before it answers line 2: with a copy of the reply that line 1
# had in time, or with line 1's only reply, one that missed its second. Sent
# after line 2's message, it reaches client while line 2 waits for its reply,
# on every run. xid: what the server sends for the line of that xid.
OFFER_43 = reply([("message-type", "offer"), SERVER, ("lease_time", 3600), "end"], xid=43)
LINE_1_ANSWERED_LATE = {
    "copy-of-line-1s-reply": {42: OFFER, 43: [OFFER, OFFER_43]},
    "line-1s-reply-after-its-wait": {42: None, 43: [OFFER, OFFER_43]},
}


@pytest.mark.parametrize("name", LINE_1_ANSWERED_LATE)
def test_line_1s_reply_during_line_2s_wait_set_aside(tmp_path, dhcp_peer, name):
    answers = LINE_1_ANSWERED_LATE[name]
    peer = dhcp_peer(PORT, lambda datagram: answers[BOOTP(datagram).xid])
    result = run_client([str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n1 1 43:0a1b2c3d4e5f\n"))], LOGIN)
    assert (result.returncode, result.stderr) == (0, SETUP_LINE)
    sent = peer.collect()
    assert sent == [scapy_client_message(1, 42), scapy_client_message(1, 43)]
    # Line 2: its message, the NOTE for line 1's reply, then its own reply.
    line_2 = client_exchange_text(sent[1], OFFER_43)
    message_2 = client_send_banner(len(sent[1])) + client_field_dump(BOOTP(sent[1]))
    assert line_2.startswith(message_2)
    assert result.stdout == (client_exchange_text(sent[0], answers[42]) + message_2 + set_aside_line(len(OFFER))
                             + line_2[len(message_2):])


# ------------------------------------------------------------- refused ---

BAD_STRUCTURE = "ERROR: Invalid option structure\n"
BAD_COOKIE = "ERROR: Magic cookie was {}; expected 63825363\n" + BAD_STRUCTURE

# name: (bytes, the options area they must have (None: not checked here),
# the message printed)
REFUSED = {
    "pad-bytes": (reply([("message-type", "offer"), "pad", SERVER, "end"]), "350102 00 3604c0000201 ff",
                  BAD_STRUCTURE),
    "pad-after-end": (reply([("message-type", "offer"), SERVER, "end", "pad", "pad"]),
                      "350102 3604c0000201 ff 00 00", BAD_STRUCTURE),
    "end-in-the-middle-then-bad-option": (reply([("message-type", "offer"), "end", SERVER,
                                                 ("subnet_mask", "255.255.255.0")]),
                                          "350102 ff 3604c0000201 0104ffffff00", BAD_STRUCTURE),
    "unknown-option": (reply([("message-type", "offer"), SERVER, ("subnet_mask", "255.255.255.0"), "end"]),
                       "350102 3604c0000201 0104ffffff00 ff", BAD_STRUCTURE),
    "router-option": (reply([("message-type", "ack"), SERVER, ("router", "192.0.2.254"), "end"]),
                      "350105 3604c0000201 0304c00002fe ff", BAD_STRUCTURE),
    "message-type-of-two-bytes": (reply([b"\x35\x02\x02\x00", SERVER, "end"]), "35020200 3604c0000201 ff",
                                  BAD_STRUCTURE),
    "lease-of-three-bytes": (reply([("message-type", "offer"), SERVER, b"\x33\x03\x00\x0e\x10", "end"]),
                             "350102 3604c0000201 3303000e10 ff", BAD_STRUCTURE),
    "option-past-the-end": (reply([("message-type", "offer"), SERVER, b"\x33\x04\x00\x00"]),
                            "350102 3604c0000201 33040000", BAD_STRUCTURE),
    "last-byte-not-end": (reply([("message-type", "offer"), SERVER, b"\x35"]), "350102 3604c0000201 35",
                          BAD_STRUCTURE),
    "next-server": (reply([("message-type", "offer"), SERVER, "end"], siaddr="192.0.2.1"), None,
                    "ERROR: siaddr was 192.0.2.1 expected 0.0.0.0\n"),
    "client-address": (reply([("message-type", "ack"), SERVER, "end"], ciaddr="192.0.2.100"), None,
                       "ERROR: ciaddr was 192.0.2.100 expected 0.0.0.0\n"),
    "relay-address": (reply([("message-type", "offer"), SERVER, "end"], giaddr="10.0.0.1"), None,
                      "ERROR: giaddr was 10.0.0.1 expected 0.0.0.0\n"),
    "wrong-op": (reply([("message-type", "offer"), SERVER, "end"], op=1), None, "ERROR: Op was 1; expected 2"),
    "bad-cookie": (fixed_only() + bytes.fromhex("63825364 350102 3604c0000201 ff"), None,
                   BAD_COOKIE.format("63825364")),
    "fixed-part-only-236-bytes": (fixed_only(), None, BAD_COOKIE.format("0")),
    "cookie-cut-short": (fixed_only() + bytes.fromhex("638253"), None, BAD_COOKIE.format("63825300")),
    "short-fixed-part": (fixed_only()[:100], None, BAD_COOKIE.format("0")),
    "cookie-alone-240-bytes": (fixed_only(options=COOKIE), "", "ERROR: DHCP message type was not found\n"),
    "no-server-identifier": (reply([("message-type", "offer"), ("lease_time", 3600), "end"]),
                             "350102 330400000e10 ff",
                             "ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER\n"),
    "zero-server-identifier-in-ack": (reply([("message-type", "ack"), ("server_id", "0.0.0.0"), "end"]),
                                      "350105 360400000000 ff",
                                      "ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER\n"),
    "nak-with-lease": (reply([("message-type", "nak"), SERVER, ("lease_time", 3600), "end"], yiaddr="0.0.0.0"),
                       "350106 3604c0000201 330400000e10 ff", "ERROR: Must have a zero lease for NAK\n"),
    "empty-datagram": (b"", None, "ERROR: Op was 0; expected 2"),
    "longer-than-576-bad-within": (OFFER[:-1] + b"\x00" * 100 + b"\xff" * 400, None, BAD_STRUCTURE),
}


def test_scapy_builds_the_refused_replies_as_intended():
    for name, (data, options_area, _) in REFUSED.items():
        if options_area is not None:
            assert data[236:240] == COOKIE, name
            assert area(data) == bytes.fromhex(options_area), name
    assert len(REFUSED["fixed-part-only-236-bytes"][0]) == 236
    assert len(REFUSED["cookie-alone-240-bytes"][0]) == 240
    assert len(REFUSED["longer-than-576-bad-within"][0]) > 576
    # The fixed-part faults differ from a good reply in that field alone.
    assert REFUSED["next-server"][0][20:24] == bytes([192, 0, 2, 1])
    assert REFUSED["relay-address"][0][24:28] == bytes([10, 0, 0, 1])
    assert REFUSED["client-address"][0][12:16] == bytes([192, 0, 2, 100])
    assert REFUSED["wrong-op"][0][0] == 1


@pytest.mark.parametrize("name", REFUSED)
def test_refused_reply_closes_the_socket_for_the_later_lines(tmp_path, dhcp_peer, name):
    data, _, message = REFUSED[name]
    peer = dhcp_peer(PORT, lambda datagram: data)
    result = run_client([str(write_script(tmp_path, SCRIPT))], LOGIN)
    assert result.returncode == 0
    # The socket is closed after the refused reply: nothing more is sent.
    assert len(peer.collect()) == 1
    assert peer.collect()[0] == scapy_client_message(1, 42)
    expected = client_exchange_text(peer.collect()[0], data, refusal=message)
    expected += "".join(client_exchange_text(later) for later in LATER_LINES)
    assert result.stdout == expected
    # The raw bytes, as received (cut to 576), on standard error.
    assert result.stderr == SETUP_LINE + client_hex_rows(data[:576])


def test_refused_reply_shown_once_in_hex_with_debug(tmp_path, dhcp_peer):
    data, _, message = REFUSED["relay-address"]
    peer = dhcp_peer(PORT, lambda datagram: data)
    result = run_client(["-d", str(write_script(tmp_path, SCRIPT))], LOGIN)
    assert result.returncode == 0
    sent = [peer.collect()[0], *LATER_LINES]
    assert result.stderr == SETUP_LINE + client_hex_rows(sent[0]) + client_hex_rows(data) + "".join(
        client_hex_rows(m) for m in sent[1:])


def test_empty_datagram_dumps_an_empty_block(tmp_path, dhcp_peer):
    dhcp_peer(PORT, lambda datagram: b"")
    result = run_client([str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n"))], LOGIN)
    assert "\n++++++++++++++++++++++++++\nCLIENT RECEIVED 0 BYTES:\n" in result.stdout
    assert result.stderr == SETUP_LINE + "\n"


# ------------------------------------------------- longer than 576 -------

def test_reply_longer_than_576_bytes_handled_as_its_first_576(tmp_path, dhcp_peer):
    # End bytes up to 576, then Pad bytes that the cut leaves out.
    data = OFFER + b"\xff" * (576 - len(OFFER)) + b"\x00" * 100
    assert len(data) == 676 and data[575] == 0xff
    peer = dhcp_peer(PORT, lambda datagram: data)
    result = run_client(["-d", str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n"))], LOGIN)
    assert result.returncode == 0
    assert "CLIENT RECEIVED 576 BYTES:" in result.stdout
    assert result.stdout == client_exchange_text(peer.collect()[0], data)
    assert result.stderr == SETUP_LINE + client_hex_rows(peer.collect()[0]) + client_hex_rows(data[:576])
