"""What the shipped client sends, read back by scapy's BOOTP/DHCP layers from
a UDP peer of the test on 127.0.0.1 at the port of the login; the command
line, the script file, and runs with no server at all.

Logins of this file: two of its own, the second never served on."""
import os
import subprocess
import tempfile

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import (CLIENT, client_exchange_text, client_hex_rows, quorin_env, run_client, take_logins,
                      scapy_client_message, write_script)

(LOGIN, PORT), (QUIET_LOGIN, QUIET_PORT) = take_logins(2)  # nothing ever listens on QUIET_PORT
SETUP_LINE = f"Setting up UDP on port {PORT}\n"

MESSAGE_TYPES = {1: "discover", 2: "offer", 3: "request", 4: "decline", 5: "ack", 6: "nak", 7: "release"}
HARDWARE_LENGTHS = {1: 6, 6: 6, 7: 1, 15: 2, 18: 3}


def offer_for(datagram):
    """A valid DHCPOFFER to the datagram's xid and chaddr, built by scapy."""
    request = BOOTP(datagram)
    return bytes(BOOTP(op=2, htype=request.htype, hlen=request.hlen, xid=request.xid, chaddr=request.chaddr,
                       yiaddr="192.0.2.100")
                 / DHCP(options=[("message-type", "offer"), ("server_id", "192.0.2.1"), ("lease_time", 3600),
                                 "end"]))


# ------------------------------------------------ what each line sends ---

# (line, mtype, htype, xid, chaddr, sid, reqid) as the line means them.
LINES = [
    ("1 1 42:0a1b2c3d4e5f", 1, 1, 42, "0a1b2c3d4e5f", None, None),
    ("2 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77", 2, 1, 42, "0a1b2c3d4e5f", None, None),
    ("3 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77", 3, 1, 42, "0a1b2c3d4e5f", "192.0.2.1", "192.0.2.77"),
    ("3 1 43:0a1b2c3d4e5f", 3, 1, 43, "0a1b2c3d4e5f", "0.0.0.0", "0.0.0.0"),
    ("3 1 44:0a1b2c3d4e5f 192.0.2.1", 3, 1, 44, "0a1b2c3d4e5f", "192.0.2.1", "0.0.0.0"),
    ("4 1 42:0a1b2c3d4e5f", 4, 1, 42, "0a1b2c3d4e5f", None, None),
    ("5 1 42:0a1b2c3d4e5f", 5, 1, 42, "0a1b2c3d4e5f", None, None),
    ("6 1 42:0a1b2c3d4e5f", 6, 1, 42, "0a1b2c3d4e5f", None, None),
    ("7 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77", 7, 1, 42, "0a1b2c3d4e5f", "192.0.2.1", "192.0.2.77"),
    ("7 7 9:ff 192.0.2.1 192.0.2.77", 7, 7, 9, "ff", "192.0.2.1", "192.0.2.77"),
    ("1 6 100:a0b1c2d3e4f5", 1, 6, 100, "a0b1c2d3e4f5", None, None),
    ("1 7 101:7f", 1, 7, 101, "7f", None, None),
    ("1 15 102:0102", 1, 15, 102, "0102", None, None),
    ("1 18 103:0A0B0C", 1, 18, 103, "0a0b0c", None, None),
    ("257 1 42:0a1b2c3d4e5f", 1, 1, 42, "0a1b2c3d4e5f", None, None),
    ("1 1 -1:0a1b2c3d4e5f", 1, 1, 4294967295, "0a1b2c3d4e5f", None, None),
    ("1 1 42:0a1b2c3d4e5f99", 1, 1, 42, "0a1b2c3d4e5f", None, None),
    ("3 1 42:0a1b 192.0.2.1 192.0.2.77", 3, 1, 42, "0a1b00000000", "192.0.2.1", "192.0.2.77"),
]


