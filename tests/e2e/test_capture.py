"""What quorin and client send, as Wireshark's dissectors read it off the
loopback wire.

tshark captures one exchange between dig and a quorin server; its DNS
dissector must find no malformed or erroneous field in either message, and
must read back the records that the sample table holds, compressed names
resolved. It also captures a client script run against dhcp-responder:
every message that client showed must be on the wire with the xid, yiaddr,
message type, server identifier and lease that client printed for it.

Every capture is read with the login's port decoded as the protocol that
ran on it: left to itself, tshark guesses from the two ports and from the
bytes, and a peer's port that another protocol registers, or bytes that
another protocol's heuristics take, would make it read a datagram as that
protocol."""
import re
import shutil
import subprocess

import pytest

from conftest import DATA_DIR, DHCP_TYPE_NAMES, DIG, run_client, split_seconds, start_capture, stop_capture, take_login

# This file's own login, which no other test file serves on while it runs.
LOGIN, PORT = take_login()

pytestmark = pytest.mark.skipif(shutil.which("tshark") is None, reason="tshark is not installed")


def capture_exchange(start_server, workdir, qname, qtype, dig_port=None):
    """Runs tshark, quorin and one dig query, from `dig_port` where one is
    given (else from a port of dig's choosing); gives the path of the
    capture. dig draws its query id at random, and id 1 is quorin's special
    case of a dummy answer: an exchange that drew it is captured again."""
    for _ in range(3):
        capture, stderr = capture_one_exchange(start_server, workdir, qname, qtype, dig_port)
        if "NOTE: XID=1 is a special case" not in stderr:
            break
    return capture


def capture_one_exchange(start_server, workdir, qname, qtype, dig_port):
    capture = workdir / "exchange.pcapng"
    tshark = start_capture(capture, 2, [PORT])
    source = ["-b", f"127.0.0.1#{dig_port}"] if dig_port else []
    try:
        server = start_server(LOGIN, ["-s", "5"], cwd=workdir)
        assert server.wait_listening(timeout=5) == PORT
        subprocess.run([*DIG, *source, "@127.0.0.1", "-p", str(PORT), qname, qtype],
                       capture_output=True, timeout=10, check=True)
        status, stderr = server.finish(timeout=5)
        assert status == 0, stderr
        tshark.wait(timeout=10)
    finally:
        stop_capture(tshark)
    return capture, stderr


def read_capture(capture, protocol, *options):
    """What tshark prints for the capture with `options`, the login's port
    decoded as `protocol` ("dns" or "dhcp")."""
    command = ["tshark", "-r", str(capture), "-d", f"udp.port=={PORT},{protocol}", *options]
    return subprocess.run(command, capture_output=True, text=True, timeout=30, check=True).stdout


def assert_nothing_malformed(capture, protocol):
    """No field of any message is malformed or flagged as an error."""
    verbose = read_capture(capture, protocol, "-V")
    assert "Malformed" not in verbose, verbose
    assert "[Severity level: Error]" not in verbose, verbose


def dissect(capture, protocol, *fields):
    """The values of the fields, per packet, as tshark's dissectors read
    them, the login's port decoded as `protocol`."""
    options = ["-T", "fields", "-E", "separator=|", "-E", "aggregator=,"]
    for field in fields:
        options += ["-e", field]
    return [line.split("|") for line in read_capture(capture, protocol, *options).splitlines()]


