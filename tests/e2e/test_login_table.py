"""The login table's build step: common/CMakeLists.txt run as a CMake script
(cmake -P) checks a login list and turns it into the initializer that
port.cpp includes, refusing a list it cannot take with one message naming the
file, the line and the fault; the port module built on its own with the
longest list the step takes, whose last name gets port 32767; and a whole
build with a course's own list (-DLOGIN_NAMES) whose programs give the
course's names their ports and whose installed manual pages give the
course's list, made outside the source tree.

The lists here are made by the tests; the build with a course's list serves
on ports 4000 (held against the other files that use position 0) and 4059."""
import gzip
import os
import re
import shutil
import subprocess

import pytest

from conftest import SAMPLE_RECORDS, SOURCE_DIR, compile_mappings, hold_position, quorin_env

CMAKE = shutil.which("cmake")
SCRIPT = SOURCE_DIR / "common" / "CMakeLists.txt"
pytestmark = pytest.mark.skipif(CMAKE is None, reason="cmake is not installed")


def course_names(count):
    """`count` distinct valid login names: s0, s1, ..."""
    return [f"s{i}" for i in range(count)]


def names_text(names):
    return "".join(n + "\n" for n in names)


def make_login_table(tmp_path, names_text, copy=False):
    """Runs the build step that turns login names into the table initializer."""
    names = tmp_path / "login_names.txt"
    names.write_text(names_text)
    table = tmp_path / "login_table.inc"
    command = [CMAKE, f"-DLOGIN_NAMES={names}", f"-DLOGIN_TABLE={table}"]
    if copy:
        command.append(f"-DLOGIN_COPY={tmp_path / 'copy.txt'}")
    result = subprocess.run([*command, "-P", str(SCRIPT)], capture_output=True, text=True, timeout=60)
    return result, names, table


def table_entries(table):
    """(name, port comment) of every entry of a made initializer."""
    return [(name, int(port)) for name, port in
            re.findall(r'^    "([^"]*)", // (\d+)$', table.read_text(), re.M)]


FIFTY_EIGHT = course_names(58)


@pytest.mark.parametrize("text,fault", [
    pytest.param("", "holds no login names; the login table needs at least 1", id="empty-file"),
    pytest.param("# only a heading\n\n   # and a comment\n", "holds no login names; the login table needs at least 1",
                 id="comments-only"),
    pytest.param(names_text(course_names(28769)), "holds 28769 login names; at most 28,768 fit below port 32768",
                 id="28769-names"),
    pytest.param(names_text(["toolongname"] + FIFTY_EIGHT[1:]), ":1: login name 'toolongname' has 11 characters",
                 id="over-8-characters"),
    pytest.param(names_text(FIFTY_EIGHT[:3] + ["Upper"] + FIFTY_EIGHT[4:]), ":4: login name 'Upper' is not valid",
                 id="upper-case"),
    pytest.param(names_text(FIFTY_EIGHT[:3] + ["a;b"] + FIFTY_EIGHT[4:]), ":4: login name 'a;b' is not valid",
                 id="semicolon"),
    pytest.param(names_text(FIFTY_EIGHT[:3] + ["9lives"] + FIFTY_EIGHT[4:]), ":4: login name '9lives' is not valid",
                 id="leading-digit"),
    # A list would read '[' ']' and a '\' at the end of a line as its own
    # syntax; each is only a character that no name may hold.
    pytest.param(names_text(["[a", "b]"] + FIFTY_EIGHT), ":1: login name '[a' is not valid", id="bracket"),
    pytest.param(names_text(["a\\", "b"] + FIFTY_EIGHT), ":1: login name 'a\\' is not valid", id="backslash"),
    pytest.param(names_text(["x%s", "x%p"] + FIFTY_EIGHT), ":1: login name 'x%s' is not valid", id="percent"),
    pytest.param(names_text(FIFTY_EIGHT[:-1] + [FIFTY_EIGHT[0]]),
                 f":58: login name '{FIFTY_EIGHT[0]}' is listed twice (first on line 1)", id="duplicate"),
])
def test_bad_login_names_stop_the_build(tmp_path, text, fault):
    result, names, table = make_login_table(tmp_path, text)
    assert result.returncode != 0
    message = " ".join(result.stderr.split())  # CMake wraps long messages
    assert f"{names}{fault}" in message or f"{names}: {fault}" in message, result.stderr
    assert not table.exists()
    assert list(tmp_path.iterdir()) == [names]