@pytest.mark.parametrize("line,mtype,htype,xid,chaddr,sid,reqid", LINES, ids=[case[0] for case in LINES])
def test_sent_message_is_what_the_line_says(tmp_path, dhcp_peer, line, mtype, htype, xid, chaddr, sid, reqid):
    peer = dhcp_peer(PORT, offer_for)
    result = run_client([str(write_script(tmp_path, line + "\n"))], LOGIN)
    assert result.returncode == 0, result.stderr
    assert len(peer.collect()) == 1
    sent = peer.collect()[0]

    packet = BOOTP(sent)
    assert (packet.op, packet.htype, packet.hlen, packet.hops) == (1, htype, HARDWARE_LENGTHS[htype], 0)
    assert (packet.xid, packet.secs, int(packet.flags)) == (xid, 0, 0)
    assert bytes(packet.chaddr) == bytes.fromhex(chaddr).ljust(16, b"\0")
    assert packet.ciaddr == (reqid if mtype == 7 else "0.0.0.0")
    assert (packet.yiaddr, packet.siaddr, packet.giaddr) == ("0.0.0.0",) * 3
    assert bytes(packet.sname) == bytes(64) and bytes(packet.file) == bytes(128)
    expected_options = [("message-type", mtype)]
    if mtype in (3, 7):
        expected_options.append(("server_id", sid))
    if mtype == 3:
        expected_options.append(("requested_addr", reqid))
    expected_options.append("end")
    assert packet[DHCP].options == expected_options
    # Nothing after End, no padding: 244, 250 or 256 bytes.
    assert len(sent) == {3: 256, 7: 250}.get(mtype, 244)
    assert sent.endswith(b"\xff")

    reply = None if mtype == 7 else offer_for(sent)
    assert result.stdout == client_exchange_text(sent, reply)
    assert result.stderr == SETUP_LINE


