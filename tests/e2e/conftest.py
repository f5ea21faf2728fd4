"""Shared helpers of the end-to-end tests: where the built programs are, how
to make a mappings file from record text with the project's own tool, how to
run quorin once or as a server whose standard error is read as it comes, and
how to write and read the bytes of names and of quorin's hex dumps."""
import contextlib
import os
import pathlib
import re
import select
import subprocess
import sys
import termios
import time
import tty

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from login_list import (FIRST_PORT, LENT_POSITION, SHARED_POSITION, PositionsBusy,  # noqa: E402,F401
                        read_login_names, take_positions)
import login_list  # noqa: E402

QUORIN = os.environ.get("QUORIN", "")
MAPPINGS_TOOL = os.environ.get("MAPPINGS_TOOL", "")
FAKE_GETLOGIN = os.environ.get("FAKE_GETLOGIN", "")
FIXTURE_DIR = pathlib.Path(os.environ.get("FIXTURE_DIR", pathlib.Path(__file__).parent.parent / "fixtures"))
DATA_DIR = pathlib.Path(os.environ.get("DATA_DIR", pathlib.Path(__file__).parent.parent.parent / "data"))
SAMPLE_RECORDS = DATA_DIR / "sample.zone"
SOURCE_DIR = pathlib.Path(os.environ.get("SOURCE_DIR", pathlib.Path(__file__).parent.parent.parent))
# The login list the programs were built with (its copy in the build tree).
LOGIN_NAMES_FILE = pathlib.Path(os.environ.get("LOGIN_NAMES", SOURCE_DIR / "common" / "login_names.txt"))

# The type codes of the record types that quorin answers (RFC 1035 section
# 3.2.2, RFC 3596 for AAAA).
TYPES = {"A": 1, "NS": 2, "CNAME": 5, "SOA": 6, "PTR": 12, "MX": 15, "AAAA": 28}

# dig asking as quorin wants to be asked: no EDNS, no AD bit, no cookie, one
# try, and a truncated answer shown as it came.
DIG = ["dig", "+noedns", "+noad", "+nocookie", "+tries=1", "+time=2", "+ignore"]


# ------------------------------------------------------------ logins ------

LOGINS = read_login_names(LOGIN_NAMES_FILE)


def take_logins(count, fits=None, optional=False):
    """(name, port) of `count` logins of this file's own: the first free
    positions of the list the programs were built with (whose name `fits`,
    where given), held until the file's run ends, so that files can run side
    by side. A file whose needs the list cannot meet is skipped (or, with
    `optional`, gets None); one whose logins other files hold for too long
    fails."""
    try:
        positions = take_positions(LOGINS, count, fits)
    except PositionsBusy as busy:
        pytest.fail(str(busy), pytrace=False)
    if positions is None:
        if optional:
            return None
        pytest.skip(f"the login list holds {len(LOGINS)} names; this file needs {count} of its own"
                    + (" that fit" if fits else ""), allow_module_level=True)
    return [(LOGINS[position], FIRST_PORT + position) for position in positions]


def take_login(fits=None):
    return take_logins(1, fits)[0]


def login_at(position):
    """(name, port) of the login at `position` of the list the programs
    were built with, for a run that only names it; a test that serves there
    holds it with hold_position. Skipped where a short course list does not
    reach it."""
    if position >= len(LOGINS):
        pytest.skip(f"the login list holds {len(LOGINS)} names, none at position {position}",
                    allow_module_level=True)
    return LOGINS[position], FIRST_PORT + position


@contextlib.contextmanager
def hold_position(position):
    """The port of `position` to the caller alone while the block runs (the
    file's own, or one it asks for by number: LENT_POSITION, SHARED_POSITION),
    waiting for another file that holds it to let go."""
    try:
        with login_list.hold_position(position) as port:
            yield port
    except PositionsBusy as busy:
        pytest.fail(str(busy), pytrace=False)


def port_of(login):
    return FIRST_PORT + LOGINS.index(login)


# ------------------------------------------------------------ record text ---

def record_text_lines(text):
    """The record lines of record text, comments (from ';') and surrounding
    blanks removed, blank lines left out."""
    lines = []
    for raw in text.splitlines():
        line = raw.split(";", 1)[0].strip()
        if line:
            lines.append(line)
    return lines


