"""tools/test.sh on a machine where packages are missing, with stand-ins on
PATH for dpkg-query, apt-get and cmake (the stand-in cmake ends the script
at its first call, so nothing is built): it lists what is missing and says
that it installs those with apt-get; where apt-get cannot (no package
network), it names the packages still missing and stops before building.
The package list is the script's own; what is "installed" is every package
but those the test leaves out."""
import os
import re
import subprocess

import pytest

from conftest import SOURCE_DIR

SCRIPT = SOURCE_DIR / "tools" / "test.sh"
LEFT_OUT = ["kea-dhcp4-server", "dnsmasq-base"]

DPKG_QUERY = """#!/bin/sh
# dpkg-query -W -f='${Status}' PACKAGE: installed unless PACKAGE is listed in
# $FAKE_DIR/missing.
for package; do :; done
grep -qx -- "$package" "$FAKE_DIR/missing" && exit 1
printf 'install ok installed'
"""
# apt-get: logs its words; with $FAKE_DIR/network present, "installs" what
# it is given (takes it off the missing list), else fails as apt does
# without its network.
APT_GET = """#!/bin/sh
echo "apt-get $*" >> "$FAKE_DIR/log"
if [ ! -e "$FAKE_DIR/network" ]; then
    echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease" >&2
    exit 100
fi
if [ "$1" = install ]; then
    for word; do sed -i "/^$word\\$/d" "$FAKE_DIR/missing"; done
fi
"""
CMAKE = """#!/bin/sh
echo "cmake $*" >> "$FAKE_DIR/log"
exit 3
"""


@pytest.fixture
def fake_machine(tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    for name, text in [("dpkg-query", DPKG_QUERY), ("apt-get", APT_GET), ("cmake", CMAKE),
                       ("sudo", '#!/bin/sh\nexec "$@"\n')]:
        (bin_dir / name).write_text(text)
        (bin_dir / name).chmod(0o755)

    def run(missing, network):
        (tmp_path / "missing").write_text("".join(f"{p}\n" for p in missing))
        (tmp_path / "log").write_text("")
        if network:
            (tmp_path / "network").touch()
        env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}", FAKE_DIR=str(tmp_path))
        result = subprocess.run(["bash", str(SCRIPT)], env=env, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        return result, (tmp_path / "log").read_text().splitlines()
    return run


INSTALLING = ("Missing Debian packages: kea-dhcp4-server dnsmasq-base\n"
              "Installing them with apt-get (apt-get update, then apt-get install), from Debian's package network\n")


def test_without_the_package_network_it_names_the_missing_packages_and_stops(fake_machine):
    result, log = fake_machine(LEFT_OUT, network=False)
    assert result.returncode == 1
    assert result.stdout.startswith(INSTALLING)
    assert ("apt-get update failed; trying the install with the package lists this machine already has\n"
            in result.stdout)
    assert result.stderr.endswith(
        "ERROR: apt-get could not install these packages, which the tests need: kea-dhcp4-server dnsmasq-base\n"
        "Install them, or give this machine Debian's package network, then run tools/test.sh again.\n")
    # Nothing is built.
    assert log == ["apt-get update -q",
                   "apt-get install -y -q --no-install-recommends kea-dhcp4-server dnsmasq-base"]


def test_with_the_package_network_it_installs_the_missing_packages_and_builds(fake_machine):
    result, log = fake_machine(LEFT_OUT, network=True)
    assert result.stdout == INSTALLING
    assert "ERROR" not in result.stderr
    assert log[:2] == ["apt-get update -q",
                       "apt-get install -y -q --no-install-recommends kea-dhcp4-server dnsmasq-base"]
    assert re.fullmatch(r"cmake -S \. -B build .*", log[2])
    assert result.returncode == 3  # the stand-in cmake's status


def test_with_nothing_missing_it_goes_straight_to_the_build(fake_machine):
    result, log = fake_machine([], network=False)
    assert result.stdout == ""
    assert len(log) == 1 and log[0].startswith("cmake ")