def test_lines_run_in_file_order_blank_lines_skipped(tmp_path, dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    script = "\n\n1 1 1:000000000001\n\n\n3 1 2:000000000002 192.0.2.1 192.0.2.100\n7 1 3:000000000003 192.0.2.1 192.0.2.100\n"
    result = run_client([str(write_script(tmp_path, script))], LOGIN)
    assert result.returncode == 0
    assert [BOOTP(d).xid for d in peer.collect()] == [1, 2, 3]
    assert result.stdout == "".join(client_exchange_text(d, None if BOOTP(d).xid == 3 else offer_for(d))
                                    for d in peer.collect())


def test_debug_shows_hex_rows_on_standard_error_hex_first(tmp_path, dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    result = run_client(["-d", str(write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n"))], LOGIN)
    assert result.returncode == 0
    sent = peer.collect()[0]
    reply = offer_for(sent)
    assert result.stderr == SETUP_LINE + client_hex_rows(sent) + client_hex_rows(reply)
    assert result.stdout == client_exchange_text(sent, reply)
    assert client_hex_rows(sent).startswith(
        " 01 01 06 00 00 00 00 2a . 00 00 00 00 00 00 00 00   00 00 00 00 00 00 00 00 . 00 00 00 00 0a 1b 2c 3d\n")


def test_debug_output_interleaves_in_order_on_one_stream(tmp_path, dhcp_peer):
    dhcp_peer(PORT, offer_for)
    script = write_script(tmp_path, "1 1 42:0a1b2c3d4e5f\n")
    merged = subprocess.run([CLIENT, "-d", str(script)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=quorin_env(LOGIN), stdin=subprocess.DEVNULL, timeout=60).stdout
    first_row = " 01 01 06 00 00 00 00 2a ."
    assert merged.index("CLIENT SENDING 244 BYTES:") < merged.index(first_row) < merged.index("BOOTP Options")


def test_comment_line_ends_the_run(tmp_path, dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    script = "1 1 1:0a1b2c3d4e5f\n# the next line is not run\n1 1 2:0a1b2c3d4e5f\n"
    result = run_client([str(write_script(tmp_path, script))], LOGIN)
    assert result.returncode == 0
    assert [BOOTP(d).xid for d in peer.collect()] == [1]


def test_empty_script_sets_up_and_sends_nothing(tmp_path, dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    for text in ("", "\n\n\n"):
        result = run_client([str(write_script(tmp_path, text))], LOGIN)
        assert (result.returncode, result.stdout, result.stderr) == (0, "", SETUP_LINE)
    assert peer.collect() == []


# ------------------------------------------------ lines that stop the run ---

def test_message_type_outside_one_to_seven_stops_with_its_line_number(tmp_path, dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    script = "1 1 1:0a1b2c3d4e5f\n\n8 1 2:0a1b2c3d4e5f\n1 1 3:0a1b2c3d4e5f\n"
    result = run_client([str(write_script(tmp_path, script))], LOGIN)
    assert result.returncode == 1
    assert [BOOTP(d).xid for d in peer.collect()] == [1]
    first = peer.collect()[0]
    assert result.stdout == client_exchange_text(first, offer_for(first)) + "ERROR: line 3: message type 8 is not 1 to 7\n"


@pytest.mark.parametrize("head,value", [("0 1 1", 0), ("x 1 1", 0), ("264 1 1", 8), ("-1 1 1", 255)])
def test_message_type_values_refused(tmp_path, dhcp_peer, head, value):
    peer = dhcp_peer(PORT, offer_for)
    result = run_client([str(write_script(tmp_path, f"{head}:0a1b2c3d4e5f\n"))], LOGIN)
    assert (result.returncode, result.stdout) == (1, f"ERROR: line 1: message type {value} is not 1 to 7\n")
    assert peer.collect() == []


def test_unknown_hardware_type_stops_the_run(tmp_path, dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    script = "1 1 1:0a1b2c3d4e5f\n1 300 42:0a1b2c3d4e5f\n1 1 3:0a1b2c3d4e5f\n"
    result = run_client([str(write_script(tmp_path, script))], LOGIN)
    assert result.returncode == 1
    assert result.stderr == SETUP_LINE + "Failed to find hardware type 44\n"
    assert [BOOTP(d).xid for d in peer.collect()] == [1]
    assert result.stdout == client_exchange_text(peer.collect()[0], offer_for(peer.collect()[0]))


# ------------------------------------------------ no server --------------

def test_no_server_every_line_but_a_release_reports_no_response(tmp_path):
    script = ("1 1 1:0a1b2c3d4e5f\n3 1 2:0a1b2c3d4e5f 192.0.2.1 192.0.2.100\n"
              "7 1 3:0a1b2c3d4e5f 192.0.2.1 192.0.2.100\n4 1 4:0a1b2c3d4e5f\n")
    result = run_client([str(write_script(tmp_path, script))], QUIET_LOGIN)
    assert result.returncode == 0
    assert result.stderr == f"Setting up UDP on port {QUIET_PORT}\n"
    messages = [scapy_client_message(1, 1), scapy_client_message(3, 2, sid="192.0.2.1", reqid="192.0.2.100"),
                scapy_client_message(7, 3, sid="192.0.2.1", reqid="192.0.2.100"), scapy_client_message(4, 4)]
    assert [len(m) for m in messages] == [244, 256, 250, 244]
    assert result.stdout == "".join(client_exchange_text(m) for m in messages)


# ------------------------------------------------ command line and file ---

@pytest.mark.parametrize("args", [["-h"], [], ["a", "b"], ["-d"], ["-h", "data/eth-disc"]])
def test_usage(args):
    result = run_client(args, LOGIN)
    assert result.returncode == 1
    assert result.stdout == "client, a DHCP client simulator\nusage: client [-d] SCRIPT\n"
    assert result.stderr == ""


def test_unknown_option_gets_getopts_word_then_usage():
    result = run_client(["-x", "script"], LOGIN)
    assert result.returncode == 1
    assert result.stdout == "client, a DHCP client simulator\nusage: client [-d] SCRIPT\n"
    assert "invalid option -- 'x'" in result.stderr


def test_missing_script_refused_before_any_socket(tmp_path, dhcp_peer):
    missing = tmp_path / "missing"
    result = run_client([str(missing)], LOGIN)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == f"ERROR: cannot read script {missing}: No such file or directory\n"


def test_endless_script_refused_past_64_mib_before_any_socket(dhcp_peer):
    peer = dhcp_peer(PORT, offer_for)
    result = run_client(["/dev/zero"], LOGIN)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == "ERROR: cannot read script /dev/zero: File too large\n"
    assert peer.collect() == []


def test_folder_refused(tmp_path):
    result = run_client([str(tmp_path)], LOGIN)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == f"ERROR: cannot read script {tmp_path}: Is a directory\n"


def test_unreadable_script_refused():
    # Root reads every file, so as root the client runs as the unprivileged
    # uid 65534, in a folder that it may enter.
    unprivileged = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        script = write_script(folder, "1 1 1:00\n")
        script.chmod(0)
        result = subprocess.run([*unprivileged, CLIENT, str(script)], capture_output=True, text=True, timeout=60,
                                env=quorin_env(LOGIN), stdin=subprocess.DEVNULL)
    assert (result.returncode, result.stderr) == (1, "")
    assert result.stdout == f"ERROR: cannot read script {script}: Permission denied\n"


@pytest.mark.parametrize("login,said", [
    (None, "ERROR: no login name at this terminal and LOGNAME is not set, so no port can be chosen\n"),
    ("nobody-here", "ERROR: login name nobody-here is not in the login table, so it has no port\n"),
])
def test_no_port_ends_with_status_one_and_sends_nothing(tmp_path, login, said):
    result = run_client([str(write_script(tmp_path, "1 1 1:00\n"))], login)
    assert (result.returncode, result.stdout, result.stderr) == (1, said, "")