def compile_mappings(text_file, out_dir):
    """Compiles a record text file into out_dir/mappings.bin with the tool."""
    out = pathlib.Path(out_dir) / "mappings.bin"
    subprocess.run([MAPPINGS_TOOL, "compile", str(text_file), str(out)], check=True,
                   capture_output=True, timeout=30)
    return out


# ------------------------------------------------------------ bytes -------

def wire_name(text):
    """Dotted text in binary format (RFC 1035 section 3.1): empty pieces
    dropped, "." the root, the zero byte at the end."""
    labels = [label for label in text.split(".") if label]
    return b"".join(bytes([len(label)]) + label.encode() for label in labels) + b"\0"


def byte_block(data):
    """The hex dump of quorin: two-space indent, groups of two bytes, sixteen
    bytes a line, a newline after the last byte."""
    out = "  "
    for i, b in enumerate(data):
        out += f"{b:02x}"
        if i + 1 == len(data):
            out += "\n"
        elif (i + 1) % 16 == 0:
            out += "\n  "
        elif i % 2 == 1:
            out += " "
    return out


BLOCK_LINE = re.compile(r"  [0-9a-f]{2,4}( [0-9a-f]{2,4})*")


def response_wire(stderr):
    """The bytes of the one block after "Response as byte block (N bytes):",
    as no-server mode prints it; every line of it must be a block line and
    N its length."""
    lines = stderr.split("\n")
    starts = [i for i, line in enumerate(lines) if re.fullmatch(r"Response as byte block \(\d+ bytes\):", line)]
    assert len(starts) == 1, stderr
    count = int(re.search(r"\((\d+) bytes\)", lines[starts[0]]).group(1))
    digits = ""
    for line in lines[starts[0] + 1:]:
        if line == "":
            break
        assert BLOCK_LINE.fullmatch(line), f"not a byte block line: {line!r}"
        digits += line.replace(" ", "")
    wire = bytes.fromhex(digits)
    assert len(wire) == count, f"block holds {len(wire)} bytes, header line says {count}"
    return wire


# ------------------------------------------------------------ running -----

