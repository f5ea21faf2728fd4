"""Shared helpers of the end-to-end tests: where the built programs are, and
how to make a mappings file from record text with the project's own tool."""
import os
import pathlib
import subprocess

import pytest

QUORIN = os.environ.get("QUORIN", "")
MAPPINGS_TOOL = os.environ.get("MAPPINGS_TOOL", "")
FAKE_GETLOGIN = os.environ.get("FAKE_GETLOGIN", "")
FIXTURE_DIR = pathlib.Path(os.environ.get("FIXTURE_DIR", pathlib.Path(__file__).parent.parent / "fixtures"))
DATA_DIR = pathlib.Path(os.environ.get("DATA_DIR", pathlib.Path(__file__).parent.parent.parent / "data"))
SAMPLE_RECORDS = DATA_DIR / "sample.zone"


def compile_mappings(text_file, out_dir):
    """Compiles a record text file into out_dir/mappings.bin with the tool."""
    out = pathlib.Path(out_dir) / "mappings.bin"
    subprocess.run([MAPPINGS_TOOL, "compile", str(text_file), str(out)], check=True,
                   capture_output=True, timeout=30)
    return out


def run_quorin(args, cwd, timeout=30, env=None):
    """Runs quorin in cwd; gives the CompletedProcess (stdout and stderr as text)."""
    return subprocess.run([QUORIN, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=timeout, env=env, stdin=subprocess.DEVNULL)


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