@pytest.mark.parametrize("qname, qtype, field, expected, dig_port", [
    # The NS answer points back into the question twice.
    ("example.com", "NS", "dns.ns", "ns.example.com", None),
    ("example.com", "MX", "dns.mx.mail_exchange", "mail.example.com", None),
    # An alias followed one step: the CNAME, then the target's addresses.
    ("alias.stu", "A", "dns.a", "10.0.0.1,10.0.0.2", None),
    # Every SOA whose owner stands inside the name: stu.'s and the root's.
    ("stu", "SOA", "dns.soa.rname", "admin.stu,nstld.verisign-grs.com", None),
    ("1.1.0.127.in-addr.arpa", "PTR", "dns.ptr.domain_name", "localhost.stu", None),
    ("host.stu", "AAAA", "dns.aaaa", "2001:db8::1", None),
    # dig on a port that tshark gives to EtherNet/IP: one that dig may
    # draw for itself, as it may draw others that other protocols hold.
    ("host.stu", "A", "dns.a", "10.0.0.1,10.0.0.2", 44818),
])
def test_dissector_reads_the_response(start_server, sample_dir, qname, qtype, field, expected, dig_port):
    capture = capture_exchange(start_server, sample_dir, qname, qtype, dig_port)
    assert_nothing_malformed(capture, "dns")

    packets = dissect(capture, "dns", "dns.flags.response", "dns.qry.name", field)
    assert len(packets) == 2
    query, response = packets
    assert query[0] in ("0", "False")
    assert response[0] in ("1", "True")
    assert response[1] == qname
    assert response[2] == expected


# ------------------------------------------------------------ DHCP ------

# The fields of a message that client prints and tshark reads, each with the
# tshark field and how its value is printed by client.
DHCP_FIELDS = [
    ("xid", "dhcp.id", r"^Transaction ID \(xid\) = (\d+) \(0x[0-9a-f]+\)$", lambda v: str(int(v, 0))),
    ("yiaddr", "dhcp.ip.your", r"^Your IP Address \(yiaddr\) = (\S+)$", str),
    ("53", "dhcp.option.dhcp", r"^Message Type = (.+)$", lambda v: DHCP_TYPE_NAMES[int(v)]),
    ("54", "dhcp.option.dhcp_server_id", r"^Server Identifier = (\S+)$", str),
    ("51", "dhcp.option.ip_address_lease_time", r"^IP Address Lease Time = (.+)$",
     lambda v: split_seconds(int(v))),
]


def client_messages(stdout):
    """Each message that client showed, sent and received in order, as
    {field: printed value} for the fields of DHCP_FIELDS it printed."""
    blocks = re.split(r"^CLIENT (?:SENDING|RECEIVED) \d+ BYTES:$", stdout, flags=re.M)[1:]
    messages = []
    for block in blocks:
        message = {}
        for name, _, pattern, _ in DHCP_FIELDS:
            found = re.search(pattern, block, re.M)
            if found:
                message[name] = found.group(1)
        messages.append(message)
    return messages


def test_dhcp_dissector_reads_what_client_printed(start_responder, tmp_path):
    # data/full-exchange: a DISCOVER and a REQUEST, each answered, and a
    # RELEASE, which is not: five datagrams on the wire.
    capture = tmp_path / "dhcp.pcapng"
    tshark = start_capture(capture, 5, [PORT])
    try:
        responder = start_responder(LOGIN, ["-n", "3", "-s", "20"])
        assert responder.wait_listening() == PORT
        result = run_client([str(DATA_DIR / "full-exchange")], LOGIN)
        assert result.returncode == 0, result.stdout
        status, narration = responder.finish(timeout=20)
        assert status == 0, narration
        tshark.wait(timeout=10)
    finally:
        stop_capture(tshark)

    assert_nothing_malformed(capture, "dhcp")

    packets = dissect(capture, "dhcp", *(field for _, field, _, _ in DHCP_FIELDS))
    on_wire = [{name: convert(value) for (name, _, _, convert), value in zip(DHCP_FIELDS, packet) if value}
               for packet in packets]
    printed = client_messages(result.stdout)
    assert [message["53"] for message in printed] == [
        "DHCP Discover", "DHCP Offer", "DHCP Request", "DHCP ACK", "DHCP Release"]
    assert on_wire == printed
    # The replies carry what the walkthrough reads off them.
    assert printed[1] == {"xid": "42", "yiaddr": "192.0.2.100", "53": "DHCP Offer", "54": "192.0.2.1",
                          "51": "0 Days, 1:00:00"}
