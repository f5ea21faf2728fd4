"""The manual pages in man/: each renders with groff without a warning
(groff's status is 0 even then, so its standard error is read), has the
sections a user looks for, documents every option its program takes, and,
for quorin, shows dig and kdig with the options that the README gives."""
import os
import pathlib
import re
import subprocess

import pytest

MANUAL_DIR = pathlib.Path(os.environ.get("MANUAL_DIR", pathlib.Path(__file__).parent.parent.parent / "man"))
README = MANUAL_DIR.parent / "README.md"
DHCP_RESPONDER = os.environ.get("DHCP_RESPONDER", "")

# The options of each program; the responder's are read off its usage text.
OPTIONS = {
    "quorin": set("sxdth"),
    "client": set("dh"),
    "mappings": set("h"),
    "dhcp-responder": None,
    "dhcp-check": set("drtwshupqjlH"),
    "dns-check": set("dtqljHupwnh"),
    "grade-class": set("Pomrwsh"),
    "wire-map": set("oph"),
}
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"]


def page_path(program):
    path = MANUAL_DIR / f"{program}.1"
    if not path.exists():
        pytest.skip(f"no manual page for {program} yet")
    return path


def sections(text):
    """The page's sections: heading -> the roff lines under it."""
    found = {}
    current = None
    for line in text.split("\n"):
        heading = re.fullmatch(r'\.SH\s+"?([^"]*)"?', line)
        if heading:
            current = heading.group(1)
            found[current] = []
        elif current:
            found[current].append(line)
    return found


def plain(roff):
    """Roff text with its escapes for minus, nonbreaking space and zero
    width taken out, as a reader sees it."""
    return roff.replace("\\-", "-").replace("\\~", " ").replace("\\&", "").replace("\\e", "\\")


@pytest.mark.parametrize("program", sorted(OPTIONS))
def test_page_renders_without_warnings(program):
    result = subprocess.run(["groff", "-man", "-ww", "-z", page_path(program)], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0
    assert result.stderr == "", result.stderr


@pytest.mark.parametrize("program", sorted(OPTIONS))
def test_page_has_the_usual_sections(program):
    text = page_path(program).read_text()
    # The title line names the program and section 1; the build puts in the
    # release date and the project's version.
    title = f'.TH {program.upper()} 1 @RELEASE_DATE@ "protocol-simulators @PROJECT_VERSION@" "User Commands"'
    assert [line for line in text.split("\n") if line.startswith(".TH ")] == [title]
    found = list(sections(text))
    assert [s for s in SECTIONS if s in found] == SECTIONS, found


def responder_options():
    if not DHCP_RESPONDER:
        pytest.skip("dhcp-responder is not built in this tree")
    usage = subprocess.run([DHCP_RESPONDER, "-h"], capture_output=True, text=True, timeout=30).stdout
    return set(re.findall(r"^\s+-([a-zA-Z])\b", usage, re.M))


@pytest.mark.parametrize("program", sorted(OPTIONS))
def test_page_documents_every_option(program):
    path = page_path(program)
    expected = OPTIONS[program] if OPTIONS[program] is not None else responder_options()
    options = sections(path.read_text())["OPTIONS"]
    # Each option is the tag line after a .TP: ".B \-d" or ".BI \-s " N"".
    documented = set()
    for previous, line in zip(options, options[1:]):
        tag = re.match(r"\.BI? \\-([a-zA-Z])\b", line)
        if previous == ".TP" and tag:
            documented.add(tag.group(1))
    assert documented == expected


def query_options(line):
    """A dig or kdig command line without its query name and type: the tool,
    the server, -p and the options that make the query plain. The port is
    the reader's own: the README writes PORT, the page an example port."""
    words = line.split()[:-2]
    assert "-p" in words, line
    words[words.index("-p") + 1] = "PORT"
    return tuple(words)


def test_quorin_page_shows_the_readme_dig_and_kdig_options():
    readme = {query_options(line) for line in README.read_text().split("\n")
              if re.match(r"\s+k?dig\s+@127\.0\.0\.1", line)}
    assert {options[0] for options in readme} == {"dig", "kdig"}, readme
    page = {query_options(line) for line in plain(page_path("quorin").read_text()).split("\n")
            if re.match(r"k?dig\s+@127\.0\.0\.1", line)}
    assert readme <= page, readme - page
