"""What quorin makes of the kind of file mappings.bin is and of what happens
to it while quorin runs: a FIFO that a writer fills is read to its end and
loads as the same bytes in a regular file do, and so is a character device;
a file replaced by a rename, or cut short and rewritten in place (as
`cp new.bin mappings.bin` does), while a server waits changes nothing of
the table it loaded: the answer,
read by dnspython, comes from the records of the start and the run ends as
usual. The mappings files are compiled from record text by the mappings
tool."""
import os
import subprocess
import termios
import threading

import dns.message
import dns.query
import dns.rcode
import pytest

from conftest import compile_mappings, quorin_server, response_wire, run_quorin, take_logins

LOGIN, _ = take_logins(1)[0]


def host(i):
    return f"host{i:05d}.bench."


def address(i):
    return f"10.{i >> 16 & 0xFF}.{i >> 8 & 0xFF}.{i & 0xFF}"


def compile_hosts(folder, count, name="mappings.bin"):
    """The bytes of a mappings file of `count` A records, host00000.bench.
    and on, each with its own address."""
    folder.mkdir(parents=True, exist_ok=True)
    source = folder / "records.zone"
    source.write_text("".join(f"{host(i)} 300 A {address(i)}\n" for i in range(count)))
    out = compile_mappings(source, folder)
    if name != "mappings.bin":
        out = out.rename(folder / name)
    return out.read_bytes()


def fill_fifo(path, data):
    """A writer that opens the FIFO at `path` (which waits for its reader),
    writes `data` and closes it, ending the reader's stream."""
    def write():
        fd = os.open(path, os.O_WRONLY)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view[:30000]):]
        except BrokenPipeError:
            pass
        finally:
            os.close(fd)
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    return writer


def run_on_fifo(folder, data, args):
    """quorin with `args` in `folder`, whose mappings.bin is a FIFO that a
    writer fills with `data`."""
    fifo = folder / "mappings.bin"
    os.mkfifo(fifo)
    writer = fill_fifo(fifo, data)
    done = run_quorin(args, folder, timeout=30)
    writer.join(10)
    assert not writer.is_alive(), "quorin did not read the FIFO to its end"
    return done


# 50,000 records are 1.3 MB: many pipe loads, and more than the first room
# that a stream's image takes.
FIFO_COUNT = 50_000


