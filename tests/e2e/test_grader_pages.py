"""dns-check -H and dhcp-check -H end to end: the page of a failing run of
each grader, read as HTML and opened in headless Chromium.

dns-check grades the README's reference server with its TTLs little-endian
(tests/support/reference_dns_server.py), dhcp-check grades dhcp-responder
in its fault mode nak-lease (every reply a DHCPNAK with a lease). Each page
holds a section per query or exchange with its lines as the run printed
them, each FAIL line that names a field linked to it, and (dns-check) the
reply's differing bytes marked; clicking a FAIL line lands on the field it
names and hovering a differing byte shows its field. The lines on the
terminal, TAP among them, are the same with -H as without. A page that
cannot be written is refused before anything is sent, as -j is, and a run
that grades nothing leaves an earlier page as it was."""
import html.parser
import json
import os
import re
import socket
import subprocess
import time

import pytest

from browser import browser  # noqa: F401
from conftest import QUORIN, SAMPLE_RECORDS, SOURCE_DIR, compile_mappings, dhcp_responder, quorin_env, take_logins
from dhcp_check_support import CHECKER, FAST_WAITS

DNS_CHECK = os.environ.get("DNS_CHECK", "")
PYTHON = "/usr/bin/python3"
SERVER = SOURCE_DIR / "tests" / "support" / "reference_dns_server.py"
(DNS_LOGIN, DNS_PORT), (DHCP_LOGIN, DHCP_PORT) = take_logins(2)
MARKUP = "<img src=x onerror=pwned=1>"


# ------------------------------------------------------------ the page ----

class PageReader(html.parser.HTMLParser):
    """The sections of a page as its HTML has them: each with its heading,
    its lines (text, class, link) and its messages' headings; the title and
    the preface lines."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title = ""
        self.preface = []
        self.sections = []
        self.messages = {}  # the page's message number: (section index, heading)
        self._text = None
        self._into = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section":
            self.sections.append({"heading": "", "lines": [], "messages": []})
        elif tag == "h2" or tag == "title" or (tag == "p" and attrs.get("class") == "preface"):
            self._text, self._into = "", tag
        elif tag == "li" and self.sections:
            self.sections[-1]["lines"].append({"text": "", "level": attrs.get("class", ""), "href": None})
            self._text, self._into = "", "li"
        elif tag == "a" and attrs.get("class") == "line-link":
            self.sections[-1]["lines"][-1]["href"] = attrs["href"]
        elif tag == "div" and attrs.get("class") == "message":
            self._number = int(attrs["data-m"])
        elif tag == "h3":
            self._text, self._into = "", "h3"

    def handle_data(self, data):
        if self._text is not None:
            self._text += data

    def handle_endtag(self, tag):
        if tag != self._into:
            return
        text, self._text, self._into = self._text, None, None
        if tag == "title":
            self.title = text
        elif tag == "p":
            self.preface.append(text)
        elif tag == "h2":
            self.sections[-1]["heading"] = text
        elif tag == "li":
            self.sections[-1]["lines"][-1]["text"] = text
        elif tag == "h3":
            self.sections[-1]["messages"].append((self._number, text))
            self.messages[self._number] = (len(self.sections) - 1, text)


def read_page(path):
    reader = PageReader()
    reader.feed(path.read_text())
    return reader


def open_clean(browser, page):
    errors, requests = browser.open(page)
    assert errors == []
    assert requests == [page.resolve().as_uri()]


def bytes_marked(browser, cls, message):
    return browser.script(
        "return Array.from(document.querySelectorAll('.b.' + arguments[0] + '[data-m=\"' + arguments[1] + '\"]'))"
        ".map(e => +e.dataset.o)", cls, message)


def info_name(browser, message):
    return browser.find(f"#info-{message} .info-name").text


def follow(browser, href):
    """Clicks the line that links to `href`; gives the field's name that the
    page then shows, after checking that the focus is on the field's entry."""
    from selenium.webdriver.support.ui import WebDriverWait
    link = browser.find(f'a.line-link[href="{href}"]')
    browser.script("arguments[0].scrollIntoView({block: 'center'})", link)
    link.click()
    # A message far down the page is drawn as the link brings it near.
    WebDriverWait(browser.driver, 10).until(lambda _: browser.active().get_attribute("id") == href[1:])
    return info_name(browser, int(re.fullmatch(r"#m(\d+)-f\d+", href).group(1)))


def plain_lines(stdout):
    return stdout.splitlines()


# ------------------------------------------------------------ the runs ----

