"""The sample scripts of data/ run by the shipped client: against a scapy peer
that answers as the project's responder is documented to (server identifier
192.0.2.1, addresses from 192.0.2.100 in order, a NAK for an address never
offered), compared with the whole expected output; and against the
project's dhcp-responder itself, whose replies client must accept.

Logins of this file: two of its own, one for the scapy peer, one for
dhcp-responder."""
import os
import pathlib
import subprocess
import tempfile
import threading
import time

import pytest
from scapy.layers.dhcp import BOOTP, DHCP

from conftest import (CLIENT, DATA_DIR, RESPONDER, client_exchange_text, quorin_env, run_client,
                      scapy_client_message, take_logins)

(PEER_LOGIN, PEER_PORT), (RESPONDER_LOGIN, _) = take_logins(2)
SERVER_ID = "192.0.2.1"


class PoolPeer:
    """Answers as dhcp-responder does: a DHCPDISCOVER gets an OFFER of the
    address bound to its chaddr or the next one of the pool; a DHCPREQUEST
    naming this server gets an ACK for that address and a NAK for any other;
    a DHCPRELEASE frees the binding and gets nothing."""

    def __init__(self):
        self.bound = {}
        self.next_host = 100
        self.replies = []

    def answer(self, datagram):
        request = BOOTP(datagram)
        options = dict(o for o in request[DHCP].options if isinstance(o, tuple))
        mtype = options["message-type"]
        client = (request.htype, bytes(request.chaddr)[:request.hlen])
        reply = None
        if mtype == 1:
            if client not in self.bound:
                self.bound[client] = f"192.0.2.{self.next_host}"
                self.next_host += 1
            reply = self.reply(request, "offer", self.bound[client], lease=True)
        elif mtype == 3 and options.get("server_id") == SERVER_ID:
            if options.get("requested_addr") == self.bound.get(client):
                reply = self.reply(request, "ack", self.bound[client], lease=True)
            else:
                reply = self.reply(request, "nak", "0.0.0.0", lease=False)
        elif mtype == 7:
            self.bound.pop(client, None)
        self.replies.append(reply)
        return reply

    @staticmethod
    def reply(request, kind, yiaddr, lease):
        options = [("message-type", kind), ("server_id", SERVER_ID)]
        if lease:
            options.append(("lease_time", 3600))
        return bytes(BOOTP(op=2, htype=request.htype, hlen=request.hlen, xid=request.xid, chaddr=request.chaddr,
                           yiaddr=yiaddr) / DHCP(options=options + ["end"]))


def sample(name):
    return DATA_DIR / name


def run_against_pool(dhcp_peer, name, run=None):
    """Runs client on the sample script `name` against a PoolPeer, by default
    with the script's path (`run`, given the path, may run it otherwise), and
    checks the whole output; gives (messages sent, replies, standard output)."""
    pool = PoolPeer()
    peer = dhcp_peer(PEER_PORT, pool.answer)
    run = run or (lambda path: run_client([str(path)], PEER_LOGIN))
    result = run(sample(name))
    assert result.returncode == 0, result.stdout
    assert result.stderr == f"Setting up UDP on port {PEER_PORT}\n"
    sent = peer.collect()
    assert sent == messages_of(sample(name).read_text())
    expected = "".join(client_exchange_text(message, reply) for message, reply in zip(sent, pool.replies))
    assert result.stdout == expected
    return sent, pool.replies, result.stdout


def test_eth_disc_is_the_one_discover_line():
    assert sample("eth-disc").read_text() == "1 1 42:0a1b2c3d4e5f\n"


def test_eth_disc_gets_the_first_address(dhcp_peer):
    sent, replies, out = run_against_pool(dhcp_peer, "eth-disc")
    assert len(sent) == 1 and len(sent[0]) == 244
    assert BOOTP(replies[0]).yiaddr == "192.0.2.100"
    assert "Your IP Address (yiaddr) = 192.0.2.100\n" in out


def test_full_exchange_discovers_requests_and_releases_the_offered_address(dhcp_peer):
    sent, replies, out = run_against_pool(dhcp_peer, "full-exchange")
    assert [BOOTP(m)[DHCP].options[0][1] for m in sent] == [1, 3, 7]
    assert [BOOTP(r)[DHCP].options[0][1] for r in replies[:2]] == [2, 5]
    assert replies[2] is None
    assert BOOTP(replies[1]).yiaddr == "192.0.2.100"
    assert out.count("NO RESPONSE IS NEEDED FOR DHCPRELEASE") == 1


