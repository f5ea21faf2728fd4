"""The Debian package as a user gets it: cpack builds the .deb, lintian checks
it as Debian's archive would, dpkg installs it into a scratch root (so the
machine itself is left as it was), the installed programs run from there
(their usage, a no-server query of quorin from the installed sample records,
a client run against the installed responder), and dpkg removes it again,
leaving nothing behind."""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys

import dns.message
import dns.rdatatype
import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))
from login_list import SHARED_POSITION, hold_position, read_login_names  # noqa: E402

CPACK = os.environ.get("CPACK", "cpack")
CPACK_CONFIG = os.environ.get("CPACK_CONFIG", "")
FAKE_GETLOGIN = os.environ.get("FAKE_GETLOGIN", "")
INSTALLED_PROGRAMS = [p for p in os.environ.get("INSTALLED_PROGRAMS", "quorin,mappings").split(",") if p]
SOURCE_DIR = pathlib.Path(os.environ.get("SOURCE_DIR", pathlib.Path(__file__).parent.parent.parent))

LINTIAN_CHECK = os.environ.get("LINTIAN_CHECK", "1") == "1"

PACKAGE = "protocol-simulators"
DATA = "usr/share/protocol-simulators"
DOC = "usr/share/doc/protocol-simulators"
OVERRIDES = "usr/share/lintian/overrides/protocol-simulators"
# The list the programs were built with: the package ships it.
LOGIN_NAMES = pathlib.Path(os.environ.get("LOGIN_NAMES", SOURCE_DIR / "common" / "login_names.txt"))


# This test's own login and port, the position of the login table that the
# README walkthrough test uses too, held while it serves there.
POSITION = SHARED_POSITION
PORT = 4000 + POSITION


