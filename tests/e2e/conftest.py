"""Shared helpers of the end-to-end tests: where the built programs are, how
to make a mappings file from record text with the project's own tool, how to
run quorin once or as a server whose standard error is read as it comes, and
how to write and read the bytes of names and of quorin's hex dumps."""
import os
import pathlib
import re
import select
import subprocess
import time

import pytest

QUORIN = os.environ.get("QUORIN", "")
MAPPINGS_TOOL = os.environ.get("MAPPINGS_TOOL", "")
FAKE_GETLOGIN = os.environ.get("FAKE_GETLOGIN", "")
FIXTURE_DIR = pathlib.Path(os.environ.get("FIXTURE_DIR", pathlib.Path(__file__).parent.parent / "fixtures"))
DATA_DIR = pathlib.Path(os.environ.get("DATA_DIR", pathlib.Path(__file__).parent.parent.parent / "data"))
SAMPLE_RECORDS = DATA_DIR / "sample.zone"

# The type codes of the record types that quorin answers (RFC 1035 section
# 3.2.2, RFC 3596 for AAAA).
TYPES = {"A": 1, "NS": 2, "CNAME": 5, "SOA": 6, "PTR": 12, "MX": 15, "AAAA": 28}

# dig asking as quorin wants to be asked: no EDNS, no AD bit, no cookie, one
# try, and a truncated answer shown as it came.
DIG = ["dig", "+noedns", "+noad", "+nocookie", "+tries=1", "+time=2", "+ignore"]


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


def quorin_env(login):
    """The environment of a quorin run whose login name is `login` (None: no name)."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = FAKE_GETLOGIN
    env.pop("FAKE_LOGIN", None)
    if login is not None:
        env["FAKE_LOGIN"] = login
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


class Server:
    """One quorin process in server mode, its standard error read as it comes."""

    def __init__(self, cwd, login, args=()):
        self.proc = subprocess.Popen([QUORIN, *args], cwd=cwd, env=quorin_env(login), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.reader = StderrReader(self.proc)

    @property
    def stderr(self):
        return self.reader.text

    def wait_listening(self, timeout=10):
        """The port of the "Listening" line, once the server has printed it."""
        found = self.reader.wait_for(r"^Listening on 127\.0\.0\.1 port (\d+)\n", timeout,
                                     "quorin did not start listening")
        return int(found.group(1))

    def finish(self, timeout=10):
        """Waits for the end of the run: (exit status, all of standard error)."""
        deadline = time.monotonic() + timeout
        self.reader.read_to_end(deadline)
        try:
            status = self.proc.wait(max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail(f"quorin did not end; stderr so far:\n{self.stderr}")
        return status, self.stderr

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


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


@pytest.fixture
def start_server(sample_dir):
    """Starts quorin servers, by default in the sample folder; all are
    killed at the end of the test."""
    started = []

    def start(login, args=(), cwd=sample_dir):
        server = Server(cwd, login, args)
        started.append(server)
        return server

    yield start
    for server in started:
        server.kill()


# ------------------------------------------------------------ responder ---

RESPONDER = os.environ.get("RESPONDER", "")


class Responder:
    """One dhcp-responder process, its standard error read as it comes."""

    def __init__(self, login, args=()):
        self.proc = subprocess.Popen([RESPONDER, *args], env=quorin_env(login), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.reader = StderrReader(self.proc)

    @property
    def stderr(self):
        return self.reader.text

    def wait_listening(self, timeout=10):
        """The port of the "Listening" line, once the responder has printed it."""
        found = self.reader.wait_for(r"^Listening on 127\.0\.0\.1 port (\d+)\n", timeout,
                                     "dhcp-responder did not start listening")
        return int(found.group(1))

    def finish(self, timeout=10):
        """Waits for the end of the run: (exit status, all of standard error)."""
        deadline = time.monotonic() + timeout
        self.reader.read_to_end(deadline)
        try:
            status = self.proc.wait(max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.kill()
            pytest.fail(f"dhcp-responder did not end; stderr so far:\n{self.stderr}")
        return status, self.stderr

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(5)
        self.proc.stdout.close()
        self.proc.stderr.close()


@pytest.fixture
def start_responder():
    """Starts dhcp-responder processes; all are killed at the end of the test."""
    started = []

    def start(login, args=()):
        responder = Responder(login, args)
        started.append(responder)
        return responder

    yield start
    for responder in started:
        responder.kill()
