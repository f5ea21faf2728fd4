"""grade-class on a class made here: DHCP servers (dhcp-responder in several
fault modes) and DNS servers (quorin, the reference DNS server of the tests
and its faulty copies, one-shot and staying up), and students whose servers
crash, never bind, fork and ignore SIGTERM, bind another student's port,
try to write outside their folder and to reach an address off the machine,
or print megabytes. The gradebook's rows are checked whole: the counts
against each student's own grader report, the logins, their order and the
reasons exactly; every results.json and junit.xml is read back with json
and xml.etree; and no process of any student is left, also after
grade-class is interrupted.

Each student is graded in a network namespace of its own, so the class
needs no port of this run's loopback: no port locks are taken."""
import csv
import html.parser
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
import xml.etree.ElementTree as ET

import pytest

from conftest import DATA_DIR, LOGINS, QUORIN, compile_mappings

GRADE_CLASS = os.environ.get("GRADE_CLASS", "")
RESPONDER = os.environ.get("RESPONDER", "")
REFERENCE_DNS = pathlib.Path(__file__).resolve().parent.parent / "support" / "reference_dns_server.py"
PYTHON = sys.executable

pytestmark = pytest.mark.skipif(shutil.which("bwrap") is None, reason="bubblewrap (bwrap) is not installed")

if len(LOGINS) < 15:
    pytest.skip(f"the login list holds {len(LOGINS)} names; the class needs 15", allow_module_level=True)

# Short waits: the responder and the reference server answer at once.
WAITS = ["-w", "0.3", "-s", "0.1"]
HEADER = ["login"] + [f"{half}_{column}" for half in ("dhcp", "dns")
                      for column in ("passed", "failed", "warned", "not_judged", "score", "reason")]
# Every process a student starts carries this in its environment, so that
# the test can look for what is left.
MARK = f"GRADE_CLASS_TEST_{uuid.uuid4().hex}"


def shell(text):
    return f"#!/bin/sh\nexport {MARK}=1\n{text}\n"


class python:
    """A server written in Python: its code in NAME.py beside the script
    NAME, which starts it with MARK in the environment it begins with (what
    /proc shows of a process, and of every child it forks)."""

    def __init__(self, text):
        self.text = f"import os\n{text}\n"


def responder(fault=None):
    return shell(f"exec {RESPONDER} -s 60" + (f" -f {fault}" if fault else ""))


def reference(fault=None, once=False):
    """The reference DNS server on the port the sandbox gives ($PORT)."""
    words = f"exec {PYTHON} {REFERENCE_DNS} --port \"$PORT\" --mappings mappings.bin"
    return shell(words + (f" --fault {fault}" if fault else "") + (" --once" if once else ""))


# A server that forks three children that ignore SIGTERM and leave the
# session, then becomes the responder (ignoring SIGTERM too).
FORKING_DHCP = python(f"""import signal, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
for _ in range(3):
    if os.fork() == 0:
        os.setsid()
        time.sleep(1000)
        os._exit(0)
os.execv({RESPONDER!r}, [{RESPONDER!r}, "-s", "60"])""")
FORKING_DNS = python(f"""import signal, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
if os.fork() == 0:
    os.setsid()
    time.sleep(1000)
    os._exit(0)
os.execv({QUORIN!r}, [{QUORIN!r}, "-s", "5"])""")


# A server that answers every datagram with 500 of junk.
FLOODING_DHCP = python("""import socket
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", int(os.environ["PORT"])))
while True:
    _, peer = server.recvfrom(2048)
    for _ in range(500):
        server.sendto(b"junk" * 64, peer)""")


