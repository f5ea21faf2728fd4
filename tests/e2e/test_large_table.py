"""A mappings file of 1,000,000 records, made with the mappings tool from
generated record text, loads whole and answers: no-server runs for its first,
a middle and its last record, and for a name it does not hold. The runs are
not timed here; bench/run.sh measures them."""

import dns.flags
import dns.message
import dns.rcode
import dns.rdatatype
import pytest

from conftest import compile_mappings, response_wire, run_quorin

COUNT = 1_000_000


def host(i):
    return f"host{i:07d}.bench."


def address(i):
    return f"10.{i >> 16 & 0xFF}.{i >> 8 & 0xFF}.{i & 0xFF}"


@pytest.fixture(scope="module")
def large_dir(tmp_path_factory):
    """A folder whose mappings.bin holds COUNT A records, host0000000.bench.
    to host0999999.bench., each with its own address."""
    folder = tmp_path_factory.mktemp("large")
    source = folder / "records.zone"
    with open(source, "w") as out:
        out.writelines(f"{host(i)} 300 A {address(i)}\n" for i in range(COUNT))
    compile_mappings(source, folder)
    source.unlink()
    return folder


def answer(folder, name, qtype="1"):
    done = run_quorin([name, qtype], folder, timeout=60)
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stderr, dns.message.from_wire(response_wire(done.stderr))


@pytest.mark.parametrize("index", [0, COUNT // 2, COUNT - 1], ids=["first", "middle", "last"])
def test_record_is_answered(large_dir, index):
    stderr, response = answer(large_dir, host(index))
    assert response.rcode() == dns.rcode.NOERROR
    assert len(response.answer) == 1
    rrset = response.answer[0]
    assert rrset.name.to_text() == host(index)
    assert rrset.rdtype == dns.rdatatype.A and rrset.ttl == 300
    assert [rdata.address for rdata in rrset] == [address(index)]
    assert f"    record: {host(index)} (type 1 = A, TTL 300)\n    rdata : {address(index)}\n\n" in stderr


def test_absent_name_is_not_found(large_dir):
    stderr, response = answer(large_dir, f"host{COUNT:07d}.bench.")
    assert "No records found\n\n" in stderr
    assert response.answer == []
    # Name not in the table: AA and RCODE 2, as quorin answers it.
    assert response.flags & dns.flags.AA
    assert response.rcode() == dns.rcode.SERVFAIL

