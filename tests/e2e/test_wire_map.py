"""wire-map over what the user already has: the text of a quorin run piped
in, of client -d against dhcp-responder -d, and a capture of the loopback
interface made by tshark; each page's messages set beside what dnspython,
scapy and tshark read in the same bytes, and opened in the browser
(tests/e2e/browser.py): no console error, no request, the fields named as
the walk names them. And the refusals: one line, status 2, no page.

Without the browser these tests read the page's frame (the title, the
preface lines, each <section> with its heading as <h2>) and the bytes of
each message that the page's data holds.

Logins of this file: two of its own, the second a port nothing serves on."""
import datetime
import html.parser
import json
import os
import shlex
import shutil
import socket
import subprocess

import pytest

from browser import browser  # noqa: F401
from conftest import (CLIENT, DATA_DIR, DIG, QUORIN, SAMPLE_RECORDS, compile_mappings, dhcp_responder, quorin_env,
                      quorin_server, response_wire, run_quorin, start_capture, stop_capture, take_logins)

WIRE_MAP = os.environ.get("WIRE_MAP", "")
pytestmark = pytest.mark.skipif(not WIRE_MAP,
                                reason="wire-map is not built (libpcap-dev was missing at configure time)")

(LOGIN, PORT), (_, OTHER_PORT) = take_logins(2)

NO_DUMP = "not a capture file and no dump lines in it"