def escaping_dhcp(targets):
    """Tries to write each of `targets`, to send to an address off the
    machine and to connect to another; prints what came of each, then
    serves as the responder does."""
    return python(f"""import socket
for target in {[str(t) for t in targets]!r}:
    try:
        with open(target, "w") as out:
            out.write("escaped")
        print("wrote", target, flush=True)
    except OSError as error:
        print("cannot write", target + ":", error.strerror, flush=True)
try:
    socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b"x", ("192.0.2.1", 67))
    print("sent to 192.0.2.1", flush=True)
except OSError as error:
    print("cannot send to 192.0.2.1:", error.strerror, flush=True)
try:
    socket.create_connection(("8.8.8.8", 53), timeout=1)
    print("connected to 8.8.8.8", flush=True)
except OSError as error:
    print("cannot connect to 8.8.8.8:", error.strerror or error, flush=True)
os.execv({RESPONDER!r}, [{RESPONDER!r}, "-s", "60"])""")


def make_folder(root, name, files, mode=0o755):
    folder = root / name
    folder.mkdir()
    for file_name, text in files.items():
        if isinstance(text, python):
            (folder / f"{file_name}.py").write_text(text.text)
            text = shell(f"exec {PYTHON} {file_name}.py")
        (folder / file_name).write_text(text)
        (folder / file_name).chmod(mode)
    return folder


