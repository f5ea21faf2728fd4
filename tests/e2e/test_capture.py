"""What quorin sends, as Wireshark's dissector reads it off the loopback wire.

tshark captures one exchange between dig and a quorin server; its DNS
dissector must find no malformed or erroneous field in either message, and
must read back the records that the sample table holds, compressed names
resolved."""
import os
import shutil
import subprocess

import pytest

from conftest import DIG, StderrReader, login_at

# The login at position 39 of the login table, which no other test file
# serves on.
LOGIN, PORT = login_at(39)

pytestmark = [
    pytest.mark.skipif(shutil.which("tshark") is None, reason="tshark is not installed"),
    pytest.mark.skipif(os.geteuid() != 0, reason="capturing on lo needs root"),
]


def capture_exchange(start_server, workdir, qname, qtype):
    """Runs tshark, quorin and one dig query; gives the path of the capture.
    dig draws its query id at random, and id 1 is quorin's special case of a
    dummy answer: an exchange that drew it is captured again."""
    for _ in range(3):
        capture, stderr = capture_one_exchange(start_server, workdir, qname, qtype)
        if "NOTE: XID=1 is a special case" not in stderr:
            break
    return capture


def capture_one_exchange(start_server, workdir, qname, qtype):
    capture = workdir / "exchange.pcapng"
    tshark = subprocess.Popen(
        ["tshark", "-i", "lo", "-f", f"udp port {PORT}", "-c", "2", "-w", str(capture)],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        # "Capture started" comes once the filter is in place, after "Capturing on".
        StderrReader(tshark).wait_for("Capture started", 20, "tshark did not start capturing")
        server = start_server(LOGIN, ["-s", "5"], cwd=workdir)
        assert server.wait_listening(timeout=5) == PORT
        subprocess.run([*DIG, "@127.0.0.1", "-p", str(PORT), qname, qtype],
                       capture_output=True, timeout=10, check=True)
        status, stderr = server.finish(timeout=5)
        assert status == 0, stderr
        tshark.wait(timeout=10)
    finally:
        if tshark.poll() is None:
            tshark.kill()
            tshark.wait()
        tshark.stderr.close()
    return capture, stderr


def dissect(capture, *fields):
    """The values of the fields, per packet, as tshark's DNS dissector reads them."""
    command = ["tshark", "-r", str(capture), "-T", "fields", "-E", "separator=|", "-E", "aggregator=,"]
    for field in fields:
        command += ["-e", field]
    out = subprocess.run(command, capture_output=True, text=True, timeout=30, check=True).stdout
    return [line.split("|") for line in out.splitlines()]


@pytest.mark.parametrize("qname, qtype, field, expected", [
    # The NS answer points back into the question twice.
    ("example.com", "NS", "dns.ns", "ns.example.com"),
    ("example.com", "MX", "dns.mx.mail_exchange", "mail.example.com"),
    # An alias followed one step: the CNAME, then the target's addresses.
    ("alias.stu", "A", "dns.a", "10.0.0.1,10.0.0.2"),
    # Every SOA whose owner stands inside the name: stu.'s and the root's.
    ("stu", "SOA", "dns.soa.rname", "admin.stu,nstld.verisign-grs.com"),
    ("1.1.0.127.in-addr.arpa", "PTR", "dns.ptr.domain_name", "localhost.stu"),
    ("host.stu", "AAAA", "dns.aaaa", "2001:db8::1"),
])
def test_dissector_reads_the_response(start_server, sample_dir, qname, qtype, field, expected):
    capture = capture_exchange(start_server, sample_dir, qname, qtype)

    # No field of either message is malformed or flagged as an error.
    verbose = subprocess.run(["tshark", "-r", str(capture), "-V"], capture_output=True, text=True,
                             timeout=30, check=True).stdout
    assert "Malformed" not in verbose
    assert "[Severity level: Error]" not in verbose

    packets = dissect(capture, "dns.flags.response", "dns.qry.name", field)
    assert len(packets) == 2
    query, response = packets
    assert query[0] in ("0", "False")
    assert response[0] in ("1", "True")
    assert response[1] == qname
    assert response[2] == expected