def run_quorin(args, cwd, timeout=30, env=None):
    """Runs quorin in cwd; gives the CompletedProcess (stdout and stderr as text)."""
    return subprocess.run([QUORIN, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=timeout, env=env, stdin=subprocess.DEVNULL)


def quorin_env(login, logname=None):
    """The environment of a run whose getlogin() gives `login` (None: no
    name) and whose LOGNAME is `logname` (None: unset). The runner's own
    LOGNAME, often root's, never reaches a run that expects no login."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = FAKE_GETLOGIN
    env.pop("FAKE_LOGIN", None)
    env.pop("LOGNAME", None)
    if login is not None:
        env["FAKE_LOGIN"] = login
    if logname is not None:
        env["LOGNAME"] = logname
    return env


class StderrReader:
    """The standard error of a running process (opened with stderr=PIPE),
    read as it comes and never waited on past a deadline."""

    def __init__(self, proc):
        self.proc = proc
        self.raw = b""
        self.eof = False

    @property
    def text(self):
        return self.raw.decode(errors="replace")

    def read_some(self, deadline):
        """Reads what has come; False at the deadline or at the end."""
        left = deadline - time.monotonic()
        if self.eof or left <= 0:
            return False
        ready, _, _ = select.select([self.proc.stderr], [], [], left)
        if not ready:
            return False
        chunk = os.read(self.proc.stderr.fileno(), 65536)
        if not chunk:
            self.eof = True
            return False
        self.raw += chunk
        return True

    def wait_for(self, pattern, timeout, failure):
        """The first match of the regular expression `pattern` (multi-line)
        in what has come, once it has come; `failure` says what went wrong
        if it does not come within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        compiled = re.compile(pattern, re.M)
        while True:
            found = compiled.search(self.text)
            if found:
                return found
            if not self.read_some(deadline):
                pytest.fail(f"{failure}; stderr so far:\n{self.text}")

    def read_to_end(self, deadline):
        while self.read_some(deadline):
            pass


def start_capture(path, count, ports):
    """tshark capturing `count` datagrams to or from any of `ports` on lo
    into `path`, once its filter is in place. Skips the test where the
    runner may not capture (no root, no capture capability for dumpcap)."""
    wanted = " or ".join(f"udp port {port}" for port in ports)
    tshark = subprocess.Popen(["tshark", "-i", "lo", "-f", wanted, "-c", str(count), "-w", str(path)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    reader = StderrReader(tshark)
    # "Capture started" comes once the filter is in place, after "Capturing on".
    started = reader.wait_for(r"Capture started|permission to capture|capture session could not be initiated",
                              20, "tshark did not start capturing")
    if started.group(0) != "Capture started":
        stop_capture(tshark)
        line = next(line for line in reader.text.splitlines() if started.group(0) in line)
        pytest.skip(f"this runner may not capture on lo: {line}")
    return tshark


def stop_capture(tshark):
    if tshark.poll() is None:
        tshark.kill()
        tshark.wait()
    tshark.stderr.close()


class ListeningProgram:
    """One run of a program that serves on the login's port (quorin in
    server mode, dhcp-responder), its standard error read as it comes."""

    def __init__(self, command, login, cwd=None, logname=None):
        self.name = pathlib.Path(command[0]).name
        self.proc = subprocess.Popen(command, cwd=cwd, env=quorin_env(login, logname), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.reader = StderrReader(self.proc)

    @property
    def stderr(self):
        return self.reader.text

    def wait_listening(self, timeout=10):
        """The port of the "Listening" line, once the program has printed it."""
        found = self.reader.wait_for(r"^Listening on 127\.0\.0\.1 port (\d+)\n", timeout,
                                     f"{self.name} did not start listening")
        return int(found.group(1))

    def finish(self, timeout=10):
        """Waits for the end of the run: (exit status, all of standard error)."""
        deadline = time.monotonic() + timeout
        self.reader.read_to_end(deadline)
        try:
            status = self.proc.wait(max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail(f"{self.name} did not end; stderr so far:\n{self.stderr}")
        return status, self.stderr

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


def quorin_server(cwd, login, args=(), logname=None):
    """quorin in server mode, in the folder of its mappings.bin."""
    return ListeningProgram([QUORIN, *args], login, cwd=cwd, logname=logname)


# ------------------------------------------------------------ fixtures ----

@pytest.fixture
def sample_dir(tmp_path):
    """A folder holding mappings.bin made from the shipped sample records."""
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    return tmp_path


@pytest.fixture
def records_dir(tmp_path):
    """Makes a folder with mappings.bin from record text given inline."""
    def make(text):
        source = tmp_path / "records.zone"
        source.write_text(text)
        compile_mappings(source, tmp_path)
        return tmp_path
    return make


def started_programs(start_one):
    """The body of a fixture that starts programs with `start_one` and kills
    every one of them at the end of the test."""
    started = []

    def start(*args, **kwargs):
        program = start_one(*args, **kwargs)
        started.append(program)
        return program

    yield start
    for program in started:
        program.kill()


@pytest.fixture
def start_server(sample_dir):
    """Starts quorin servers, by default in the sample folder; all are
    killed at the end of the test."""
    yield from started_programs(lambda login, args=(), cwd=sample_dir, logname=None:
                                quorin_server(cwd, login, args, logname))


# ------------------------------------------------------------ responder ---

RESPONDER = os.environ.get("RESPONDER", "")


def dhcp_responder(login, args=(), logname=None):
    """dhcp-responder serving on the login's port."""
    return ListeningProgram([RESPONDER, *args], login, logname=logname)


@pytest.fixture
def start_responder():
    """Starts dhcp-responder processes; all are killed at the end of the test."""
    yield from started_programs(dhcp_responder)


# ------------------------------------------------------------ client ------
# The DHCP client simulator: run with a login through the getlogin stand-in,
# against a UDP peer of the test whose replies scapy builds; what client
# prints is set beside texts made here from scapy's reading of the bytes.
import socket
import threading

CLIENT = os.environ.get("CLIENT", "")


def run_client(args, login, cwd=None, timeout=60, logname=None):
    """Runs client once with the login name `login` (None: no name) and
    LOGNAME `logname` (None: unset)."""
    return subprocess.run([CLIENT, *args], cwd=cwd, capture_output=True, text=True, timeout=timeout,
                          env=quorin_env(login, logname), stdin=subprocess.DEVNULL)


class HeldTerminal:
    """A pseudo-terminal as a program's standard output (line-buffered there,
    so every line is written as it is printed), whose output the test can
    stop and start again as Ctrl-S and Ctrl-Q do: while it is stopped, the
    program's next write waits. A peer that stops it before it sends two
    datagrams and starts it after the second knows that both are queued
    before the program, which prints what it received before it sends again,
    can send its next message. Everything written is read as it comes."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # no newline translation
        self.raw = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every slave end is closed
                return
            if not chunk:
                return
            self.raw += chunk

    def stop(self):
        termios.tcflow(self.slave, termios.TCOOFF)

    def start(self):
        termios.tcflow(self.slave, termios.TCOON)

    def run(self, command, login):
        """Runs `command` with the login name `login` and this terminal as
        its standard output; gives (exit status, standard output, standard
        error)."""
        try:
            proc = subprocess.run(command, stdout=self.slave, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  env=quorin_env(login), timeout=60)
        finally:
            self.start()
            os.close(self.slave)
            self.reader.join(10)
            os.close(self.master)
        return proc.returncode, self.raw.decode(), proc.stderr.decode()


def write_script(folder, text, name="script"):
    path = pathlib.Path(folder) / name
    path.write_text(text)
    return path


class DhcpPeer:
    """A UDP socket of the test on 127.0.0.1:port, served by a thread: every
    datagram is kept in `received`, and `answer(datagram)` gives the bytes
    sent back (None: no reply; a list: each datagram of it, back to back);
    `replied(datagram)`, when given, is called once they have gone."""

    def __init__(self, port, answer, replied=None):
        self.answer = answer
        self.replied = replied
        self.received = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.05)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            try:
                data, sender = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            self.received.append(data)
            self.send_replies(self.answer(data), sender)
            if self.replied is not None:
                self.replied(data)

    def send_replies(self, reply, sender):
        """Sends what `answer` gave back to the sender; a peer that answers
        otherwise (late, elsewhere, twice) overrides this."""
        for datagram in reply if isinstance(reply, list) else [reply]:
            if datagram is not None:
                self.sock.sendto(datagram, sender)

    def collect(self):
        """Every datagram that came, once the client has ended: the thread
        is stopped, and what still waits in the socket (a last DHCPRELEASE,
        say) is read and given to `answer` too, its reply not sent."""
        self.stopping.set()
        self.thread.join(5)
        self.sock.setblocking(False)
        while True:
            try:
                data = self.sock.recv(65536)
            except BlockingIOError:
                return self.received
            self.received.append(data)
            self.answer(data)

    def close(self):
        self.stopping.set()
        self.thread.join(5)
        self.sock.close()


@pytest.fixture
def dhcp_peer():
    """Starts DhcpPeer(port, answer, replied) peers; all are closed at the end."""
    peers = []

    def start(port, answer, replied=None):
        peer = DhcpPeer(port, answer, replied)
        peers.append(peer)
        return peer

    yield start
    for peer in peers:
        peer.close()


HARDWARE_NAMES = {1: "Ethernet (10Mb)", 6: "IEEE 802 Networks", 7: "ARCNET", 15: "Frame Relay", 18: "Fibre Channel"}
DHCP_TYPE_NAMES = {1: "DHCP Discover", 2: "DHCP Offer", 3: "DHCP Request", 4: "DHCP Decline", 5: "DHCP ACK",
                   6: "DHCP NAK", 7: "DHCP Release", 8: "DHCP Inform"}
RULE = "-" * 54


def client_hex_rows(data):
    """client's hex dump: " %02x" a byte, rows of 32, " ." after the 8th and
    24th byte, two spaces after the 16th, an empty line at the end."""
    out = ""
    for k, b in enumerate(data, 1):
        out += f" {b:02x}"
        if k % 32 == 0:
            out += "\n"
        elif k % 16 == 0:
            out += "  "
        elif k % 8 == 0:
            out += " ."
    if len(data) % 32:
        out += "\n"
    return out + "\n"


def split_seconds(v):
    return f"{v // 86400} Days, {v % 86400 // 3600}:{v % 3600 // 60:02d}:{v % 60:02d}"


def client_field_dump(packet, chaddr_bytes=None):
    """The field dump that client prints of a message, made from scapy's
    BOOTP/DHCP reading of it (`packet`); `chaddr_bytes` are the hlen bytes
    from offset 28, when they are to be taken from elsewhere."""
    from scapy.layers.dhcp import DHCP
    htype_name = HARDWARE_NAMES.get(packet.htype)
    chaddr = chaddr_bytes if chaddr_bytes is not None else bytes(packet.chaddr)[:packet.hlen]
    lines = [RULE, "BOOTP Options", RULE,
             f"Op Code (op) = {packet.op} [{'BOOTREQUEST' if packet.op == 1 else 'BOOTREPLY'}]",
             f"Hardware Type (htype) = {packet.htype}" + (f" [{htype_name}]" if htype_name else ""),
             f"Hardware Address Length (hlen) = {packet.hlen}",
             f"Hops (hops) = {packet.hops}",
             f"Transaction ID (xid) = {packet.xid} (0x{packet.xid:x})",
             f"Seconds (secs) = {split_seconds(packet.secs)}",
             f"Flags (flags) = {int(packet.flags)}",
             f"Client IP Address (ciaddr) = {packet.ciaddr}",
             f"Your IP Address (yiaddr) = {packet.yiaddr}",
             f"Server IP Address (siaddr) = {packet.siaddr}",
             f"Relay IP Address (giaddr) = {packet.giaddr}",
             f"Client Ethernet Address (chaddr) = {chaddr.hex()}"]
    if DHCP in packet:
        values = {}
        for option in packet[DHCP].options:
            if isinstance(option, tuple):
                values[option[0]] = option[1]
        lines += [RULE, "DHCP Options", RULE, "Magic Cookie = [OK]"]
        if "message-type" in values:
            code = values["message-type"]
            lines.append(f"Message Type = {DHCP_TYPE_NAMES.get(code, f'(unknown type {code})')}")
        if "requested_addr" in values:
            lines.append(f"Request = {values['requested_addr']}")
        if "lease_time" in values:
            lines.append(f"IP Address Lease Time = {split_seconds(values['lease_time'])}")
        if "server_id" in values:
            lines.append(f"Server Identifier = {values['server_id']}")
    return "\n".join(lines) + "\n"


def client_send_banner(length):
    return f"{'+' * 25}\nCLIENT SENDING {length} BYTES:\n{'+' * 25}\n\n"


def client_receive_banner(length):
    return f"\n{'+' * 26}\nCLIENT RECEIVED {length} BYTES:\n{'+' * 26}\n\n"


CLIENT_RELEASE_BANNER = f"\n{'+' * 37}\nNO RESPONSE IS NEEDED FOR DHCPRELEASE\n{'+' * 37}\n\n"
CLIENT_NO_REPLY = "ERROR: Failed to read response from server\n"


def client_invalid_banners(message):
    """The check's message, then the banners around the raw bytes (which go
    to standard error)."""
    return f"{message}\n{'+' * 29}\nCLIENT RECEIVED INVALID DATA:\n\n{'+' * 29}\n"


def scapy_client_message(mtype, xid, chaddr="0a1b2c3d4e5f", sid=None, reqid=None, htype=1):
    """The message client must send for a script line, built by scapy:
    option 53, then 54 for a DHCPREQUEST or DHCPRELEASE, 50 for a
    DHCPREQUEST, End; a DHCPRELEASE names reqid in ciaddr."""
    from scapy.layers.dhcp import BOOTP, DHCP
    options = [("message-type", mtype)]
    if mtype in (3, 7):
        options.append(("server_id", sid or "0.0.0.0"))
    if mtype == 3:
        options.append(("requested_addr", reqid or "0.0.0.0"))
    address = bytes.fromhex(chaddr)
    return bytes(BOOTP(op=1, htype=htype, hlen=len(address), xid=xid, chaddr=address,
                       ciaddr=(reqid or "0.0.0.0") if mtype == 7 else "0.0.0.0")
                 / DHCP(options=options + ["end"]))


def client_exchange_text(sent, reply=None, refusal=None):
    """What client prints on standard output for one line: the message sent,
    then the release banner, the receive error (no reply), the valid reply,
    or (with `refusal`, the check's message as printed) the refused reply."""
    from scapy.layers.dhcp import BOOTP, DHCP
    packet = BOOTP(sent)
    out = client_send_banner(len(sent)) + client_field_dump(packet)
    if packet[DHCP].options[0] == ("message-type", 7):
        return out + CLIENT_RELEASE_BANNER
    if reply is None:
        return out + CLIENT_NO_REPLY
    received = reply[:576]
    out += client_receive_banner(len(received))
    if refusal is not None:
        return out + client_invalid_banners(refusal)
    return out + client_field_dump(BOOTP(received)) + "\n"