def test_hardware_types_sends_one_discover_for_each_type(dhcp_peer):
    sent, replies, _ = run_against_pool(dhcp_peer, "hardware-types")
    assert [(BOOTP(m).htype, BOOTP(m).hlen) for m in sent] == [(1, 6), (6, 6), (7, 1), (15, 2), (18, 3)]
    assert [BOOTP(r).yiaddr for r in replies] == [f"192.0.2.{host}" for host in range(100, 105)]


def test_refused_request_gets_a_nak(dhcp_peer):
    sent, replies, out = run_against_pool(dhcp_peer, "refused-request")
    assert BOOTP(replies[0])[DHCP].options[0] == ("message-type", 6)
    assert "Message Type = DHCP NAK\n" in out


# ------------------------------------------------- scripts that have no size ---
# A pipe, a process substitution and a FIFO have no size in their file status:
# the script is read to its end all the same.

def through_standard_input(path):
    """printf '...' | client /dev/stdin"""
    return subprocess.run([CLIENT, "/dev/stdin"], input=path.read_text(), capture_output=True, text=True,
                          timeout=60, env=quorin_env(PEER_LOGIN))


def through_process_substitution(path):
    """client <(cat SCRIPT), run by bash"""
    env = dict(quorin_env(PEER_LOGIN), CLIENT=CLIENT)
    return subprocess.run(["bash", "-c", 'exec "$CLIENT" <(cat "$1")', "bash", str(path)], capture_output=True,
                          text=True, timeout=60, env=env, stdin=subprocess.DEVNULL)


def through_fifo(path):
    """client FIFO, with a writer that sends the script in two pieces."""
    with tempfile.TemporaryDirectory() as folder:
        fifo = pathlib.Path(folder) / "script"
        os.mkfifo(fifo)
        text = path.read_text()

        def write():
            try:
                with open(fifo, "w") as out:
                    out.write(text[:10])
                    out.flush()
                    time.sleep(0.2)
                    out.write(text[10:])
            except BrokenPipeError:  # a reader that stopped early
                pass

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        try:
            return run_client([str(fifo)], PEER_LOGIN)
        finally:
            writer.join(5)


@pytest.mark.parametrize("name,run", [
    pytest.param("eth-disc", through_standard_input, id="pipe-to-dev-stdin"),
    pytest.param("full-exchange", through_standard_input, id="full-exchange-pipe-to-dev-stdin"),
    pytest.param("full-exchange", through_process_substitution, id="process-substitution"),
    pytest.param("full-exchange", through_fifo, id="fifo"),
])
def test_script_without_a_size_is_read_to_its_end(dhcp_peer, name, run):
    sent, _, _ = run_against_pool(dhcp_peer, name, run)
    assert len(sent) == len(sample(name).read_text().splitlines())


def test_sample_scripts_hold_no_comment_lines():
    for name in ("eth-disc", "full-exchange", "hardware-types", "refused-request"):
        for line in sample(name).read_text().splitlines():
            assert ":" in line, f"{name}: {line!r}"


# ------------------------------------------------- the project's responder ---

needs_responder = pytest.mark.skipif(not RESPONDER or not pathlib.Path(RESPONDER).exists(),
                                     reason="dhcp-responder is not built")


def messages_of(script):
    """The messages that client must send for the lines of a sample script
    (well-formed lines, each address of exactly hlen bytes), built by scapy."""
    messages = []
    for line in script.splitlines():
        head, tail = line.split(":", 1)
        mtype, htype, xid = (int(field) for field in head.split())
        chaddr, *addresses = tail.split(" ")
        sid, reqid = (addresses + [None, None])[:2]
        messages.append(scapy_client_message(mtype, xid, chaddr=chaddr, sid=sid, reqid=reqid, htype=htype))
    return messages


@needs_responder
@pytest.mark.parametrize("name", ["eth-disc", "full-exchange", "hardware-types", "refused-request"])
def test_sample_script_against_the_responder(start_responder, name):
    """dhcp-responder, fresh, answers as its README says; the whole output is
    compared with the replies that the scapy peer above builds by the same
    rules."""
    responder = start_responder(RESPONDER_LOGIN, ["-s", "20"])
    port = responder.wait_listening()
    result = run_client([str(sample(name))], RESPONDER_LOGIN)
    assert result.returncode == 0
    assert result.stderr == f"Setting up UDP on port {port}\n"
    pool = PoolPeer()
    messages = messages_of(sample(name).read_text())
    assert result.stdout == "".join(client_exchange_text(m, pool.answer(m)) for m in messages), responder.stderr