def run(args, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", 120)
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run([str(a) for a in args], **kwargs)


def dpkg(root, *args):
    """dpkg on the scratch root: its own database under root/var/lib/dpkg,
    no log outside it; dependencies are the machine's, not the root's."""
    extra = [] if os.getuid() == 0 else ["--force-not-root"]
    result = run(["dpkg", f"--root={root}", f"--log={root}/dpkg.log", "--force-depends", *extra, *args])
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    """The .deb that cpack builds from the build tree, under a umask that
    keeps the group and others out of every directory that cpack makes."""
    out = tmp_path_factory.mktemp("cpack")
    result = run([CPACK, "--config", CPACK_CONFIG, "-B", out], timeout=500, preexec_fn=lambda: os.umask(0o027))
    assert result.returncode == 0, result.stdout + result.stderr
    debs = list(out.glob("*.deb"))
    assert len(debs) == 1, result.stdout
    return debs[0]


@pytest.fixture(scope="module")
def installed(deb, tmp_path_factory):
    """A scratch root with the package installed; gives (root, its files)."""
    root = tmp_path_factory.mktemp("root")
    admin = root / "var/lib/dpkg"
    for folder in ("info", "updates", "triggers"):
        (admin / folder).mkdir(parents=True)
    (admin / "status").touch()
    dpkg(root, "--install", deb)
    listed = dpkg(root, "--listfiles", PACKAGE).split("\n")
    files = sorted(p for p in listed if p and (root / p.lstrip("/")).is_file())
    return root, files


BUILD_DIR = os.environ.get("BUILD_DIR", "")


def test_cmake_install_into_a_scratch_prefix(tmp_path):
    # What `cmake --install` gives, before any package: the programs, their
    # manual pages and the sample data, under the prefix asked for.
    prefix = tmp_path / "prefix"
    result = run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    files = {str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file()}
    expected = {f"bin/{p}" for p in INSTALLED_PROGRAMS}
    expected |= {f"share/man/man1/{p}.1.gz" for p in INSTALLED_PROGRAMS}
    expected |= {"share/protocol-simulators/sample.zone", "share/protocol-simulators/mappings.bin",
                 "share/protocol-simulators/login_names.txt"}
    assert expected <= files, sorted(expected - files)
    # The install takes the compilers' .comment section off each program.
    for program in INSTALLED_PROGRAMS:
        sections = run(["readelf", "--section-headers", "--wide", prefix / "bin" / program])
        assert sections.returncode == 0, sections.stderr
        assert " .comment " not in sections.stdout, program
    # The login list is the one the programs were built with.
    assert (prefix / "share/protocol-simulators/login_names.txt").read_bytes() == LOGIN_NAMES.read_bytes()
    # The installed quorin answers from the installed table.
    shutil.copy(prefix / "share/protocol-simulators/mappings.bin", tmp_path / "mappings.bin")
    answered = run([prefix / "bin/quorin", "mail.stu.", "15"], cwd=tmp_path)
    assert answered.returncode == 0 and "rdata : mx2.stu. (preference 20)" in answered.stderr, answered.stderr


def control_field(deb, field):
    result = run(["dpkg-deb", "--field", deb, field])
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


def test_package_is_named_and_declares_its_dependencies(deb):
    assert control_field(deb, "Package") == PACKAGE
    depends = [d.split()[0] for d in control_field(deb, "Depends").split(",")]
    # What the programs link: the C library, the C++ library and its helper.
    assert {"libc6", "libstdc++6", "libgcc-s1"} <= set(depends), depends
    # wire-map reads captures with libpcap.
    if "wire-map" in INSTALLED_PROGRAMS:
        assert "libpcap0.8" in depends, depends
    # grade-class's sandboxes are made with bubblewrap.
    assert control_field(deb, "Recommends") == "bubblewrap"


def test_package_holds_programs_manual_pages_and_data(installed):
    root, files = installed
    expected = {f"/usr/bin/{p}" for p in INSTALLED_PROGRAMS}
    expected |= {f"/usr/share/man/man1/{p}.1.gz" for p in INSTALLED_PROGRAMS}
    expected |= {f"/{DATA}/sample.zone", f"/{DATA}/mappings.bin"}
    expected |= {f"/{DOC}/copyright", f"/{DOC}/changelog.gz", f"/{OVERRIDES}"}
    # The README, with the picture its link names beside it.
    expected |= {f"/{DOC}/README.md", f"/{DOC}/docs/byte-map.png"}
    expected |= {f"/{DATA}/sample.zone", f"/{DATA}/mappings.bin", f"/{DATA}/login_names.txt"}
    # Every other file of data/ is a script of the client, shipped beside.
    expected |= {f"/{DATA}/{p.name}" for p in (SOURCE_DIR / "data").iterdir()
                 if p.is_file() and not p.name.startswith(".")}
    assert expected <= set(files), sorted(expected - set(files))
    for program in INSTALLED_PROGRAMS:
        assert os.access(root / f"usr/bin/{program}", os.X_OK)


def test_lintian_reports_no_tag_but_the_overridden_one(deb):
    if not LINTIAN_CHECK:
        pytest.skip("the programs of this tree are built without the whole hardening (sanitizer, fuzz or Debug)")
    if shutil.which("lintian") is None:
        pytest.fail("lintian is not installed (tools/test.sh installs it)")
    result = run(["lintian", "--pedantic", "--display-info", "--show-overrides", deb], timeout=300)
    # As root, lintian says so on standard error; that is no finding.
    notice = "running with root privileges is not recommended!"
    stderr = [line for line in result.stderr.replace(notice, "\n").split("\n") if line.strip()]
    assert stderr == [], result.stderr
    assert result.returncode == 0, result.stdout
    # Every finding is a line "X: package: tag ...": N lines are the
    # overrides' comments, O the overridden tags, every other letter a tag.
    lines = result.stdout.split("\n")
    tags = [line for line in lines if re.match(r"[A-Z]: ", line) and not line.startswith(("N: ", "O: "))]
    assert tags == [], result.stdout
    overridden = sorted(line[len("O: "):] for line in lines if line.startswith("O: "))
    expected = sorted(line for line in (SOURCE_DIR / "packaging/lintian-overrides").read_text().split("\n")
                      if line and not line.startswith("#"))
    assert overridden == expected, result.stdout


def test_package_directories_are_0755(deb):
    # cpack ran under umask 027, which would leave them 0750.
    result = run(["dpkg-deb", "--contents", deb])
    assert result.returncode == 0, result.stderr
    directories = [line.split() for line in result.stdout.split("\n") if line.startswith("d")]
    assert directories, result.stdout
    assert [d[-1] for d in directories if d[0] != "drwxr-xr-x"] == [], result.stdout


def parsed_changelog(root, tmp_path):
    text = gzip.decompress((root / DOC / "changelog.gz").read_bytes())
    (tmp_path / "changelog").write_bytes(text)
    result = run(["dpkg-parsechangelog", "--file", tmp_path / "changelog"])
    assert result.returncode == 0, result.stderr
    fields = {}
    for line in result.stdout.split("\n"):
        name, colon, value = line.partition(":")
        if colon and not line.startswith(" "):
            fields[name] = value.strip()
    return fields


def test_changelog_names_the_package_version_and_maintainer(deb, installed, tmp_path):
    # lintian reads the changelog's form, not whether its version is the
    # package's: a version changed in one place and not the other shows here.
    root, _ = installed
    changelog = parsed_changelog(root, tmp_path)
    assert changelog["Source"] == PACKAGE
    assert changelog["Version"] == control_field(deb, "Version")
    assert changelog["Maintainer"] == control_field(deb, "Maintainer")
    assert changelog["Distribution"] == "unstable"


def login_list_markers(names):
    """What the build writes into a manual page for the login list `names`."""
    return {"@LOGIN_COUNT_TEXT@": "1 name" if len(names) == 1 else f"{len(names)} names",
            "@LOGIN_FIRST_NAME@": names[0], "@LOGIN_LAST_PORT@": str(4000 + len(names) - 1)}


def test_installed_manual_pages_carry_the_package_version_and_the_login_list(deb, installed):
    # The title line gets the version and the date at build time, and the
    # port rule the length, first name and last port of the list the
    # programs were built with; every other line of the page is the source's
    # as it is.
    root, _ = installed
    version = control_field(deb, "Version")
    markers = login_list_markers(read_login_names(LOGIN_NAMES))
    for program in INSTALLED_PROGRAMS:
        installed_lines = gzip.decompress((root / f"usr/share/man/man1/{program}.1.gz").read_bytes()).decode()
        installed_lines = installed_lines.split("\n")
        source = (SOURCE_DIR / "man" / f"{program}.1").read_text()
        for marker, value in markers.items():
            source = source.replace(marker, value)
        source_lines = source.split("\n")
        title = next(i for i, line in enumerate(source_lines) if line.startswith(".TH "))
        assert re.fullmatch(rf'\.TH \S+ 1 \d{{4}}-\d\d-\d\d "protocol-simulators {re.escape(version)}" "User Commands"',
                            installed_lines[title]), (program, installed_lines[title])
        del installed_lines[title], source_lines[title]
        assert installed_lines == source_lines, program


def test_copyright_file_states_the_licence_of_LICENSE(installed):
    root, _ = installed
    copyright = (root / DOC / "copyright").read_text()
    assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    license = (SOURCE_DIR / "LICENSE").read_text()
    holder = re.search(r"^Copyright \(c\) (.+)$", license, re.M).group(1)
    assert f"\nFiles: *\nCopyright: {holder}\nLicense: Expat\n" in copyright, copyright
    # The licence text, unfolded from the format's one-space indent and " ."
    # empty lines, is LICENSE's from its permission notice on.
    body = copyright.split("\nLicense: Expat\n")[-1]
    unfolded = "\n".join("" if line == " ." else line[1:] for line in body.rstrip("\n").split("\n"))
    assert unfolded == license[license.index("Permission is hereby granted"):].rstrip("\n")


def test_installed_manual_pages_render_without_warnings(installed):
    root, _ = installed
    for program in INSTALLED_PROGRAMS:
        page = gzip.decompress((root / f"usr/share/man/man1/{program}.1.gz").read_bytes())
        result = subprocess.run(["groff", "-man", "-ww", "-z"], input=page, capture_output=True, timeout=60)
        assert result.stderr == b"", (program, result.stderr.decode())


# What each program prints for -h: its usage on standard output, and its
# status: 1 for the two simulators, whose -h is a refused command line, 0 for
# the tools.
USAGE_FIRST_LINES = {
    "quorin": ("quorin, a reference DNS server simulator", 1),
    "client": ("client, a DHCP client simulator", 1),
    "mappings": ("usage: mappings compile IN.zone OUT.bin | mappings decompile IN.bin", 0),
    "dns-check": ("dns-check, grades the DNS server on your port against quorin, byte by byte", 0),
    "grade-class": ("usage: grade-class [-P JOBS] [-o FOLDER] [-m MAPPINGS] [-r] [-w SECONDS] [-s SECONDS]", 0),
    "wire-map": ("wire-map, draws DNS and DHCP messages as a web page, every byte named", 0),
}


@pytest.mark.parametrize("program", sorted(USAGE_FIRST_LINES))
def test_installed_program_prints_its_usage(program, installed, tmp_path):
    if program not in INSTALLED_PROGRAMS:
        pytest.skip(f"{program} is not built in this tree")
    root, _ = installed
    first_line, status = USAGE_FIRST_LINES[program]
    result = run([root / "usr/bin" / program, "-h"], cwd=tmp_path)
    assert result.returncode == status, result
    assert result.stdout.split("\n")[0] == first_line, result.stdout


def test_installed_responder_prints_its_usage(installed, tmp_path):
    if "dhcp-responder" not in INSTALLED_PROGRAMS:
        pytest.skip("dhcp-responder is not built in this tree")
    root, _ = installed
    result = run([root / "usr/bin/dhcp-responder", "-h"], cwd=tmp_path)
    assert result.returncode == 0, result
    assert "usage" in result.stdout.lower(), result.stdout


def test_installed_sample_answers_a_no_server_query(installed, tmp_path):
    root, _ = installed
    # The shipped mappings.bin is the shipped text, compiled by the shipped tool.
    compiled = run([root / "usr/bin/mappings", "compile", root / DATA / "sample.zone", tmp_path / "again.bin"])
    assert compiled.returncode == 0, compiled.stderr
    assert (tmp_path / "again.bin").read_bytes() == (root / DATA / "mappings.bin").read_bytes()

    shutil.copy(root / DATA / "mappings.bin", tmp_path / "mappings.bin")
    result = run([root / "usr/bin/quorin", "host.stu.", "1"], cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    lines = result.stderr.split("\n")
    start = lines.index(next(line for line in lines if line.startswith("Response as byte block")))
    digits = ""
    for line in lines[start + 1:]:
        if not line:
            break
        digits += line.replace(" ", "")
    response = dns.message.from_wire(bytes.fromhex(digits))
    addresses = sorted(rd.address for rrset in response.answer for rd in rrset
                       if rrset.rdtype == dns.rdatatype.A)
    assert addresses == ["10.0.0.1", "10.0.0.2"]


def test_installed_wire_map_draws_the_installed_quorins_run(installed, tmp_path):
    if "wire-map" not in INSTALLED_PROGRAMS:
        pytest.skip("wire-map is not built in this tree")
    root, _ = installed
    shutil.copy(root / DATA / "mappings.bin", tmp_path / "mappings.bin")
    query = run([root / "usr/bin/quorin", "host.stu.", "1"], cwd=tmp_path)
    assert query.returncode == 0, query.stderr
    result = run([root / "usr/bin/wire-map", "-o", "-"], cwd=tmp_path, input=query.stderr, stdin=None)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    assert result.stdout.startswith("<!DOCTYPE html>")
    assert "Response as byte block (58 bytes):" in result.stdout and "answer 1 ttl" in result.stdout


def test_installed_client_runs_against_installed_responder(installed, tmp_path):
    missing = {"client", "dhcp-responder"} - set(INSTALLED_PROGRAMS)
    if missing:
        pytest.skip(f"not built in this tree: {', '.join(sorted(missing))}")
    root, _ = installed
    # The login at this test's position of the shipped list: the installed
    # programs give it the port of that position. LOGNAME is the runner's
    # own and stays out.
    names = read_login_names(root / DATA / "login_names.txt")
    if len(names) <= POSITION:
        pytest.skip(f"the login list holds {len(names)} names, none at position {POSITION}")
    env = dict(os.environ, LD_PRELOAD=FAKE_GETLOGIN, FAKE_LOGIN=names[POSITION])
    env.pop("LOGNAME", None)
    # The installed sample script: a DHCPDISCOVER, a DHCPREQUEST for the
    # offered address and a DHCPRELEASE, three datagrams for the responder.
    script = root / DATA / "full-exchange"
    if not script.exists():
        pytest.skip("the sample script full-exchange is not in data/")
    with hold_position(POSITION):
        responder = subprocess.Popen([root / "usr/bin/dhcp-responder", "-n", "3", "-s", "20"], cwd=tmp_path,
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True)
        try:
            first = responder.stderr.readline()
            assert first == f"Listening on 127.0.0.1 port {PORT}\n", first
            client = run([root / "usr/bin/client", script], cwd=tmp_path, env=env, timeout=30)
            narration = responder.communicate(timeout=30)[1]
        finally:
            if responder.poll() is None:
                responder.kill()
                responder.wait(5)
    assert client.returncode == 0, client.stdout + client.stderr
    assert client.stdout.count("CLIENT SENDING") == 3, client.stdout
    assert client.stdout.count("CLIENT RECEIVED") == 2, client.stdout
    assert "NO RESPONSE IS NEEDED FOR DHCPRELEASE" in client.stdout
    assert "ERROR" not in client.stdout and "INVALID" not in client.stdout, client.stdout
    assert responder.returncode == 0, narration
    assert "Sending DHCPOFFER" in narration and "Sending DHCPACK" in narration, narration


def test_removal_leaves_nothing_behind(installed):
    # Runs last: the files of this module's other tests come from the root.
    root, files = installed
    dpkg(root, "--purge", PACKAGE)
    assert [f for f in files if (root / f.lstrip("/")).exists()] == []
    left = sorted(str(p.relative_to(root)) for p in root.rglob("*")
                  if not str(p.relative_to(root)).startswith(("var", "dpkg.log")))
    assert left == []
    status = (root / "var/lib/dpkg/status").read_text()
    assert f"Package: {PACKAGE}\n" not in status or "Status: not-installed" in status