@pytest.mark.parametrize("args", [
    pytest.param([host(FIFO_COUNT - 1), "1"], id="last-record"),
    pytest.param([host(0), "1"], id="first-record"),
    pytest.param(["-t", host(FIFO_COUNT // 2), "1"], id="table-dump"),
])
def test_fifo_loads_every_record(tmp_path, args):
    data = compile_hosts(tmp_path / "regular", FIFO_COUNT)
    regular = run_quorin(args, tmp_path / "regular", timeout=30)
    assert regular.returncode == 0, regular.stderr[-2000:]
    (tmp_path / "fifo").mkdir()
    streamed = run_on_fifo(tmp_path / "fifo", data, args)
    assert streamed.stderr == regular.stderr
    assert streamed.returncode == 0
    response = dns.message.from_wire(response_wire(streamed.stderr))
    assert response.rcode() == dns.rcode.NOERROR
    assert [rrset.to_text() for rrset in response.answer] == [f"{args[-2]} 300 IN A {address(int(args[-2][4:9]))}"]
    if "-t" in args:
        assert streamed.stderr.count(" 01 300   4   ") == FIFO_COUNT


@pytest.mark.parametrize("data", [
    pytest.param(b"", id="empty"),
    # An A record cut in its rdata: the loader's line for a malformed file.
    pytest.param(bytes.fromhex("0373747500" "0100" "2c010000" "0400" "0a0000"), id="malformed"),
])
def test_fifo_gives_what_the_same_regular_file_gives(tmp_path, data):
    """An empty FIFO is an empty table, as an empty file is; a malformed one
    is refused with the same line and status."""
    args = ["-t", "host.stu.", "1"]
    (tmp_path / "regular").mkdir()
    (tmp_path / "regular" / "mappings.bin").write_bytes(data)
    regular = run_quorin(args, tmp_path / "regular", timeout=30)
    (tmp_path / "fifo").mkdir()
    streamed = run_on_fifo(tmp_path / "fifo", data, args)
    assert (streamed.returncode, streamed.stderr) == (regular.returncode, regular.stderr)
    if data:
        assert regular.returncode == 1 and "ERROR: bad record at byte 0 of the mappings file" in regular.stderr
    else:
        assert regular.returncode == 0 and "No records found\n" in regular.stderr


def run_on_terminal(folder, data, args):
    """quorin with `args` in `folder`, whose mappings.bin is a character
    device: a pseudo-terminal in canonical mode whose special characters are
    all bytes that `data` does not hold, so that the bytes written to its
    master come out of it as they are; its end-of-file character, written
    twice, hands over the bytes and then, at the start of a line, ends the
    stream."""
    assert max(data, default=0) < 0xFB and len(data) < 4000
    master, terminal = os.openpty()
    try:
        modes = termios.tcgetattr(terminal)
        modes[0] = modes[1] = 0
        modes[3] = termios.ICANON
        for key, value in ((termios.VEOF, 0xFF), (termios.VEOL, 0xFE), (termios.VEOL2, 0xFD),
                           (termios.VERASE, 0xFC), (termios.VKILL, 0xFB)):
            modes[6][key] = bytes([value])
        termios.tcsetattr(terminal, termios.TCSANOW, modes)
        os.write(master, data + b"\xff\xff")
        (folder / "mappings.bin").symlink_to(os.ttyname(terminal))
        return run_quorin(args, folder, timeout=30)
    finally:
        os.close(terminal)
        os.close(master)


@pytest.mark.parametrize("args", [
    pytest.param([host(19), "1"], id="last-record"),
    pytest.param(["-t", host(3), "1"], id="table-dump"),
])
def test_character_device_loads_every_record(tmp_path, args):
    """A character device tells a size of 0, as a FIFO does: it is read to
    its end and answers as the same bytes in a regular file do, not as an
    empty table."""
    data = compile_hosts(tmp_path / "regular", 20)
    regular = run_quorin(args, tmp_path / "regular", timeout=30)
    assert regular.returncode == 0, regular.stderr[-2000:]
    (tmp_path / "device").mkdir()
    device = run_on_terminal(tmp_path / "device", data, args)
    assert (device.returncode, device.stderr) == (0, regular.stderr)
    response = dns.message.from_wire(response_wire(device.stderr))
    assert response.rcode() == dns.rcode.NOERROR
    assert [rrset.to_text() for rrset in response.answer] == [f"{args[-2]} 300 IN A {address(int(args[-2][4:9]))}"]


# --- the file changes while a server waits ---------------------------------

SERVED_COUNT = 5_000
ASKED = SERVED_COUNT - 1  # the last record: the lookup reads the whole table


def replace_by_rename(path, other):
    staged = path.with_name("mappings.bin.new")
    staged.write_bytes(other)
    os.replace(staged, path)


def rewrite_in_place(path, other):
    """What `cp other mappings.bin` does: the same file, cut to nothing, then
    the other bytes written into it (here fewer than it held)."""
    with open(path, "r+b") as out:
        out.truncate(0)
        out.write(other)


def cut_in_place(path, other):
    del other
    with open(path, "r+b") as out:
        out.truncate(os.path.getsize(path) // 3)


@pytest.mark.parametrize("change", [replace_by_rename, rewrite_in_place, cut_in_place],
                         ids=["renamed-over", "rewritten-in-place", "cut-in-place"])
def test_server_answers_from_the_table_it_loaded(tmp_path, change):
    compile_hosts(tmp_path, SERVED_COUNT)
    # A file of other records: the same names, other addresses, fewer of them.
    other = compile_hosts(tmp_path / "other", 10).replace(bytes([10, 0, 0]), bytes([10, 9, 9]))
    server = quorin_server(tmp_path, LOGIN, ["-s", "30"])
    try:
        port = server.wait_listening()
        change(tmp_path / "mappings.bin", other)
        query = dns.message.make_query(host(ASKED), "A")
        response = dns.query.udp(query, "127.0.0.1", port=port, timeout=5)
        status, stderr = server.finish()
    finally:
        server.kill()
    assert status == 0, stderr
    assert response.rcode() == dns.rcode.NOERROR
    assert [rrset.to_text() for rrset in response.answer] == [f"{host(ASKED)} 300 IN A {address(ASKED)}"]
    assert stderr.startswith(f"Listening on 127.0.0.1 port {port}\nReceived ") and "ERROR" not in stderr, stderr


@pytest.mark.skipif("SANITIZED_TREE" in os.environ, reason="holds 4 GiB; the plain tree's long run has it")
@pytest.mark.skipif("MAPPINGS_FILE_LONG" not in os.environ, reason="reads 4 GiB; the long run (ctest -L long) has it")
def test_endless_fifo_is_refused_at_the_limit(tmp_path):
    """A FIFO that never ends is read up to the most that 32-bit offsets
    cover, 4,294,967,295 bytes, and refused with one line when it goes on."""
    os.mkfifo(tmp_path / "mappings.bin")
    with open("/dev/zero", "rb") as zeros:
        # Opening the FIFO waits for quorin; cat ends once quorin stops reading.
        writer = subprocess.Popen(["sh", "-c", "exec cat > mappings.bin"], cwd=tmp_path, stdin=zeros,
                                  stderr=subprocess.DEVNULL)
    try:
        done = run_quorin(["host.stu.", "1"], tmp_path, timeout=600)
    finally:
        writer.kill()
        writer.wait(10)
    assert done.stderr == ("ERROR: The configuration file mappings.bin is more than the 4294967295 bytes that can "
                           "be loaded\nFailed to find lookup table mappings.bin\n")
    assert done.returncode == 1