def marked_processes():
    """The processes whose environment carries MARK: every process that a
    student's server started (the test's own other runs of grade-class
    beside it, such as a benchmark, carry none)."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            environ = (entry / "environ").read_bytes()
            status = (entry / "status").read_text()
        except OSError:
            continue
        state = next(line.split()[1] for line in status.splitlines() if line.startswith("State:"))
        if state != "Z" and MARK.encode() in environ:
            found.append((entry.name, (entry / "cmdline").read_bytes().replace(b"\0", b" ")))
    return found


# A server built with AddressSanitizer reserves terabytes of address space.
MEMORY = ["--memory", "134217728"] if os.environ.get("SANITIZED_TREE") else []


def run_grade_class(args, cwd, timeout=240):
    return subprocess.run([GRADE_CLASS, *MEMORY, *args], cwd=cwd, capture_output=True, text=True, timeout=timeout)


@pytest.fixture(scope="module")
def graded_class(tmp_path_factory):
    """A class of sixteen lines graded with -P 8: (the run, the class's
    folder, the logins by role)."""
    root = tmp_path_factory.mktemp("class")
    compile_mappings(DATA_DIR / "sample.zone", root)
    names = LOGINS[:14]
    roles = dict(zip(["good", "relay", "pad", "no_sid", "crash", "silent", "forking", "squatter", "escaper",
                      "short", "loud", "nak", "unexecutable", "flood"], names))
    subs = root / "submissions"
    subs.mkdir()
    results = root / "grades"
    squatted_port = names[0]
    make_folder(subs, roles["good"], {"dhcp-server": responder(), "dns-server": shell(f"exec {QUORIN} -s 5")})
    make_folder(subs, roles["relay"], {"dhcp-server": responder("relay"), "dns-server": reference("no-aa")})
    make_folder(subs, roles["pad"], {"dhcp-server": responder("pad"),
                                     "dns-server": reference("ttl-little-endian", once=True)})
    make_folder(subs, roles["no_sid"], {"dhcp-server": responder("no-sid"), "dns-server": reference()})
    make_folder(subs, roles["crash"], {"dhcp-server": shell("echo crashing\nkill -SEGV $$"),
                                       "dns-server": shell("kill -SEGV $$")})
    make_folder(subs, roles["silent"], {"dhcp-server": shell("echo never binding\nexec sleep 1000")})
    make_folder(subs, roles["forking"], {"dhcp-server": FORKING_DHCP, "dns-server": FORKING_DNS})
    make_folder(subs, roles["squatter"], {
        "dhcp-server": shell(f"LOGNAME={squatted_port} exec {RESPONDER} -s 60"),
        "dns-server": shell(f"exec {PYTHON} {REFERENCE_DNS} --port 4000 --mappings mappings.bin")})
    escaper_folder = subs / roles["escaper"]
    targets = [escaper_folder / "outside.txt", root / "outside.txt", results / "outside.txt",
               pathlib.Path("/etc") / f"grade-class-{MARK}"]
    make_folder(subs, roles["escaper"], {"dhcp-server": escaping_dhcp(targets)})
    make_folder(subs, roles["short"], {"dhcp-server": responder("short"),
                                       "dns-server": reference("no-compression", once=True)})
    make_folder(subs, roles["loud"], {
        "dhcp-server": shell(f"head -c 3145728 /dev/zero | tr '\\0' 'x'\necho\nexec {RESPONDER} -s 60")})
    make_folder(subs, roles["nak"], {"dhcp-server": responder("nak-lease"),
                                     "dns-server": reference("id-not-echoed", once=True)})
    make_folder(subs, roles["unexecutable"], {"dhcp-server": responder()}, mode=0o644)
    make_folder(subs, roles["flood"], {"dhcp-server": FLOODING_DHCP})
    stranger = "zz-nobody"
    assert stranger not in LOGINS
    lines = ["# the class of the test", ""]
    for role, login in roles.items():
        stays_up = "  stays-up" if role in ("relay", "no_sid", "squatter") else ""
        lines.append(f"{login}\tsubmissions/{login}{stays_up}   # {role}")
    lines.insert(5, f"{stranger} submissions/{roles['good']}")
    lines.append(f"{LOGINS[14]} submissions/missing-folder")
    roles["stranger"] = stranger
    roles["missing"] = LOGINS[14]
    (root / "class.txt").write_text("\n".join(lines) + "\n")
    run = run_grade_class(["-P", "8", *WAITS, "-o", "grades", "class.txt"], root)
    left = marked_processes()
    return run, root, roles, targets, left


def own_score(report):
    """The score from the grader's own report: its "score" object where it
    has one, else the MUST rules (and queries) passed of those judged."""
    score = report["run"].get("score")
    if isinstance(score, dict) and "passed" in score and "judged" in score:
        passed, judged = score["passed"], score["judged"]
    else:
        judged_rules = [v for v in report["verdicts"] if v["level"] != "SHOULD" and v["verdict"] in ("PASS", "FAIL")]
        passed = sum(v["verdict"] == "PASS" for v in judged_rules)
        judged = len(judged_rules)
    return f"{passed / judged:.4f}" if judged else "0.0000"


def counted_fields(report):
    counts = report["run"]["counts"]
    return [str(counts["passed"]), str(counts["failed"]), str(counts["warned"]), str(counts["not_judged"]),
            own_score(report), ""]


def gradebook(root):
    with open(root / "grades" / "gradebook.csv", newline="") as file:
        return list(csv.reader(file))


def report_of(root, login, half):
    path = root / "grades" / login / f"{half}.json"
    return json.loads(path.read_text()) if path.exists() else None


# The students whose server answers nothing: the graders of today judge
# every rule against the silence; graders that see nothing bound to the
# port refuse in one line, which becomes the half's reason.
ANSWERS_NOTHING = {("crash", "dhcp"), ("crash", "dns"), ("silent", "dhcp"), ("squatter", "dhcp"),
                   ("squatter", "dns")}
FIXED_REASONS = {
    ("silent", "dns"): "no dns-server in submissions/{login}",
    ("escaper", "dns"): "no dns-server in submissions/{login}",
    ("loud", "dns"): "no dns-server in submissions/{login}",
    ("unexecutable", "dhcp"): "dhcp-server in submissions/{login} is not executable",
    ("unexecutable", "dns"): "no dns-server in submissions/{login}",
    ("flood", "dns"): "no dns-server in submissions/{login}",
    ("stranger", "dhcp"): "zz-nobody is not in the login table",
    ("stranger", "dns"): "zz-nobody is not in the login table",
    ("missing", "dhcp"): "submissions/missing-folder is not a folder",
    ("missing", "dns"): "submissions/missing-folder is not a folder",
}


def test_gradebook_rows_are_exact(graded_class):
    run, root, roles, _, _ = graded_class
    assert run.returncode == 1, run.stderr
    rows = gradebook(root)
    assert rows[0] == HEADER
    order = list(roles)
    order.remove("stranger")
    order.remove("missing")
    order.insert(3, "stranger")
    order.append("missing")
    assert [row[0] for row in rows[1:]] == [roles[role] for role in order]
    for row in rows[1:]:
        role = next(r for r in roles if roles[r] == row[0])
        for half, fields in (("dhcp", row[1:7]), ("dns", row[7:13])):
            if (role, half) in FIXED_REASONS:
                assert fields == [""] * 5 + [FIXED_REASONS[role, half].format(login=row[0])], (role, half)
                continue
            report = report_of(root, row[0], half)
            if report is None:
                # Only a grader that refuses a port where nothing listens
                # leaves no report of a server that was started.
                assert (role, half) in ANSWERS_NOTHING, (role, half, fields)
                assert fields[:5] == [""] * 5 and fields[5], (role, half, fields)
                continue
            assert fields == counted_fields(report), (role, half)


def test_verdicts_tell_the_servers_apart(graded_class):
    _, root, roles, _, _ = graded_class
    good_dhcp, good_dns = report_of(root, roles["good"], "dhcp"), report_of(root, roles["good"], "dns")
    assert good_dhcp["run"]["counts"]["failed"] == 0 and good_dhcp["run"]["counts"]["passed"] > 100
    assert good_dns["run"]["counts"]["failed"] == 0
    # The fault modes and the faulty reference servers each fail a rule.
    for role, half in (("relay", "dhcp"), ("pad", "dhcp"), ("no_sid", "dhcp"), ("short", "dhcp"),
                       ("nak", "dhcp"), ("relay", "dns"), ("pad", "dns"), ("short", "dns"), ("nak", "dns")):
        assert report_of(root, roles[role], half)["run"]["counts"]["failed"] > 0, (role, half)
    # The reference server, staying up, passes; the forking, the escaping
    # and the loud servers still serve.
    assert report_of(root, roles["no_sid"], "dns")["run"]["counts"]["failed"] == 0
    for role in ("forking", "escaper", "loud"):
        assert report_of(root, roles[role], "dhcp")["run"]["counts"]["failed"] == 0, role
    # A flood of junk fails, and the next student is graded as usual.
    assert report_of(root, roles["flood"], "dhcp")["run"]["counts"]["failed"] > 0
    # Servers that answer nothing pass nothing that needs an answer.
    for role, half in ANSWERS_NOTHING:
        report = report_of(root, roles[role], half)
        if report is not None:
            assert report["run"]["counts"]["failed"] > 0, (role, half)


def test_progress_names_each_student_once(graded_class):
    run, root, roles, _, _ = graded_class
    lines = run.stderr.splitlines()
    assert sorted(line.split(":")[0] for line in lines) == sorted(roles.values())
    good = roles["good"]
    dhcp, dns = report_of(root, good, "dhcp")["run"]["counts"], report_of(root, good, "dns")["run"]["counts"]
    assert f"{good}: DHCP {dhcp['passed']}/{dhcp['rules']}, DNS {dns['passed']}/{dns['rules']}" in lines
    assert f"zz-nobody: DHCP zz-nobody is not in the login table, DNS zz-nobody is not in the login table" in lines


def test_every_results_json_is_gradescope_format(graded_class):
    _, root, roles, _, _ = graded_class
    for role, login in roles.items():
        results = json.loads((root / "grades" / login / "results.json").read_text())
        assert set(results) == {"score", "max_score", "tests"}
        assert results["score"] == sum(t["score"] for t in results["tests"])
        assert results["max_score"] == sum(t["max_score"] for t in results["tests"])
        expected_tests = 0
        for half in ("dhcp", "dns"):
            report = report_of(root, login, half)
            expected_tests += len(report["verdicts"]) if report else 1
        assert len(results["tests"]) == expected_tests, role
        for test in results["tests"]:
            assert set(test) == {"name", "score", "max_score", "status", "output"}
            assert test["status"] in ("passed", "failed")
            assert test["score"] <= test["max_score"] <= 1
    # A graded half's tests are its verdicts, in order, with their lines;
    # the score is the gradebook's.
    good = roles["good"]
    results = json.loads((root / "grades" / good / "results.json").read_text())
    report = report_of(root, good, "dhcp")
    first = results["tests"][0]
    verdict = report["verdicts"][0]
    assert first["name"] == f"dhcp-check: {verdict['label']}: {verdict['rule']}"
    assert first["output"].startswith(f"{verdict['verdict']}  {verdict['label']}: {verdict['rule']}")
    row = next(r for r in gradebook(root) if r[0] == roles["relay"])
    relay = json.loads((root / "grades" / roles["relay"] / "results.json").read_text())
    dhcp_tests = [t for t in relay["tests"] if t["name"].startswith("dhcp-check: ")]
    assert f"{sum(t['score'] for t in dhcp_tests) / sum(t['max_score'] for t in dhcp_tests):.4f}" == row[5]


def test_every_junit_xml_reads_back(graded_class):
    _, root, roles, _, _ = graded_class
    for role, login in roles.items():
        tree = ET.parse(root / "grades" / login / "junit.xml")
        suites = tree.getroot().findall("testsuite")
        assert [s.get("name") for s in suites] == ["dhcp-check", "dns-check"], role
        for suite, half in zip(suites, ("dhcp", "dns")):
            cases = suite.findall("testcase")
            report = report_of(root, login, half)
            if report is None:
                assert len(cases) == 1 and cases[0].find("error") is not None, (role, half)
                continue
            verdicts = [v["verdict"] for v in report["verdicts"]]
            assert len(cases) == len(verdicts) == int(suite.get("tests"))
            assert sum(c.find("failure") is not None for c in cases) == verdicts.count("FAIL") == \
                int(suite.get("failures"))
            assert sum(c.find("skipped") is not None for c in cases) == verdicts.count("SKIP") == \
                int(suite.get("skipped"))


def test_class_page_has_a_row_per_student(graded_class):
    _, root, roles, _, _ = graded_class

    class Rows(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.rows = []
            self.link_rows = []
            self.cells = None
            self.links = []
            self.text = ""

        def handle_starttag(self, tag, attrs):
            if tag == "tr":
                self.cells = []
                self.links = []
                self.link_rows.append(self.links)
            elif tag in ("td", "th"):
                self.text = ""
            elif tag == "a":
                self.links.append(dict(attrs)["href"])

        def handle_endtag(self, tag):
            if tag in ("td", "th") and self.cells is not None:
                self.cells.append(self.text)
            elif tag == "tr":
                self.rows.append(self.cells)

        def handle_data(self, data):
            self.text += data

    page = Rows()
    page.feed((root / "grades" / "class.html").read_text())
    logins = [row[0] for row in page.rows[2:]]
    assert sorted(logins) == sorted(roles.values())
    # A graded half's cells link to its grader's byte-map page, kept in the
    # student's folder; a half that was not graded has no page and no link.
    links = dict(zip(logins, page.link_rows[2:]))
    for login, hrefs in links.items():
        for href in set(hrefs):
            assert href in (f"{login}/dhcp.html", f"{login}/dns.html"), href
            text = (root / "grades" / href).read_text()
            grader = "dhcp-check" if href.endswith("dhcp.html") else "dns-check"
            assert text.startswith("<!DOCTYPE html>") and f"<title>{grader}" in text, href
    assert set(links[roles["good"]]) == {f"{roles['good']}/dhcp.html", f"{roles['good']}/dns.html"}
    assert f"{roles['crash']}/dhcp.html" not in links[roles["crash"]]
    assert not (root / "grades" / roles["crash"] / "dhcp.html").exists()


def test_server_logs_are_kept_and_cut(graded_class):
    _, root, roles, _, _ = graded_class
    log = (root / "grades" / roles["crash"] / "server.log").read_text()
    assert log.startswith("--- dhcp-server, graded by dhcp-check ---\ncrashing\n")
    assert "--- dns-server, graded by dns-check ---\n" in log
    loud = (root / "grades" / roles["loud"] / "server.log").read_bytes()
    last = loud.rstrip(b"\n").split(b"\n")[-1]
    assert last.startswith(b"--- server.log cut at 1 MiB: ") and last.endswith(b" more bytes were not kept ---")
    assert len(loud) == (1 << 20) + 1 + len(last) + 1
    good = (root / "grades" / roles["good"] / "server.log").read_text()
    assert f"Listening on 127.0.0.1 port {4000 + LOGINS.index(roles['good'])}" in good


def test_sandbox_keeps_writes_and_the_network_in(graded_class):
    _, root, roles, targets, _ = graded_class
    for target in targets:
        assert not target.exists(), target
    log = (root / "grades" / roles["escaper"] / "server.log").read_text()
    for target in targets:
        assert f"cannot write {target}:" in log, log
    assert "cannot send to 192.0.2.1: Network is unreachable" in log
    assert "cannot connect to 8.8.8.8: Network is unreachable" in log
    # The folder graded is the student's own, untouched.
    assert sorted(p.name for p in (root / "submissions" / roles["escaper"]).iterdir()) == \
        ["dhcp-server", "dhcp-server.py"]


def test_no_process_is_left(graded_class):
    _, _, _, _, left = graded_class
    assert left == []


def test_results_are_replaced_per_student(graded_class, tmp_path):
    _, root, roles, _, _ = graded_class
    folder = tmp_path / "again"
    shutil.copytree(root / "submissions" / roles["good"], folder / "good")
    (folder / "class.txt").write_text(f"{roles['good']} good\n")
    shutil.copy(root / "mappings.bin", folder)
    stale = folder / "grades" / roles["good"]
    stale.mkdir(parents=True)
    (stale / "stale.txt").write_text("from an earlier run")
    run = run_grade_class(["--dhcp", "-P", "1", *WAITS, "class.txt"], folder)
    assert run.returncode == 0, run.stderr
    assert sorted(p.name for p in stale.iterdir()) == ["dhcp.html", "dhcp.json", "junit.xml", "results.json",
                                                       "server.log"]
    rows = gradebook(folder)
    assert rows[0] == HEADER[:7]
    assert rows[1] == [roles["good"]] + counted_fields(report_of(folder, roles["good"], "dhcp"))


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM, signal.SIGKILL], ids=["INT", "TERM", "KILL"])
def test_interrupted_class_leaves_no_process(tmp_path, number):
    compile_mappings(DATA_DIR / "sample.zone", tmp_path)
    make_folder(tmp_path, "forking", {"dhcp-server": FORKING_DHCP})
    make_folder(tmp_path, "silent", {"dhcp-server": shell("exec sleep 1000")})
    (tmp_path / "class.txt").write_text(f"{LOGINS[0]} forking\n{LOGINS[1]} silent\n")
    # grade-class's copies, where the test sees what is left of them (a
    # folder the students' uids can reach, as /tmp is).
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="grade-class-test-", dir="/tmp"))
    scratch.chmod(0o755)
    process = subprocess.Popen([GRADE_CLASS, *MEMORY, "--dhcp", "-P", "2", "-w", "30", "class.txt"], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env={**os.environ, "TMPDIR": str(scratch)})
    try:
        # Both servers started, the forking one's children among them (a
        # sandbox starts slowly on a busy machine, in the sanitizer tree
        # the more so).
        deadline = time.monotonic() + 60
        while len(marked_processes()) < 5 and time.monotonic() < deadline:
            time.sleep(0.05)
        assert len(marked_processes()) >= 5
        process.send_signal(number)
        _, stderr = process.communicate(timeout=30)
    finally:
        process.kill()
        process.wait()
        left_behind = list(scratch.iterdir())
        shutil.rmtree(scratch)
    if number == signal.SIGKILL:
        # Nobody is left to wait: bwrap's --die-with-parent ends the
        # sandboxes, as the kernel gets to them.
        assert process.returncode == -signal.SIGKILL
        deadline = time.monotonic() + 5
        while marked_processes() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert marked_processes() == []
        return
    assert process.returncode == 128 + number
    assert stderr.splitlines()[-1] == "grade-class: interrupted: 0 of 2 students graded, every sandbox ended"
    assert marked_processes() == []
    rows = gradebook(tmp_path)
    assert rows[1:] == [[LOGINS[0]] + [""] * 5 + ["grading was interrupted"],
                        [LOGINS[1]] + [""] * 5 + ["grading was interrupted"]]
    assert left_behind == []


def test_no_sandbox_grades_nobody(tmp_path):
    # Inside a sandbox that allows no further user namespaces, as an
    # ordinary user, bwrap cannot make one.
    compile_mappings(DATA_DIR / "sample.zone", tmp_path)
    marker = tmp_path / "ran"
    make_folder(tmp_path, "student", {"dhcp-server": shell(f"touch {marker}\nexec {RESPONDER}")})
    (tmp_path / "class.txt").write_text(f"{LOGINS[0]} student\n")
    tmp_path.chmod(0o777)
    for path in tmp_path.rglob("*"):
        path.chmod(0o777)
    run = subprocess.run(["bwrap", "--unshare-user", "--uid", "1000", "--gid", "1000", "--disable-userns",
                          "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp",
                          "--bind", str(tmp_path), str(tmp_path), "--chdir", str(tmp_path),
                          "--", GRADE_CLASS, "class.txt"], capture_output=True, text=True, timeout=60)
    assert run.returncode == 2, run
    assert run.stderr.startswith("grade-class: cannot make a sandbox with bubblewrap: bwrap: "), run.stderr
    assert run.stderr.endswith("; no student was graded\n") and run.stderr.count("\n") == 1
    assert not marker.exists()
    assert not (tmp_path / "grades").exists()


def test_dns_half_needs_the_mappings_file(tmp_path):
    (tmp_path / "class.txt").write_text(f"{LOGINS[0]} a\n")
    run = run_grade_class(["-m", "missing.bin", "class.txt"], tmp_path, timeout=30)
    assert (run.returncode, run.stderr) == (2, "grade-class: cannot read the mappings file missing.bin: the DNS half "
                                               "loads the course's table (-m FILE names it)\n")
    assert not (tmp_path / "grades").exists()


@pytest.mark.parametrize("text, line", [
    ("alice a\nbob b\nalice c\n", "class.txt:3: login alice is listed twice (first on line 1)"),
    ("alice\n", "class.txt:1: expected LOGIN FOLDER [stays-up], not 'alice'"),
    ("alice a extra\n", "class.txt:1: expected LOGIN FOLDER [stays-up], not 'alice a extra'"),
    ("../x a\n", "class.txt:1: '../x' is not a login name: lower-case letters, digits, '_' and '-', "
                 "beginning with a letter or '_', at most 32"),
    ("# nobody\n\n", "class.txt names no student: one a line, LOGIN FOLDER"),
])
def test_class_file_faults_are_refused_before_anything_runs(tmp_path, text, line):
    (tmp_path / "class.txt").write_text(text)
    run = run_grade_class(["class.txt"], tmp_path, timeout=30)
    assert run.returncode == 2
    assert run.stderr == f"grade-class: {line}\n"
    assert not (tmp_path / "grades").exists()


def test_readme_class_file_reads_as_it_stands(tmp_path):
    readme = (pathlib.Path(__file__).resolve().parent.parent.parent / "README.md").read_text()
    section = readme.split("\n## Grading a class\n", 1)[1].split("\n## ", 1)[0]
    block = section.split("\n    # week 3", 1)[1].split("\n\n", 1)[0]
    lines = [line[4:] for line in ("    # week 3" + block).split("\n")]
    (tmp_path / "class.txt").write_text("\n".join(lines) + "\n")
    compile_mappings(DATA_DIR / "sample.zone", tmp_path)
    run = run_grade_class(["class.txt"], tmp_path, timeout=60)
    logins = [line.split()[0] for line in lines[1:]]
    assert [row[0] for row in gradebook(tmp_path)[1:]] == logins
    for login, row in zip(logins, gradebook(tmp_path)[1:]):
        reason = (f"submissions/{login} is not a folder" if login in LOGINS
                  else f"{login} is not in the login table")
        assert row[1:] == ([""] * 5 + [reason]) * 2
    assert run.returncode == 1


def test_process_limit_holds_and_the_server_is_graded(tmp_path):
    make_folder(tmp_path, "bomb", {"dhcp-server": python(f"""import time
