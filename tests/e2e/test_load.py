"""Load: twenty quorin servers side by side, each answering only what came
to its own port; quorin run as a server many times in a row (100 here, 1,000
in the long run, LOAD_SERVER_RUNS), each run answered and ended by itself; and
a client script of 1,000 lines against dhcp-responder with every reply shown.

The first two use logins across the whole table, so CTest runs this file
with nothing beside it (RUN_SERIAL); the twenty servers' positions are held
while they serve, the runs in a row and the client script take logins of
the file's own."""
import contextlib
import os
import re
import socket
import subprocess
import threading
import time

import dns.flags
import dns.message
import dns.query
import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import (CLIENT_NO_REPLY, CLIENT_RELEASE_BANNER, DIG, LOGINS, SAMPLE_RECORDS, quorin_server,
                      client_exchange_text, compile_mappings, hold_position, port_of, run_client,
                      scapy_client_message, take_logins)

SERVER_RUNS = int(os.environ.get("LOAD_SERVER_RUNS", "100"))


def port_is_free(port):
    """True when nothing holds the UDP port: a bind without SO_REUSEADDR
    fails while any socket, SO_REUSEADDR or not, is bound there."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


# ------------------------------------------------ twenty servers at once ---

# 20 logins spread evenly over the table, the first and the last included
# (every third name of a list of 58).
SIDE_BY_SIDE = list(dict.fromkeys(LOGINS[k * (len(LOGINS) - 1) // 19] for k in range(20)))


def dig_answer(port):
    """dig's reading of the A query for host.stu. sent to the port: (the
    query's id, the server it names, the A records' addresses)."""
    result = subprocess.run([*DIG, "@127.0.0.1", "-p", str(port), "host.stu.", "A"], capture_output=True,
                            text=True, timeout=10, stdin=subprocess.DEVNULL)
    assert result.returncode == 0, result.stdout + result.stderr
    query_id = int(re.search(r"status: NOERROR, id: (\d+)", result.stdout).group(1))
    server = re.search(r"^;; SERVER: (\S+)", result.stdout, re.M).group(1)
    addresses = re.findall(r"^host\.stu\.\s+300\s+IN\s+A\s+(\S+)$", result.stdout, re.M)
    return query_id, server, addresses


@pytest.fixture
def side_by_side_held():
    """The twenty positions, held against other files while their servers
    serve."""
    with contextlib.ExitStack() as held:
        for login in SIDE_BY_SIDE:
            held.enter_context(hold_position(LOGINS.index(login)))
        yield


def test_twenty_servers_side_by_side_each_answer_their_own_port(tmp_path, side_by_side_held):
    assert len(SIDE_BY_SIDE) == 20
    servers = []
    try:
        # One folder a server, its mappings.bin giving host.stu. an address
        # of its own: an answer from another server shows as a wrong address.
        for k, login in enumerate(SIDE_BY_SIDE):
            folder = tmp_path / login
            folder.mkdir()
            (folder / "records.zone").write_text(f"host.stu. 300 A 10.20.{k}.1\n")
            compile_mappings(folder / "records.zone", folder)
            servers.append((login, f"10.20.{k}.1", quorin_server(folder, login, ["-s", "30"])))
        for login, _, server in servers:
            assert server.wait_listening() == port_of(login)

        # Asked in the reverse order of starting, so that no server is asked
        # first by chance of being the first or last bound.
        ids = {}
        for login, address, server in reversed(servers):
            query_id, named, addresses = dig_answer(port_of(login))
            assert named == f"127.0.0.1#{port_of(login)}(127.0.0.1)"
            # dig draws its id at random; id 1 gets quorin's dummy answer.
            if query_id != 1:
                assert addresses == [address], f"{login}'s server answered {addresses}"
            ids[login] = query_id

        for login, _, server in servers:
            status, narration = server.finish()
            assert status == 0, narration
            # Exactly one query reached each server: dig's, with its id.
            received = re.findall(r"^Received \d+ bytes from 127\.0\.0\.1:\d+:\n  ([0-9a-f]{4}) ", narration, re.M)
            assert received == [f"{ids[login]:04x}"], narration
            assert narration.count("Question: host.stu. A IN\n") == 1
            assert narration.count("Sending response to ") == 1
    finally:
        for _, _, server in servers:
            server.kill()


# ---------------------------------------------------- many runs in a row ---

RUN_LOGINS = [name for name, _ in take_logins(6)]
# Each run's -s: it must answer and end long before this.
RUN_TIME_OUT = 10
FIRST_QUERY_ID = 16


def test_server_runs_in_a_row_each_answered_and_ended(tmp_path):
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    for run in range(SERVER_RUNS):
        login = RUN_LOGINS[run % len(RUN_LOGINS)]
        started = time.monotonic()
        server = quorin_server(tmp_path, login, ["-s", str(RUN_TIME_OUT)])
        try:
            port = server.wait_listening()
            # A query id of its own for each run, so that an answer left
            # over from an earlier run cannot pass for this run's (ids 1 and
            # 2 are quorin's special cases).
            query = dns.message.make_query("host.stu.", "A", use_edns=False)
            query.id = FIRST_QUERY_ID + run
            query.flags = dns.flags.RD
            response = dns.query.udp(query, "127.0.0.1", port=port, timeout=RUN_TIME_OUT)
            status, narration = server.finish(timeout=max(started + RUN_TIME_OUT - time.monotonic(), 0))
        finally:
            server.kill()
        assert response.id == FIRST_QUERY_ID + run, f"run {run}"
        assert [item.address for rrset in response.answer for item in rrset] == ["10.0.0.1", "10.0.0.2"], f"run {run}"
        assert status == 0, f"run {run}:\n{narration}"
        assert narration.count("Sending response to ") == 1, f"run {run}:\n{narration}"
        # Ended by itself, inside its time-out, and its port is free again.
        assert time.monotonic() - started < RUN_TIME_OUT, f"run {run} went past its time-out"
        assert port_is_free(port), f"run {run} left its port {port} bound"
    for login in RUN_LOGINS:
        assert port_is_free(port_of(login))


# ----------------------------------------------- a long client script -------

SCRIPT_LOGIN = RUN_LOGINS[-1]
SCRIPT_LINES = 1000
SERVER_ID = "192.0.2.1"
# A few clients, each of another hardware type, discovering, requesting and
# releasing in turn; all are released at the end of each round, so the pool
# of 100 never runs out.
CLIENTS = [(1, "0a1b2c3d4e5f"), (6, "a0b1c2d3e4f5"), (7, "7f"), (15, "0102")]
OFFER, ACK = 2, 5


def long_script():
    """The script's lines and, for each, the message it sends and the reply
    it must get (None for a release); every line has an xid of its own."""
    lines = []
    while len(lines) < SCRIPT_LINES:
        for mtype in (1, 3, 7):
            for k, (htype, chaddr) in enumerate(CLIENTS):
                address = f"192.0.2.{100 + k}"
                lines.append((mtype, htype, chaddr, address))
    lines = lines[:SCRIPT_LINES]

    text, exchanges = "", []
    for xid, (mtype, htype, chaddr, address) in enumerate(lines, 1):
        addresses = f" {SERVER_ID} {address}" if mtype in (3, 7) else ""
        text += f"{mtype} {htype} {xid}:{chaddr}{addresses}\n"
        sent = scapy_client_message(mtype, xid, chaddr=chaddr, htype=htype,
                                    sid=SERVER_ID if mtype != 1 else None, reqid=address if mtype != 1 else None)
        reply = None
        if mtype != 7:
            raw = bytes.fromhex(chaddr)
            reply = bytes(BOOTP(op=2, htype=htype, hlen=len(raw), xid=xid, chaddr=raw, yiaddr=address)
                          / DHCP(options=[("message-type", OFFER if mtype == 1 else ACK), ("server_id", SERVER_ID),
                                          ("lease_time", 3600), "end"]))
            assert len(reply) == 256
        exchanges.append((sent, reply))
    return text, exchanges


def test_client_script_of_a_thousand_lines_shows_every_reply(start_responder, tmp_path):
    text, exchanges = long_script()
    replies = sum(reply is not None for _, reply in exchanges)
    script = tmp_path / "long-script"
    script.write_text(text)
    responder = start_responder(SCRIPT_LOGIN, ["-n", str(SCRIPT_LINES), "-s", "120"])
    responder.wait_listening()
    # The responder narrates far more than a pipe holds: read it while the
    # client runs, or the responder would stop at a full pipe.
    draining = threading.Thread(target=responder.reader.read_to_end, args=(time.monotonic() + 120,))
    draining.start()
    try:
        result = run_client([str(script)], SCRIPT_LOGIN, timeout=120)
    finally:
        draining.join()
    status, narration = responder.finish()

    assert result.returncode == 0
    out = result.stdout
    assert out.count("CLIENT SENDING ") == SCRIPT_LINES
    assert out.count("CLIENT RECEIVED 256 BYTES:") == replies
    assert out.count(CLIENT_RELEASE_BANNER) == SCRIPT_LINES - replies
    assert CLIENT_NO_REPLY not in out and "INVALID" not in out and "ERROR" not in out
    # Line by line, each message and its reply's dump as they must read.
    sections = out.split("+++++++++++++++++++++++++\nCLIENT SENDING ")[1:]
    assert len(sections) == SCRIPT_LINES
    for number, (section, (sent, reply)) in enumerate(zip(sections, exchanges), 1):
        expected = client_exchange_text(sent, reply)
        assert "+++++++++++++++++++++++++\nCLIENT SENDING " + section == expected, f"script line {number}"

    assert status == 0
    assert len(re.findall(r"^Received ", narration, re.M)) == SCRIPT_LINES
    assert len(re.findall(r"^Sending DHCPOFFER of 256 bytes", narration, re.M)) == sum(
        BOOTP(sent)[DHCP].options[0][1] == 1 for sent, _ in exchanges)
    assert len(re.findall(r"^Sending DHCPACK of 256 bytes", narration, re.M)) == sum(
        BOOTP(sent)[DHCP].options[0][1] == 3 for sent, _ in exchanges)
    assert len(re.findall(r"^Sending ", narration, re.M)) == replies
    assert "Refused" not in narration
    assert narration.endswith(f"Stopping after {SCRIPT_LINES} datagrams\n")