def test_login_table_keeps_the_order_and_skips_comments(tmp_path):
    text = "# heading\n\n" + "".join(f"  {n}  # port {4000 + i}\n" for i, n in enumerate(FIFTY_EIGHT))
    result, _, table = make_login_table(tmp_path, text)
    assert result.returncode == 0, result.stderr
    assert table_entries(table) == [(n, 4000 + i) for i, n in enumerate(FIFTY_EIGHT)]


@pytest.mark.parametrize("count", [1, 60, 28768])
def test_any_length_from_1_to_28768_is_taken(tmp_path, count):
    names = course_names(count)
    result, source, table = make_login_table(tmp_path, names_text(names), copy=True)
    assert result.returncode == 0, result.stderr
    entries = table_entries(table)
    assert [name for name, _ in entries] == names
    assert entries[0] == (names[0], 4000)
    assert entries[-1] == (names[-1], 4000 + count - 1)
    # The copy that the build keeps beside the table is the list itself.
    assert (tmp_path / "copy.txt").read_bytes() == source.read_bytes()


def test_a_duplicate_far_down_a_long_list_names_both_lines(tmp_path):
    names = course_names(28768)
    names[28000] = names[3]
    result, source, _ = make_login_table(tmp_path, names_text(names))
    assert result.returncode != 0
    assert (f"{source}:28001: login name '{names[3]}' is listed twice (first on line 4)"
            in " ".join(result.stderr.split())), result.stderr


# ------------------------------------------- the port module at its limit ---

SHOW_PORT = """#include <cstdio>
#include "port.h"
int main()
{
    const user_port found = get_port();
    if (found.port)
        std::printf("%u\\n", static_cast<unsigned>(*found.port));
    else
        std::puts("none");
}
"""


def build_port_module(tmp_path, table):
    """Configures and builds, in a project of its own, the port module with
    the initializer `table` and a program that prints the port get_port() gives."""
    project = tmp_path / "project"
    (project / "generated").mkdir(parents=True)
    shutil.copy(table, project / "generated" / "login_table.inc")
    (project / "show_port.cpp").write_text(SHOW_PORT)
    common = SOURCE_DIR / "common"
    (project / "CMakeLists.txt").write_text(f"""cmake_minimum_required(VERSION 3.25)
project(port_module CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_executable(show_port show_port.cpp {common}/port.cpp {common}/escape.cpp)
target_include_directories(show_port PRIVATE {common} ${{CMAKE_CURRENT_SOURCE_DIR}}/generated)
""")
    build = tmp_path / "build"
    configured = subprocess.run([CMAKE, "-S", str(project), "-B", str(build)], capture_output=True, text=True,
                                timeout=120)
    assert configured.returncode == 0, configured.stdout + configured.stderr
    built = subprocess.run([CMAKE, "--build", str(build)], capture_output=True, text=True, timeout=240)
    return built, build / "show_port"


def test_the_port_module_takes_the_longest_list_and_gives_its_last_name_port_32767(tmp_path):
    names = course_names(28768)
    result, _, table = make_login_table(tmp_path, names_text(names))
    assert result.returncode == 0, result.stderr
    built, show_port = build_port_module(tmp_path, table)
    assert built.returncode == 0, built.stdout + built.stderr
    for login, port in [(names[0], "4000"), (names[-1], "32767"), ("s28768", "none")]:
        shown = subprocess.run([str(show_port)], env=quorin_env(login), capture_output=True, text=True, timeout=20)
        assert (shown.returncode, shown.stdout, shown.stderr) == (0, port + "\n", ""), login


def test_the_port_module_refuses_a_table_past_port_32767_on_its_own(tmp_path):
    # The build step refuses such a list first; the module holds the same
    # limit for an initializer made some other way.
    table = tmp_path / "login_table.inc"
    table.write_text("".join(f'    "{name}",\n' for name in course_names(28769)))
    built, _ = build_port_module(tmp_path, table)
    assert built.returncode != 0
    assert "at most 28,768 login names fit below port 32768" in built.stdout + built.stderr, built.stdout


# ------------------------------------------------ a build with a course's list ---