def udp_bound(port):
    for line in open("/proc/net/udp").read().splitlines()[1:]:
        address, hex_port = line.split()[1].split(":")
        if int(hex_port, 16) == port and address == "0100007F":
            return True
    return False


def run_dns_check(args, cwd, timeout=240):
    return subprocess.run([DNS_CHECK, *args], cwd=cwd, env=quorin_env(DNS_LOGIN), capture_output=True, text=True,
                          timeout=timeout, stdin=subprocess.DEVNULL)


def run_dhcp_check(args, timeout=120, cwd=None):
    return subprocess.run([CHECKER, *FAST_WAITS, *args], cwd=cwd, env=quorin_env(DHCP_LOGIN), capture_output=True,
                          text=True, timeout=timeout, stdin=subprocess.DEVNULL)


@pytest.fixture(scope="module")
def dns_runs(tmp_path_factory):
    """The reference server with TTLs little-endian, staying up on the
    grader's port, graded with -H and -j, and without them, plain and TAP."""
    folder = tmp_path_factory.mktemp("dns")
    compile_mappings(SAMPLE_RECORDS, folder)
    server = subprocess.Popen([PYTHON, str(SERVER), "--port", str(DNS_PORT), "--mappings", "mappings.bin",
                               "--fault", "ttl-little-endian"], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not udp_bound(DNS_PORT):
            assert server.poll() is None and time.monotonic() < deadline, "the reference server did not bind"
            time.sleep(0.01)
        runs = {
            "page": run_dns_check(["-w", "1", "-H", "run.html", "-j", "run.json"], folder),
            "plain": run_dns_check(["-w", "1"], folder),
            "tap page": run_dns_check(["-w", "1", "-t", "-H", "tap.html"], folder),
            "tap": run_dns_check(["-w", "1", "-t"], folder),
            "quiet page": run_dns_check(["-w", "1", "-q", "-H", "quiet.html"], folder),
            "quiet": run_dns_check(["-w", "1", "-q"], folder),
        }
    finally:
        server.kill()
        server.wait()
    return folder, runs


@pytest.fixture(scope="module")
def dhcp_runs(tmp_path_factory):
    """dhcp-responder -f nak-lease graded with -H and -j, then afresh
    without them."""
    folder = tmp_path_factory.mktemp("dhcp")
    runs = {}
    for name, args in (("page", ["-H", str(folder / "run.html"), "-j", str(folder / "run.json")]), ("plain", [])):
        program = dhcp_responder(DHCP_LOGIN, ["-s", "60", "-f", "nak-lease"])
        try:
            program.wait_listening()
            runs[name] = run_dhcp_check(args)
        finally:
            program.kill()
    return folder, runs


def failing_run_page(folder, result):
    """The page of a run that failed, read, and the run's plain lines: the
    page's title is the run's first line, its preface the count line."""
    assert result.returncode == 1, result.stdout + result.stderr
    assert result.stderr == ""
    page = read_page(folder / "run.html")
    lines = plain_lines(result.stdout)
    assert page.title == lines[0]
    assert page.preface == [lines[-1]]
    return page, lines


# ------------------------------------------------------------ dns-check ---

def test_dns_page_holds_every_query_with_its_line(dns_runs):
    folder, runs = dns_runs
    page, lines = failing_run_page(folder, runs["page"])
    verdicts = lines[1:-1]
    assert [s["heading"] for s in page.sections] == [re.match(r"(?:PASS|FAIL)  (.*?)(?:: |$)", v).group(1)
                                                     for v in verdicts]
    for section, verdict in zip(page.sections, verdicts):
        first = section["lines"][0]
        assert first["text"] == verdict
        assert first["level"] == ("pass" if verdict.startswith("PASS") else "fail")
        headings = [h for _, h in section["messages"]]
        if section["heading"] == "11 bytes":
            # No reply is due, and none came.
            assert headings == ["query"]
            assert [line["text"] for line in section["lines"][1:]] == ["reference: no reply", "no reply"]
        else:
            assert headings[0].startswith("reference reply")
            assert headings[1:] == [f"reply from 127.0.0.1 port {DNS_PORT}", "query"]
    # The -j report is written beside the page, and says the same.
    report = json.loads((folder / "run.json").read_text())
    assert report["run"]["counts"]["rules"] == len(verdicts)


def test_dns_fail_lines_link_to_the_ttl_they_name(dns_runs):
    folder, runs = dns_runs
    page = read_page(folder / "run.html")
    failed = [(s, line) for s in page.sections for line in s["lines"] if line["level"] == "fail"]
    assert failed
    for section, line in failed:
        named = re.fullmatch(r"FAIL  .*?: ((?:answer|authority|additional) \d+ ttl): got \d+, expected \d+ \(the bytes of \d+ in "
                             r"little-endian order\)", line["text"])
        assert named, line["text"]
        # Into the section's second message, the reply received.
        number = int(re.fullmatch(r"#m(\d+)-f\d+", line["href"]).group(1))
        assert page.messages[number] == (page.sections.index(section), f"reply from 127.0.0.1 port {DNS_PORT}")


def test_dns_page_opens_and_its_links_land_on_the_fields(dns_runs, browser):
    folder, _ = dns_runs
    path = folder / "run.html"
    page = read_page(path)
    open_clean(browser, path)
    host = next(s for s in page.sections if s["heading"] == "host.stu. A")
    line = host["lines"][0]
    assert line["text"] == ("FAIL  host.stu. A: answer 1 ttl: got 738263040, expected 300 "
                            "(the bytes of 300 in little-endian order)")
    assert follow(browser, line["href"]) == "answer 1 ttl"
    received = int(re.fullmatch(r"#m(\d+)-f\d+", line["href"]).group(1))
    # Exactly the bytes of the answers' TTLs differ (the reply's two A
    # records), and each shows its field.
    marked = bytes_marked(browser, "diff", received)
    assert len(marked) == 8
    for number, ttl in enumerate((marked[:4], marked[4:]), 1):
        assert ttl == list(range(ttl[0], ttl[0] + 4))
        browser.hover(f'.b[data-m="{received}"][data-o="{ttl[2]}"]')
        assert info_name(browser, received) == f"answer {number} ttl"
        assert bytes_marked(browser, "hl", received) == ttl
    # The reference and the query have no byte marked.
    for other in (received - 1, received + 1):
        browser.drawn(other)
        assert bytes_marked(browser, "diff", other) == [] and bytes_marked(browser, "b", other) != []
    # Every other FAIL line lands on the TTL it names.
    for section in page.sections[:12]:
        for other in section["lines"]:
            if other["href"] and other is not line:
                assert follow(browser, other["href"]) == re.search(r": ([a-z]+ \d+ ttl):", other["text"]).group(1)
    browser.screenshot("dns-check-linked")


def steady(stdout):
    """The lines of a run but what the dummy answer to XID 1 picks at random
    (the root name server it names): that query's detail."""
    lines = []
    for line in stdout.splitlines():
        if lines and re.match(r"not ok \d+ - xid 1 ", lines[-1]) and line.startswith("# "):
            continue
        lines.append(re.sub(r"^((?:FAIL|PASS)  xid 1 [^:]*):.*", r"\1", line))
    return lines


def test_dns_lines_are_the_same_with_the_page(dns_runs):
    _, runs = dns_runs
    for form in ("plain", "tap", "quiet"):
        with_page = runs["page" if form == "plain" else f"{form} page"]
        assert with_page.returncode == runs[form].returncode == 1
        assert steady(with_page.stdout) == steady(runs[form].stdout), form
        assert with_page.stderr == runs[form].stderr == ""


def test_outside_text_on_the_page_is_shown_as_text(tmp_path, browser):
    """A table name and the server's command, markup both, come out as
    text; the page runs none of it."""
    zone = tmp_path / "markup.zone"
    zone.write_text(MARKUP.replace(" ", "\\032") + ".stu. 300 A 10.0.0.9\n")
    compile_mappings(zone, tmp_path)
    command = ["env", "MARK=<b id=bold>x</b>", QUORIN, "-s", "5"]
    result = run_dns_check(["-n", "2", "-H", "markup.html", "--", *command], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    page = read_page(tmp_path / "markup.html")
    assert page.title.endswith(", one-shot server " + " ".join(command))
    name = MARKUP + ".stu."
    assert page.sections[0]["heading"].startswith(name)
    open_clean(browser, tmp_path / "markup.html")
    assert browser.script("return typeof window.pwned") == "undefined"
    assert browser.script("return document.getElementById('bold')") is None
    assert browser.find("h1").text == page.title
    assert browser.find("section h2").text.startswith(name)


# ------------------------------------------------------------ dhcp-check --

def test_dhcp_page_holds_every_exchange_with_its_lines(dhcp_runs):
    folder, runs = dhcp_runs
    page, lines = failing_run_page(folder, runs["page"])
    # A section per exchange, in the order of the lines; its lines are the
    # run's verdict lines of that exchange, in order, its NOTE lines after.
    verdicts = [line for line in lines[1:-1] if not line.startswith("NOTE  ")]
    labels = []
    for verdict in verdicts:
        label = re.match(r"(?:PASS|FAIL|WARN|SKIP)  ([^:]+): ", verdict).group(1)
        if label not in labels:
            labels.append(label)
    assert [s["heading"] for s in page.sections] == labels
    assert len(labels) == 12
    words = ("PASS  ", "FAIL  ", "WARN  ", "SKIP  ")
    for section in page.sections:
        own = [line["text"] for line in section["lines"] if line["text"].startswith(words)]
        assert own == [v for v in verdicts if re.match(rf"[A-Z]{{4}}  {re.escape(section['heading'])}: ", v)]
    notes = [line["text"] for s in page.sections for line in s["lines"] if line["text"].startswith("NOTE  ")]
    assert sorted(notes) == sorted(line for line in lines if line.startswith("NOTE  "))
    # The message sent beside the reply; a silence kept says so; what was not
    # sent says so.
    offer = page.sections[0]
    assert [h for _, h in offer["messages"]][:2] == ["DHCPDISCOVER of C1, xid 0x002a0001, sent",
                                                     f"reply from 127.0.0.1 port {DHCP_PORT}, 256 bytes"]
    by_label = {s["heading"]: s for s in page.sections}
    assert by_label["release"]["lines"][-1]["text"] == "no reply, as none is due"
    assert by_label["decline"]["messages"] == []
    assert by_label["decline"]["lines"][-1]["text"] == "not sent"
    assert json.loads((folder / "run.json").read_text())["program"] == "dhcp-check"


# The FAIL lines of nak-lease and the field each names.
DHCP_LINKS = [
    ("offer", "option 53 is DHCPOFFER", "option 53 (DHCP message type) value"),
    ("offer", "yiaddr is not 0.0.0.0", "yiaddr"),
    ("ack", "option 53 is DHCPACK", "option 53 (DHCP message type) value"),
    ("nak", "option 51 is absent", "option 51 (IP address lease time) value"),
]


def test_dhcp_fail_lines_link_to_the_fields_their_rules_judge(dhcp_runs, browser):
    folder, _ = dhcp_runs
    path = folder / "run.html"
    page = read_page(path)
    by_label = {s["heading"]: s for s in page.sections}
    open_clean(browser, path)
    for label, rule, field in DHCP_LINKS:
        line = next(line for line in by_label[label]["lines"] if line["text"].startswith(f"FAIL  {label}: {rule} "))
        assert line["href"], line
        number = int(re.fullmatch(r"#m(\d+)-f\d+", line["href"]).group(1))
        assert page.messages[number] == (page.sections.index(by_label[label]),
                                         f"reply from 127.0.0.1 port {DHCP_PORT}, 256 bytes")
        assert follow(browser, line["href"]) == field
    # A line of no one field links nowhere: the client's own check.
    assert all(line["href"] is None for s in page.sections for line in s["lines"]
               if "client: " in line["text"] or line["level"] in ("pass", ""))
    # Hovering the reply's yiaddr shows it.
    offer = page.sections[0]
    reply = offer["messages"][1][0]
    browser.drawn(reply)
    browser.hover(f'.b[data-m="{reply}"][data-o="16"]')
    assert info_name(browser, reply) == "yiaddr"
    assert bytes_marked(browser, "hl", reply) == [16, 17, 18, 19]
    browser.screenshot("dhcp-check-linked")


def test_dhcp_lines_are_the_same_with_the_page(dhcp_runs):
    _, runs = dhcp_runs
    strip = re.compile(r"\d+\.\d\d s")  # the times of the notes
    assert runs["page"].returncode == runs["plain"].returncode == 1
    assert strip.sub("T", runs["page"].stdout) == strip.sub("T", runs["plain"].stdout)


# ------------------------------------------------------------ refusals ----

class Listener:
    """A UDP socket on the port, which keeps whatever reaches it."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.setblocking(False)

    def received(self):
        try:
            return self.sock.recv(4096)
        except BlockingIOError:
            return None

    def close(self):
        self.sock.close()


def run_sending_nothing(port, run):
    """`run()`'s result, once a socket on `port` has seen nothing reach it."""
    listener = Listener(port)
    try:
        result = run()
        time.sleep(0.2)
        assert listener.received() is None
    finally:
        listener.close()
    return result


@pytest.fixture
def refusal_dir(tmp_path):
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    (tmp_path / "dangling.html").symlink_to("gone/page.html")
    return tmp_path


REFUSED = [("missing/page.html", "No such file or directory"), (".", "Is a directory"),
           ("dangling.html", "a symbolic link to no file")]


@pytest.mark.parametrize("name,reason", REFUSED, ids=["no-folder", "folder", "dangling-link"])
def test_dns_page_that_cannot_be_written_is_refused_before_anything_is_sent(refusal_dir, name, reason):
    result = run_sending_nothing(DNS_PORT, lambda: run_dns_check(["-w", "0.2", "-H", name], refusal_dir))
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == f"ERROR: cannot write the page to {name}: {reason}\n"
    # A one-shot server is never started.
    started = refusal_dir / "started"
    result = run_dns_check(["-H", name, "--", "/bin/touch", str(started)], refusal_dir)
    assert result.returncode == 2 and not started.exists()
    # Under TAP, the plan says so first.
    tap = run_dns_check(["-t", "-H", name], refusal_dir)
    assert tap.stdout == f"TAP version 13\n1..0 # SKIP cannot write the page to {name}: {reason}\n"


@pytest.mark.parametrize("name,reason", REFUSED, ids=["no-folder", "folder", "dangling-link"])
def test_dhcp_page_that_cannot_be_written_is_refused_before_anything_is_sent(refusal_dir, name, reason):
    result = run_sending_nothing(DHCP_PORT, lambda: run_dhcp_check(["-H", name], cwd=refusal_dir))
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == f"ERROR: cannot write the page to {name}: {reason}\n"


# The page and the JSON report in one file: the page, renamed in last, would
# throw the report away. Named alike, through another path or through a link.
SAME_FILE = [("run.out", "run.out"), ("run.out", "./sub/../run.out"), ("run.out", "link.out")]


@pytest.mark.parametrize("json_name,page_name", SAME_FILE, ids=["same-name", "other-path", "link"])
def test_the_page_and_the_json_report_in_one_file_are_refused(refusal_dir, json_name, page_name):
    (refusal_dir / "sub").mkdir()
    (refusal_dir / "run.out").write_text("an earlier report\n")
    (refusal_dir / "link.out").symlink_to("run.out")
    reason = "-j writes the JSON report there"
    dns = run_dns_check(["-w", "0.2", "-j", json_name, "-H", page_name], refusal_dir)
    assert (dns.returncode, dns.stdout) == (2, "")
    assert dns.stderr == f"ERROR: cannot write the page to {page_name}: {reason}\n"
    dhcp = run_sending_nothing(DHCP_PORT, lambda: run_dhcp_check(["-j", json_name, "-H", page_name], cwd=refusal_dir))
    assert (dhcp.returncode, dhcp.stdout) == (1, "")
    assert dhcp.stderr == f"ERROR: cannot write the page to {page_name}: {reason}\n"
    assert (refusal_dir / "run.out").read_text() == "an earlier report\n"
    assert sorted(p.name for p in refusal_dir.iterdir()) == ["dangling.html", "link.out", "mappings.bin",
                                                             "run.out", "sub"]


def test_a_run_that_grades_nothing_leaves_the_page_as_it_was(tmp_path):
    previous = tmp_path / "prev.html"
    previous.write_text("an earlier page\n")
    for args in (["-H", "prev.html", "missing.bin"], ["-H", "prev.html", "-u", "nobody-here"]):
        result = run_dns_check(args, tmp_path)
        assert result.returncode == 2, result.stderr
        assert previous.read_text() == "an earlier page\n"
        assert [p.name for p in tmp_path.iterdir()] == ["prev.html"]
    refused = run_dhcp_check(["-u", "Visitor", "-H", str(previous)])
    assert refused.returncode == 2
    assert previous.read_text() == "an earlier page\n"
    assert [p.name for p in tmp_path.iterdir()] == ["prev.html"]


def test_the_page_behind_a_link_is_replaced_and_the_link_stays(tmp_path):
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    (tmp_path / "pages").mkdir()
    (tmp_path / "pages" / "alice.html").write_text("earlier\n")
    (tmp_path / "pages" / "alice.html").chmod(0o640)
    (tmp_path / "page.html").symlink_to("pages/alice.html")
    result = run_dns_check(["-n", "1", "-H", "page.html", "--", QUORIN, "-s", "5"], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert os.readlink(tmp_path / "page.html") == "pages/alice.html"
    written = tmp_path / "pages" / "alice.html"
    assert written.read_text().startswith("<!DOCTYPE html>")
    assert (written.stat().st_mode & 0o777) == 0o640
    assert [p.name for p in (tmp_path / "pages").iterdir()] == ["alice.html"]