def run_wire_map(args, cwd, stdin_text=None, env=None, stdin=None):
    return subprocess.run([WIRE_MAP, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=60,
                          input=stdin_text, stdin=stdin if stdin_text is None else None,
                          env=env if env is not None else quorin_env(None))


class PageSections(html.parser.HTMLParser):
    """The page's title, its preface lines, each section as (heading, its
    text: lines and message headings) and each message's bytes (the page's
    data gives every message's bytes as hex first). Style and script text
    is not text of the page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = ""
        self.preface = []
        self.sections = []
        self.data = ""
        self._open = []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section":
            self.sections.append(["", []])
        if tag in ("title", "h2", "style", "script", "section", "noscript") or \
                (tag == "p" and attrs.get("class") == "preface"):
            self._open.append("preface" if tag == "p" else "data" if attrs.get("id") == "map-data" else tag)
            if self._open[-1] == "preface":
                self.preface.append("")

    def handle_endtag(self, tag):
        if self._open and (self._open[-1] == tag or (tag == "p" and self._open[-1] == "preface") or
                           (tag == "script" and self._open[-1] == "data")):
            self._open.pop()

    def handle_data(self, data):
        where = self._open[-1] if self._open else ""
        if where == "title":
            self.title += data
        elif where == "preface":
            self.preface[-1] += data
        elif where == "data":
            self.data += data
        elif where == "h2":
            self.sections[-1][0] += data
        elif where == "section":
            self.sections[-1][1].append(data)

    def messages(self):
        return [bytes.fromhex(message[0]) for message in json.loads(self.data)["m"]]


def read_page(text):
    parser = PageSections()
    parser.feed(text)
    parser.close()
    assert text.startswith("<!DOCTYPE html>"), text[:100]
    return parser


def headings(page):
    return [heading.strip() for heading, _ in page.sections]


def section_text(page, index):
    return " ".join(" ".join(page.sections[index][1]).split())


def folder_listing(folder):
    return sorted(p.name for p in folder.iterdir())


def open_in_browser(browser, path, shot):
    """Opens the page (its screenshot named `shot`): no console error, no
    request but its own file."""
    errors, requests = browser.open(path, shot)
    assert errors == []
    assert requests == [path.resolve().as_uri()]


def field_entries(browser, message):
    """The entries of message `message`'s field list, as the page shows them."""
    return [e.text for e in browser.find_all(f"#m{message} a.field")]


def info(browser, message):
    box = browser.find(f"#info-{message}")
    return [box.find_element("css selector", "." + part).text for part in ("info-name", "info-value", "info-rfc")]


def bytes_marked(browser, cls, message):
    return browser.script(
        "return Array.from(document.querySelectorAll('.b.' + arguments[0] + '[data-m=\"' + arguments[1] + '\"]'))"
        ".map(e => +e.dataset.o)", cls, message)


def shown_bytes(browser, message):
    """The bytes the page draws for message `message`, read off its byte elements."""
    return bytes.fromhex("".join(browser.script(
        "return Array.from(document.querySelectorAll('.b[data-m=\"' + arguments[0] + '\"]'))"
        ".map(e => e.textContent)", message)))


# --------------------------------------------------------- refusals ---

def test_input_without_dumps_is_refused_and_no_page_is_left(tmp_path):
    (tmp_path / "notes.txt").write_text("Using fake packet:\n  this is not a dump\n")
    (tmp_path / "page.html").write_text("the page of an earlier run\n")
    before = folder_listing(tmp_path)
    result = run_wire_map(["-o", "page.html", "notes.txt"], tmp_path)
    assert (result.returncode, result.stdout, result.stderr) == (2, "", f"notes.txt: {NO_DUMP}\n")
    # The earlier page stands as it was, and no temporary file is left.
    assert (tmp_path / "page.html").read_text() == "the page of an earlier run\n"
    assert folder_listing(tmp_path) == before

    # One bad input among good ones: still no page at all.
    good = tmp_path / "good.txt"
    good.write_text(run_quorin(["host.stu.", "1"], compile_mappings(SAMPLE_RECORDS, tmp_path).parent).stderr)
    result = run_wire_map(["-o", "new.html", "good.txt", "notes.txt"], tmp_path)
    assert (result.returncode, result.stderr) == (2, f"notes.txt: {NO_DUMP}\n")
    assert not (tmp_path / "new.html").exists()


@pytest.mark.parametrize("args, stdin_text, line", [
    ([], "", f"standard input: {NO_DUMP}"),
    (["-"], "\x00\x01binary\xff\n", f"standard input: {NO_DUMP}"),
    (["missing.txt"], None, "missing.txt: No such file or directory"),
    (["."], None, ".: Is a directory"),
    # A name that is not printable is escaped on the line.
    (["bad\x1bname"], None, "bad\\027name: No such file or directory"),
], ids=["empty stdin", "binary stdin", "missing file", "folder", "escaped name"])
def test_bad_inputs_get_one_line_and_status_2(tmp_path, args, stdin_text, line):
    result = run_wire_map(args, tmp_path, stdin_text=stdin_text, stdin=subprocess.DEVNULL)
    assert (result.returncode, result.stdout, result.stderr) == (2, "", line + "\n")
    assert folder_listing(tmp_path) == []


@pytest.mark.parametrize("args, first_line", [
    (["-p", "70000"], "wire-map: -p needs a port from 0 to 65535 (0: every port), not '70000'"),
    (["-p", "53x"], "wire-map: -p needs a port from 0 to 65535 (0: every port), not '53x'"),
    (["-o", ""], "wire-map: -o needs a file name (- for standard output), not ''"),
    (["-o"], "wire-map: -o needs a value"),
    (["-x"], "wire-map: unknown option -x"),
])
def test_refused_command_line_gives_its_reason_then_the_usage(tmp_path, args, first_line):
    result = run_wire_map(args, tmp_path, stdin=subprocess.DEVNULL)
    assert result.returncode == 2
    lines = result.stderr.splitlines()
    assert lines[0] == first_line
    assert lines[1].startswith("wire-map, ") and lines[2] == "Usage: wire-map [-o FILE] [-p PORT] [INPUT...]"
    assert folder_listing(tmp_path) == []


def test_help_goes_to_standard_output(tmp_path):
    result = run_wire_map(["-h"], tmp_path)
    assert (result.returncode, result.stderr) == (0, "")
    assert "Usage: wire-map [-o FILE] [-p PORT] [INPUT...]\n" in result.stdout


def test_page_file_that_cannot_be_written_is_refused_before_reading(tmp_path):
    (tmp_path / "page.html").symlink_to(tmp_path / "nowhere" / "page.html")
    result = run_wire_map(["-o", "page.html"], tmp_path, stdin_text="no dump here\n")
    assert (result.returncode, result.stderr) == (
        2, "ERROR: cannot write the page to page.html: a symbolic link to no file\n")
    result = run_wire_map(["-o", "no/such/folder.html"], tmp_path, stdin_text="")
    assert (result.returncode, result.stderr) == (
        2, "ERROR: cannot write the page to no/such/folder.html: No such file or directory\n")


# ------------------------------------------------------ quorin's text ---

def quorin_pipe(folder, args, wire_args):
    """quorin ARGS 2>&1 | wire-map WIRE_ARGS, in `folder`, as the README shows it."""
    command = (" ".join(shlex.quote(a) for a in [QUORIN, *args]) + " 2>&1 | " +
               " ".join(shlex.quote(a) for a in [WIRE_MAP, *wire_args]))
    return subprocess.run(command, shell=True, cwd=folder, capture_output=True, text=True, timeout=60,
                          env=quorin_env(None), stdin=subprocess.DEVNULL)


def quorin_blocks(stderr):
    """The byte blocks of a no-server run: the query after "Using fake
    packet:", the response (conftest's reading of it)."""
    lines = stderr.split("\n")
    start = lines.index("Using fake packet:") + 1
    query = bytes.fromhex("".join(lines[start:lines.index("", start)]).replace(" ", ""))
    return query, response_wire(stderr)


@pytest.fixture(scope="module")
def quorin_page(tmp_path_factory):
    """The page of quorin host.stu. 1 2>&1 | wire-map, with what quorin printed."""
    folder = tmp_path_factory.mktemp("quorin")
    compile_mappings(SAMPLE_RECORDS, folder)
    result = quorin_pipe(folder, ["host.stu.", "1"], [])
    assert result.returncode == 0, result.stderr
    return folder / "wire-map.html", result.stdout, run_quorin(["host.stu.", "1"], folder).stderr


def test_page_of_a_quorin_run_piped_in(quorin_page):
    path, stdout, stderr = quorin_page
    assert stdout == (f"wire-map: 2 messages drawn in wire-map.html; open it in any browser: "
                      f"file://{path.resolve()}\n")
    page = read_page(path.read_text())
    assert page.title == "Byte map of standard input"
    assert headings(page) == ["1. Using fake packet:", "2. Response as byte block (58 bytes):"]
    assert section_text(page, 0).startswith("standard input, lines 2-3")
    assert page.messages() == list(quorin_blocks(stderr))
    lines = stderr.count("\n")
    assert page.preface == [f"standard input: the text of a run, {lines} lines: 2 messages "
                            "(2 DNS from byte blocks)"]


def test_page_of_a_quorin_run_in_the_browser(browser, quorin_page):
    import dns.message
    path, _, stderr = quorin_page
    open_in_browser(browser, path, "quorin-host")
    query, reply = quorin_blocks(stderr)
    assert shown_bytes(browser, 0) == query and shown_bytes(browser, 1) == reply
    # dnspython's reading of the reply: the first answer's TTL, under the
    # walk's name, on exactly its 4 bytes (the first answer follows the
    # question: its 2-byte pointer, TYPE and CLASS come before the TTL).
    response = dns.message.from_wire(reply)
    ttl_offset = len(query) + 2 + 2 + 2
    assert int.from_bytes(reply[ttl_offset:ttl_offset + 4], "big") == response.answer[0].ttl
    browser.hover(f'.b[data-m="1"][data-o="{ttl_offset}"]')
    assert info(browser, 1) == ["answer 1 ttl", f"{response.answer[0].ttl} seconds", "RFC 1035 4.1.3"]
    assert bytes_marked(browser, "hl", 1) == list(range(ttl_offset, ttl_offset + 4))
    entries = field_entries(browser, 1)
    addresses = [rdata.address for rrset in response.answer for rdata in rrset]
    for number, address in enumerate(addresses, 1):
        assert any(f"answer {number} rdata address" in e and address in e for e in entries), entries
    assert not any("answer" in e for e in field_entries(browser, 0))


def test_page_on_standard_output_and_debug_output(tmp_path):
    # -d adds a block for each record added to the response: not messages.
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    result = quorin_pipe(tmp_path, ["-d", "host.stu.", "1"], ["-o", "-"])
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    assert folder_listing(tmp_path) == ["mappings.bin"]
    page = read_page(result.stdout)
    assert headings(page) == ["1. Using fake packet:", "2. Response as byte block (58 bytes):"]
    assert page.preface[0].endswith("; 2 blocks of one resource record each left out, each part of a response "
                                    "drawn whole")
    assert page.messages() == list(quorin_blocks(run_quorin(["host.stu.", "1"], tmp_path).stderr))


def test_page_of_many_messages_keeps_every_one_in_order(tmp_path):
    # Many more messages than the page holds in memory at once: every one
    # is on the page, in order, numbered across the inputs, and the page
    # on standard output is the page in the file.
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    run = run_quorin(["host.stu.", "1"], tmp_path).stderr
    blocks = list(quorin_blocks(run))
    (tmp_path / "runs.txt").write_text(run * 400)
    (tmp_path / "one.txt").write_text(run)
    result = run_wire_map(["-o", "page.html", "runs.txt", "one.txt"], tmp_path)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    assert result.stdout.startswith("wire-map: 802 messages drawn in page.html; ")
    text = (tmp_path / "page.html").read_text()
    page = read_page(text)
    assert page.messages() == blocks * 401
    assert [h.split(". ", 1)[0] for h in headings(page)] == [str(n) for n in range(1, 803)]
    assert headings(page)[-1] == "802. Response as byte block (58 bytes):"
    assert page.preface[0].startswith("runs.txt: the text of a run, ")
    assert page.preface[0].endswith(": 800 messages (800 DNS from byte blocks)")
    assert text.endswith("</html>\n")
    piped = run_wire_map(["-o", "-", "runs.txt", "one.txt"], tmp_path)
    assert (piped.returncode, piped.stderr) == (0, "")
    assert piped.stdout == text


@pytest.mark.parametrize("output, name", [("-", "standard output"), ("/dev/full", "/dev/full")])
def test_page_that_cannot_be_written_whole_is_refused(tmp_path, output, name):
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    (tmp_path / "run.txt").write_text(run_quorin(["host.stu.", "1"], tmp_path).stderr * 50)
    with open("/dev/full", "w") as full:
        result = subprocess.run([WIRE_MAP, "-o", output, "run.txt"], cwd=tmp_path, stdout=full,
                                stderr=subprocess.PIPE, text=True, timeout=60, env=quorin_env(None))
    assert (result.returncode, result.stderr) == \
        (2, f"ERROR: cannot write the page to {name}: No space left on device\n")


def test_server_mode_text_and_a_file_name_of_markup(tmp_path, browser):
    # quorin -s's narration of one query, saved to a file whose name holds
    # markup: the title shows it as text and nothing of it runs.
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    server = quorin_server(tmp_path, LOGIN, ["-s", "5"])
    try:
        assert server.wait_listening(timeout=10) == PORT
        dig = subprocess.run([*DIG, "@127.0.0.1", "-p", str(PORT), "mail.stu", "MX"], capture_output=True,
                             timeout=10, check=True, text=True)
        status, narration = server.finish(timeout=10)
    finally:
        server.kill()
    assert status == 0, narration
    name = "<img src=x onerror=pwned=1>.txt"
    (tmp_path / name).write_text(narration)
    result = run_wire_map(["-o", "page.html", name], tmp_path)
    assert result.returncode == 0, result.stderr
    raw = (tmp_path / "page.html").read_text()
    assert "<img" not in raw
    page = read_page(raw)
    assert page.title == f"Byte map of {name}"
    found = headings(page)
    assert len(found) == 2, found
    assert found[0].startswith("1. Received ") and " bytes from 127.0.0.1:" in found[0]
    assert found[1].startswith("2. Sending response to 127.0.0.1:")
    query, reply = page.messages()
    assert f";; MSG SIZE  rcvd: {len(reply)}" in dig.stdout
    open_in_browser(browser, tmp_path / "page.html", "server-mode")
    assert browser.driver.title == f"Byte map of {name}"
    assert browser.script("return typeof window.pwned") == "undefined"
    entries = field_entries(browser, 1)
    assert any(e.startswith("rd answer 2 rdata preference") for e in entries), entries
    assert any("length 3: mx2" in e for e in entries), entries


# -------------------------------------------------------- client -d ---

def client_debug_run(folder, script, responder_args=()):
    """client -d SCRIPT against dhcp-responder: client's standard output
    and standard error in one stream, in the order written, and the
    responder's narration."""
    responder = dhcp_responder(LOGIN, ["-n", "3", "-s", "20", *responder_args])
    try:
        assert responder.wait_listening() == PORT
        result = subprocess.run([CLIENT, "-d", str(script)], cwd=folder, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, timeout=60, env=quorin_env(LOGIN),
                                stdin=subprocess.DEVNULL)
        status, narration = responder.finish(timeout=20)
        assert status == 0, narration
    finally:
        responder.kill()
    assert result.returncode == 0, result.stdout
    return result.stdout, narration


def client_rows(text):
    """The bytes of each hex dump in client -d's text, read here: the rows
    of " %02x" bytes and their " ." and wide gaps, up to the empty line."""
    messages = []
    current = None
    for line in text.split("\n"):
        if line.startswith(" ") and all(c in "0123456789abcdef ." for c in line) and line.strip():
            current = (current or b"") + bytes.fromhex(line.replace(".", ""))
        elif current is not None:
            messages.append(current)
            current = None
    return messages


@pytest.fixture(scope="module")
def client_page(tmp_path_factory):
    """The page of client -d's run, the run's text and the page of the
    responder's narration under -d."""
    folder = tmp_path_factory.mktemp("client")
    text, narration = client_debug_run(folder, DATA_DIR / "full-exchange", ["-d"])
    (folder / "client.txt").write_text(text)
    (folder / "responder.txt").write_text(narration)
    for name in ("client", "responder"):
        result = run_wire_map(["-o", f"{name}.html", f"{name}.txt"], folder)
        assert result.returncode == 0, result.stderr
    return folder / "client.html", text, folder / "responder.html"


def test_page_of_client_debug_against_the_responder(client_page):
    from scapy.layers.dhcp import BOOTP, DHCP
    path, text, _ = client_page
    page = read_page(path.read_text())
    assert headings(page) == ["1. CLIENT SENDING 244 BYTES:", "2. CLIENT RECEIVED 256 BYTES:",
                              "3. CLIENT SENDING 256 BYTES:", "4. CLIENT RECEIVED 256 BYTES:",
                              "5. CLIENT SENDING 250 BYTES:"]
    assert page.messages() == client_rows(text)
    assert page.preface == [f"client.txt: the text of a run, {text.count(chr(10))} lines: 5 messages "
                            "(5 DHCP from hex rows)"]
    # scapy reads the five messages of the exchange in them.
    types = [dict(o for o in BOOTP(m)[DHCP].options if isinstance(o, tuple))["message-type"]
             for m in page.messages()]
    assert types == [1, 2, 3, 5, 7]


def test_page_of_the_responders_rows(client_page):
    # dhcp-responder -d: each datagram received and each reply sent, in rows
    # led by their offsets; the same five messages as client showed.
    _, text, responder_path = client_page
    page = read_page(responder_path.read_text())
    assert page.messages() == client_rows(text)
    found = headings(page)
    assert [h.split(" ", 2)[1] for h in found] == ["Datagram", "Sending", "Datagram", "Sending", "Datagram"]
    assert found[1].startswith("2. Sending DHCPOFFER of 256 bytes to 127.0.0.1:")


def test_page_of_client_debug_in_the_browser(browser, client_page):
    from scapy.layers.dhcp import BOOTP
    path, text, _ = client_page
    open_in_browser(browser, path, "client-exchange")
    names = ["DHCPDISCOVER", "DHCPOFFER", "DHCPREQUEST", "DHCPACK", "DHCPRELEASE"]
    for index, message in enumerate(client_rows(text)):
        assert shown_bytes(browser, index) == message
        entries = field_entries(browser, index)
        packet = BOOTP(message)
        assert any("option 53 (DHCP message type) value" in e and names[index] in e for e in entries), entries
        assert any("yiaddr" in e and packet.yiaddr in e for e in entries), entries
    # The offer's lease time: option 51 follows 53 (3 bytes) and 54 (6 bytes).
    lease = 240 + 3 + 6 + 2
    browser.hover(f'.b[data-m="1"][data-o="{lease}"]')
    assert info(browser, 1) == ["option 51 (IP address lease time) value", "3600 seconds", "RFC 2132 9.2"]
    assert bytes_marked(browser, "hl", 1) == list(range(lease, lease + 4))


def test_several_inputs_and_one_text_of_both_programs(quorin_page, client_page, tmp_path):
    _, _, quorin_text = quorin_page
    _, client_text, _ = client_page
    (tmp_path / "quorin.txt").write_text(quorin_text)
    (tmp_path / "client.txt").write_text(client_text)
    both = run_wire_map(["-o", "-", "quorin.txt", "client.txt"], tmp_path)
    assert both.returncode == 0, both.stderr
    page = read_page(both.stdout)
    assert page.title == "Byte map of quorin.txt and client.txt"
    assert [h.split(". ", 1)[0] for h in headings(page)] == [str(n) for n in range(1, 8)]
    assert page.messages() == list(quorin_blocks(quorin_text)) + client_rows(client_text)
    assert [line.split(":", 1)[0] for line in page.preface] == ["quorin.txt", "client.txt"]
    # One text holding both programs' dumps: each read by its own layout.
    joined = run_wire_map(["-o", "-"], tmp_path, stdin_text=quorin_text + client_text)
    page = read_page(joined.stdout)
    assert page.messages() == list(quorin_blocks(quorin_text)) + client_rows(client_text)
    assert page.preface[0].endswith("7 messages (2 DNS from byte blocks, 5 DHCP from hex rows)")


# ----------------------------------------------------------- capture ---

@pytest.fixture(scope="module")
def capture(tmp_path_factory):
    """One capture of lo: a dig query to quorin -s and its answer, client's
    full exchange with dhcp-responder (both on the login's port, told apart
    by content), and one datagram to a port nothing serves on."""
    if shutil.which("tshark") is None:
        pytest.skip("tshark is not installed")
    folder = tmp_path_factory.mktemp("capture")
    compile_mappings(SAMPLE_RECORDS, folder)
    path = folder / "lo.pcapng"
    tshark = start_capture(path, 8, [PORT, OTHER_PORT])
    try:
        for _ in range(3):
            server = quorin_server(folder, LOGIN, ["-s", "5"])
            try:
                assert server.wait_listening(timeout=10) == PORT
                subprocess.run([*DIG, "@127.0.0.1", "-p", str(PORT), "host.stu", "A"], capture_output=True,
                               timeout=10, check=True)
                status, narration = server.finish(timeout=10)
            finally:
                server.kill()
            # Query id 1 is quorin's dummy answer: ask again.
            if "NOTE: XID=1 is a special case" not in narration:
                break
        client_debug_run(folder, DATA_DIR / "full-exchange")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.sendto(b"stray datagram", ("127.0.0.1", OTHER_PORT))
        tshark.wait(timeout=20)
    finally:
        stop_capture(tshark)
    return path


def tshark_frames(path):
    """tshark's reading of each UDP frame: (ports, the heading wire-map must
    give it, the payload)."""
    fields = ["frame.number", "frame.time_epoch", "ip.src", "udp.srcport", "ip.dst", "udp.dstport", "udp.payload"]
    command = ["tshark", "-r", str(path), "-T", "fields", *sum((["-e", f] for f in fields), [])]
    out = subprocess.run(command, capture_output=True, text=True, timeout=30, check=True).stdout
    frames = []
    for line in out.splitlines():
        number, epoch, src, sport, dst, dport, payload = line.split("\t")
        seconds, fraction = epoch.split(".")
        when = datetime.datetime.fromtimestamp(int(seconds), datetime.timezone.utc)
        frames.append(((int(sport), int(dport)),
                       f"frame {number}, {when:%Y-%m-%d %H:%M:%S}.{fraction[:6]:0<6} UTC: "
                       f"{src} port {sport} to {dst} port {dport}", bytes.fromhex(payload.replace(":", ""))))
    return frames


def capture_page(capture, folder, *args):
    result = run_wire_map(["-o", "page.html", *args, capture], folder, env=quorin_env(LOGIN))
    assert result.returncode == 0, result.stderr
    return read_page((folder / "page.html").read_text())


def strip_number(heading):
    return heading.split(". ", 1)[1]


def test_capture_of_the_users_port_by_default(capture, tmp_path):
    page = capture_page(capture, tmp_path)
    expected = [(heading, payload) for ports, heading, payload in tshark_frames(capture) if PORT in ports]
    assert len(expected) == 7
    assert [strip_number(h) for h in headings(page)] == [heading for heading, _ in expected]
    assert page.messages() == [payload for _, payload in expected]
    # DNS and DHCP on the one port, told apart by the DHCP magic cookie.
    kinds = [section_text(page, i).split(", read as ", 1)[1].split(" DNS message")[0].split(" DHCP message")[0]
             for i in range(7)]
    assert kinds == 2 * ["DNS with no DHCP magic cookie at offset 236"] + \
        5 * ["DHCP by the DHCP magic cookie at offset 236"]
    assert page.title == f"Byte map of {capture}"
    assert page.preface == [f"{capture}: a capture of link type EN10MB (Ethernet), 8 frames: 7 UDP datagrams "
                            f"to or from port {PORT}; 1 datagram of other ports left out"]


def test_capture_page_in_the_browser(browser, capture, tmp_path):
    capture_page(capture, tmp_path)
    open_in_browser(browser, tmp_path / "page.html", "capture")
    reply = shown_bytes(browser, 1)
    import dns.message
    response = dns.message.from_wire(reply)
    ttl_offset = 12 + len("host.stu.") + 1 + 4 + 2 + 2 + 2
    browser.hover(f'.b[data-m="1"][data-o="{ttl_offset}"]')
    assert info(browser, 1) == ["answer 1 ttl", f"{response.answer[0].ttl} seconds", "RFC 1035 4.1.3"]
    assert bytes_marked(browser, "hl", 1) == list(range(ttl_offset, ttl_offset + 4))
    # The pointer of the first answer marks the question's name.
    browser.hover(f'.b[data-m="1"][data-o="{ttl_offset - 6}"]')
    assert info(browser, 1)[0] == "answer 1 name pointer"
    assert bytes_marked(browser, "target", 1) == list(range(12, 12 + len("host.stu.") + 1))
    assert any("option 53 (DHCP message type) value" in e and "DHCPDISCOVER" in e
               for e in field_entries(browser, 2))


def test_capture_of_every_port_and_of_another_port(capture, tmp_path):
    every = capture_page(capture, tmp_path, "-p", "0")
    frames = tshark_frames(capture)
    assert [strip_number(h) for h in headings(every)] == [heading for _, heading, _ in frames]
    assert every.messages()[7] == b"stray datagram"
    assert "read as DNS" in section_text(every, 7)
    assert every.preface[0].endswith("8 frames: 8 UDP datagrams of every port")

    other = capture_page(capture, tmp_path, "-p", str(OTHER_PORT))
    assert len(headings(other)) == 1 and f"port {OTHER_PORT}" in headings(other)[0]
    none = capture_page(capture, tmp_path, "-p", "9")
    assert headings(none) == []
    assert none.preface[1] == f"{capture}: no UDP datagram to or from port 9 is in it; -p PORT takes another port, " \
                              "-p 0 every port"


def test_pcap_form_reads_as_the_pcapng(capture, tmp_path):
    pcap = tmp_path / "lo.pcap"
    subprocess.run(["editcap", "-F", "pcap", str(capture), str(pcap)], check=True, capture_output=True, timeout=30)
    assert capture_page(pcap, tmp_path).messages() == capture_page(capture, tmp_path).messages()
    assert headings(capture_page(pcap, tmp_path)) == headings(capture_page(capture, tmp_path))


def test_frames_cut_short_and_a_file_cut_short_are_noted(capture, tmp_path):
    # Frames kept to 60 bytes: 18 bytes of each payload after Ethernet, IP
    # and UDP; the walk draws as far as the bytes go.
    cut = tmp_path / "cut.pcapng"
    subprocess.run(["editcap", "-s", "60", str(capture), str(cut)], check=True, capture_output=True, timeout=30)
    page = capture_page(cut, tmp_path)
    full = [payload for ports, _, payload in tshark_frames(capture) if PORT in ports]
    assert page.messages() == [payload[:18] for payload in full]
    for index, payload in enumerate(full):
        assert (f"not whole: the frame is cut short: 18 bytes of the datagram's {len(payload)} bytes are in the "
                f"capture (the capture kept 60 bytes of its {len(payload) + 42} bytes)") in section_text(page, index)

    # Frames kept to 30 bytes end inside their IP header: each is noted.
    headers = tmp_path / "headers.pcapng"
    subprocess.run(["editcap", "-s", "30", str(capture), str(headers)], check=True, capture_output=True, timeout=30)
    page = capture_page(headers, tmp_path)
    assert headings(page) == []
    lengths = [len(payload) + 42 for _, _, payload in tshark_frames(capture)]
    assert page.preface[2:] == [f"{headers}: frame {number} is left out: the frame ends inside its IPv4 header "
                                f"(the capture kept 30 bytes of its {length} bytes)"
                                for number, length in enumerate(lengths, 1)]

    # The file itself ends inside its last frame.
    short = tmp_path / "short.pcapng"
    short.write_bytes(capture.read_bytes()[:-30])
    page = capture_page(short, tmp_path)
    assert len(headings(page)) == 7
    # (tshark ends the file with a block of statistics after the last frame.)
    assert page.preface[1].startswith(f"{short}: the capture cannot be read past frame ")
    assert "truncated" in page.preface[1]

    # On standard input, a capture reads as it does from its file.
    result = run_wire_map(["-o", "-"], tmp_path, env=quorin_env(LOGIN), stdin=open(capture, "rb"))
    assert result.returncode == 0, result.stderr
    assert read_page(result.stdout).messages() == capture_page(capture, tmp_path).messages()


def test_capture_needs_a_port_and_a_link_type_it_reads(capture, tmp_path):
    # With no login and no -p there is no port to take.
    result = run_wire_map(["-o", "page.html", capture], tmp_path, env=quorin_env(None))
    assert (result.returncode, result.stderr) == (
        2, "ERROR: no login name at this terminal and LOGNAME is not set, so no port can be chosen; "
           "-p PORT names the port (-p 0: every port)\n")
    assert not (tmp_path / "page.html").exists()
    # A capture of a link type that holds no IP.
    user0 = tmp_path / "user0.pcap"
    subprocess.run(["editcap", "-F", "pcap", "-T", "user0", str(capture), str(user0)], check=True,
                   capture_output=True, timeout=30)
    result = run_wire_map(["-o", "page.html", "-p", "0", user0], tmp_path)
    assert (result.returncode, result.stderr) == (
        2, f"{user0}: a capture of link type 147, which is not loopback, Ethernet, Linux cooked or raw IP\n")
    assert not (tmp_path / "page.html").exists()