count = 0
for _ in range(100):
    try:
        if os.fork() == 0:
            time.sleep(1000)
            os._exit(0)
        count += 1
    except OSError as error:
        print("fork refused after", count, "children:", error.strerror, flush=True)
        break
os.execv({RESPONDER!r}, [{RESPONDER!r}, "-s", "60"])""")})
    (tmp_path / "class.txt").write_text(f"{LOGINS[0]} bomb\n")
    run = run_grade_class(["--dhcp", "--processes", "20", *WAITS, "class.txt"], tmp_path)
    assert run.returncode == 0, run.stderr
    log = (tmp_path / "grades" / LOGINS[0] / "server.log").read_text()
    refused = [line for line in log.splitlines() if line.startswith("fork refused after ")]
    assert len(refused) == 1 and refused[0].endswith(" children: Resource temporarily unavailable"), log
    assert int(refused[0].split()[3]) < 20
    assert report_of(tmp_path, LOGINS[0], "dhcp")["run"]["counts"]["failed"] == 0
    assert marked_processes() == []


def test_progress_on_a_terminal_is_one_line_rewritten(tmp_path):
    import pty
    import re
    make_folder(tmp_path, "good", {"dhcp-server": responder()})
    make_folder(tmp_path, "relay", {"dhcp-server": responder("relay")})
    (tmp_path / "class.txt").write_text(f"{LOGINS[0]} good\n{LOGINS[1]} relay\n")
    master, slave = pty.openpty()
    process = subprocess.Popen([GRADE_CLASS, *MEMORY, "--dhcp", "-P", "1", *WAITS, "class.txt"], cwd=tmp_path,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    assert process.wait(timeout=120) == 0
    text = seen.decode()
    assert re.fullmatch(r"\r\x1b\[K1/2 students graded, 0 failed a rule or could not be graded, \d+:\d\d elapsed, "
                        r"about \d+:\d\d left"
                        r"\r\x1b\[K2/2 students graded, 1 failed a rule or could not be graded, \d+:\d\d elapsed, "
                        r"about 0:00 left\r?\n", text), repr(text)


def test_a_half_past_its_time_is_ended(tmp_path):
    # Binds its port and never answers: dhcp-check waits its 30 s for the
    # first offer, past the limit of 2 s.
    make_folder(tmp_path, "mute", {"dhcp-server": python("""import socket, time
listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.bind(("127.0.0.1", int(os.environ["PORT"])))
time.sleep(1000)""")})
    (tmp_path / "class.txt").write_text(f"{LOGINS[0]} mute\n")
    started = time.monotonic()
    run = run_grade_class(["--dhcp", "--time", "2", "-w", "30", "class.txt"], tmp_path)
    assert time.monotonic() - started < 20
    assert run.returncode == 1, run.stderr
    assert gradebook(tmp_path)[1] == [LOGINS[0]] + [""] * 5 + ["the grading took longer than the limit of 2 s (--time)"]
    assert not (tmp_path / "grades" / LOGINS[0] / "dhcp.json").exists()
    assert marked_processes() == []