def git_status():
    result = subprocess.run(["git", "-C", str(SOURCE_DIR), "status", "--porcelain"],
                            capture_output=True, text=True, timeout=60)
    return result.stdout if result.returncode == 0 else None


@pytest.mark.parametrize("option", ["-DLOGIN_NAMES=no/such/list.txt", "-DLOGIN_NAMES:FILEPATH=no/such/list.txt"],
                         ids=["untyped", "typed"])
def test_configure_refuses_a_missing_list_named_from_where_cmake_runs(tmp_path, option):
    result = subprocess.run([CMAKE, "-S", str(SOURCE_DIR), "-B", str(tmp_path / "build"), "-DBUILD_TESTING=OFF",
                             option], cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert result.returncode != 0
    assert (f"{tmp_path}/no/such/list.txt: the login name file does not exist"
            in " ".join(result.stderr.split())), result.stderr


@pytest.mark.skipif(os.environ.get("SANITIZED_TREE") == "1",
                    reason="builds a tree of its own; run in the normal tree only")
def test_a_build_with_a_course_list_of_60_gives_the_60th_name_port_4059_and_says_so(tmp_path):
    before = git_status()
    course = tmp_path / "course"
    course.mkdir()
    names = [f"pupil{i:02d}" for i in range(1, 61)]
    (course / "names.txt").write_text("# The course's own list.\n" + names_text(names))
    build = tmp_path / "build"
    # A relative LOGIN_NAMES is taken from the folder cmake runs in.
    configured = subprocess.run([CMAKE, "-S", str(SOURCE_DIR), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                 "-DBUILD_TESTING=OFF", "-DLOGIN_NAMES=course/names.txt"],
                                cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert configured.returncode == 0, configured.stdout + configured.stderr
    assert f"LOGIN_NAMES:FILEPATH={course / 'names.txt'}\n" in (build / "CMakeCache.txt").read_text()
    built = subprocess.run([CMAKE, "--build", str(build), "-j6"], capture_output=True, text=True, timeout=240)
    assert built.returncode == 0, built.stdout + built.stderr
    assert (build / "common" / "login_names.txt").read_bytes() == (course / "names.txt").read_bytes()

    quorin = build / "server" / "quorin"
    compile_mappings(SAMPLE_RECORDS, tmp_path)
    for login, port in [(names[0], 4000), (names[59], 4059)]:
        # The positions of this build's list: held against the files of the
        # tree under test that serve there.
        with hold_position(port - 4000):
            # Traced, the port comes before the socket is even made.
            result = subprocess.run([str(quorin), "-d", "-s", "1"], cwd=tmp_path, env=quorin_env(login),
                                    capture_output=True, text=True, timeout=20, stdin=subprocess.DEVNULL)
        assert f"Looking up port number for {login}\nPort number is {port}\n" in result.stderr, result.stderr
    # A name of the shipped list that the course's lacks has no port.
    result = subprocess.run([str(quorin), "-s", "1"], cwd=tmp_path, env=quorin_env("alice"), capture_output=True,
                            text=True, timeout=20, stdin=subprocess.DEVNULL)
    assert result.stderr == "ERROR: login name alice is not in the login table, so it has no port\n"

    # The manual pages that give the port rule, as installed, give the
    # course's list: its length, its first name and its last port.
    prefix = tmp_path / "prefix"
    installed = subprocess.run([CMAKE, "--install", str(build), "--prefix", str(prefix)], capture_output=True,
                               text=True, timeout=120)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    pages = {page.name: gzip.decompress(page.read_bytes()).decode()
             for page in (prefix / "share" / "man" / "man1").glob("*.1.gz")}
    with_rule = sorted(name for name, text in pages.items() if '.SH "THE PORT RULE"' in text)
    assert with_rule == ["client.1.gz", "dhcp-check.1.gz", "dhcp-responder.1.gz", "dns-check.1.gz", "grade-class.1.gz",
                         "quorin.1.gz"], \
        sorted(pages)
    for name in with_rule:
        text = " ".join(pages[name].split())
        assert ("The table these programs were built with holds 60 names: the first, .BR pupil01 , "
                "gets 4000 and the last 4059.") in text, (name, pages[name])
        assert "4057" not in text and "@" not in text.replace("@127.0.0.1", ""), name
    # Nothing of the source tree was touched.
    assert git_status() == before
