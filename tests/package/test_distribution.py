"""What a release ships: the version a build takes from git, the sdist's contents, and the sdist
built and installed in a venv of its own as a user without a wheel would."""

import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
# Kept between runs: the sdist's sources and the CMake build of them, so a rerun compiles only
# what changed.
KEPT = REPO / "build" / "sdist-test"

CHECK_WHEEL = REPO / "tools" / "check_wheel.py"


@pytest.fixture(scope="module")
def git():
    git = shutil.which("git")
    if git is None or not (REPO / ".git").exists():
        pytest.skip("not a git checkout, or no git")
    for module in ("build.__main__", "scikit_build_core", "setuptools_scm"):
        # Looked for away from the checkout, whose build/ folder would pass for the package.
        probe = [sys.executable, "-c", f"import {module}"]
        if subprocess.run(probe, cwd=tempfile.gettempdir(), capture_output=True).returncode:
            pytest.skip(f"{module} is not installed")
    return git


def build_sdist(source: Path, out: Path) -> Path:
    """The sdist of `source`, built by this interpreter's build requirements."""
    run = [sys.executable, "-m", "build", "--sdist", "--no-isolation", "-o", str(out), str(source)]
    result = subprocess.run(run, capture_output=True, text=True, cwd=tempfile.gettempdir())
    assert result.returncode == 0, result.stdout + result.stderr
    (sdist,) = out.glob("*.tar.gz")
    return sdist


def sdist_version(sdist: Path) -> str:
    return sdist.name.removeprefix("mervane-").removesuffix(".tar.gz")


@pytest.fixture(scope="module")
def sdist(git, tmp_path_factory):
    """The sdist of this checkout's working tree."""
    return build_sdist(REPO, tmp_path_factory.mktemp("sdist"))


def clone(git: str, to: Path, after_tag: int | None) -> Path:
    """A clone of this checkout's last commit without its tags; when `after_tag` is given, that
    commit tagged v9.8.7 and that many empty commits made after it."""
    subprocess.run([git, "clone", "-q", "--no-tags", str(REPO), str(to)], check=True)
    if after_tag is not None:
        subprocess.run([git, "-C", str(to), "tag", "v9.8.7"], check=True)
    for n in range(after_tag or 0):
        commit = [git, "-C", str(to), "-c", "user.name=t", "-c", "user.email=t@t", "commit"]
        subprocess.run([*commit, "-q", "--allow-empty", "-m", f"after {n}"], check=True)
    return to


def exported(git: str, to: Path, after_tag: int | None) -> Path:
    """This checkout's last commit without its git history, as a download of the tree is."""
    to.mkdir()
    archive = subprocess.run([git, "-C", str(REPO), "archive", "HEAD"], capture_output=True)
    subprocess.run(["tar", "-x", "-C", str(to)], input=archive.stdout, check=True)
    return to


def commits(git: str) -> int:
    out = subprocess.run([git, "-C", str(REPO), "rev-list", "--count", "HEAD"], capture_output=True)
    return int(out.stdout)


@pytest.mark.distribution
@pytest.mark.parametrize(
    "make, after_tag, expected",
    [
        (clone, 0, r"9\.8\.7"),
        (clone, 1, r"9\.8\.8\.dev1\+g[0-9a-f]+"),
        (clone, None, r"0\.1(\.0)?\.dev{commits}\+g[0-9a-f]+"),
        (exported, None, r"0\.1\.0\.dev0"),
    ],
    ids=["at-the-tag", "after-the-tag", "no-tag", "no-git"],
)
def test_the_version_comes_from_the_git_tag(git, tmp_path, make, after_tag, expected):
    source = make(git, tmp_path / "source", after_tag)
    sdist = build_sdist(source, tmp_path / "dist")
    assert re.fullmatch(expected.format(commits=commits(git)), sdist_version(sdist))
    with tarfile.open(sdist) as tar:
        info = tar.extractfile(f"{sdist.name.removesuffix('.tar.gz')}/PKG-INFO").read().decode()
    assert f"\nVersion: {sdist_version(sdist)}\n" in info


@pytest.mark.distribution
def test_the_sdist_holds_the_build_and_nothing_else(git, sdist):
    with tarfile.open(sdist) as tar:
        names = {Path(*Path(m.name).parts[1:]).as_posix() for m in tar.getmembers() if m.isfile()}
    tracked = subprocess.run(
        [git, "-C", str(REPO), "ls-files", "src", "python"], capture_output=True, text=True
    ).stdout.split()
    assert set(tracked) <= names
    assert {n for n in names if not n.startswith(("src/", "python/"))} == {
        "CMakeLists.txt",
        "pyproject.toml",
        "README.md",
        "CHANGELOG.md",
        "LICENSE",
        "PKG-INFO",
        "tables/store/tables.bin",
        "tables/store/NOTICE",
        "tables/store/LICENSE-APACHE-2.0",
        "tables/wmo-bufr4/LICENSE",
        "examples/sample.bufr",
        "examples/decode.py",
    }
    assert not [n for n in names if "__pycache__" in n or n.endswith((".so", ".pyc"))]


def sync(sdist: Path, into: Path) -> Path:
    """Unpacks `sdist` into `into`, writing only the files whose bytes changed and removing those
    it no longer holds: every file in an sdist has one fixed time, so a build kept beside it sees
    a changed file only by this file's new time."""
    with tarfile.open(sdist) as tar:
        files = {Path(*Path(m.name).parts[1:]): m for m in tar.getmembers() if m.isfile()}
        for name, member in files.items():
            data = tar.extractfile(member).read()
            target = into / name
            if not target.is_file() or target.read_bytes() != data:
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(data)
    for path in into.rglob("*"):
        if path.is_file() and path.relative_to(into) not in files:
            path.unlink()
    return into


def decoded(python: str, path: Path) -> list:
    """Every subset's (descriptor, value) pairs of the file at `path`, decoded by `python`."""
    script = (
        "import json, sys, mervane\n"
        "print(json.dumps([[[v.descriptor, v.value] for v in s] "
        "for m in mervane.read(sys.argv[1]) for s in m.subsets]))\n"
    )
    result = subprocess.run([python, "-c", script, str(path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.mark.distribution
@pytest.mark.timeout(1800)
def test_the_sdist_installs_in_a_fresh_venv_and_decodes(sdist):
    if not (os.environ.get("CXX") or any(shutil.which(c) for c in ("c++", "g++", "clang++"))):
        pytest.skip("no C++ compiler")
    source = sync(sdist, KEPT / "src")
    venv = KEPT / "venv"
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", str(venv)], check=True)
    python = str(venv / "bin" / "python")
    # The build requirements as pip's isolated build would take them, but in the venv itself:
    # an isolated environment has a new path each time, and the build directory would be
    # configured and compiled anew for it.
    from build import ProjectBuilder

    builder = ProjectBuilder(source, python_executable=python)
    build_dir = str(KEPT / "cmake")
    env = {"CMAKE_BUILD_PARALLEL_LEVEL": "2", **os.environ}

    def pip_install(*args):
        run = [python, "-m", "pip", "install", "-q", *args]
        result = subprocess.run(run, capture_output=True, text=True, env=env)
        assert result.returncode == 0, result.stdout + result.stderr

    pip_install(*builder.build_system_requires)
    dynamic = builder.get_requires_for_build("wheel", {"build-dir": build_dir})
    if dynamic:
        pip_install(*dynamic)
    pip_install(f"--config-settings=build-dir={build_dir}", "--no-build-isolation", str(source))

    version = subprocess.run(
        [venv / "bin" / "mervane", "--version"], capture_output=True, text=True, check=True
    )
    assert version.stdout.splitlines()[0] == f"mervane {sdist_version(sdist)}"
    sample = source / "examples" / "sample.bufr"
    assert decoded(python, sample) == decoded(sys.executable, sample)
    assert decoded(python, sample)[0]


# What a good wheel holds (the native modules' names as on Linux).
WHEEL = [
    "_mervane.cpython-311-x86_64-linux-gnu.so",
    "_mervane.pyi",
    "mervane/__init__.py",
    "mervane/py.typed",
    "mervane/_native.cpython-311-x86_64-linux-gnu.so",
    "mervane/_native.pyi",
    "mervane/tables/tables.bin",
    "mervane/tables/NOTICE",
    "mervane/tables/LICENSE-APACHE-2.0",
    "mervane/tables/LICENSE-WMO-BUFR4",
    "mervane-1.0.dist-info/licenses/LICENSE",
    "mervane-1.0.dist-info/licenses/tables/store/NOTICE",
    "mervane-1.0.dist-info/licenses/tables/store/LICENSE-APACHE-2.0",
    "mervane-1.0.dist-info/licenses/tables/wmo-bufr4/LICENSE",
]


@pytest.mark.parametrize(
    "remove, add, problems",
    [
        ([], [], []),
        (["mervane/tables/NOTICE"], [], ["missing: mervane/tables/NOTICE"]),
        (
            ["mervane/_native.cpython-311-x86_64-linux-gnu.so"],
            [],
            [r"missing: mervane/_native\.[^/]+\.(so|pyd)"],
        ),
        ([], ["tests/conftest.py"], ["stray: tests/conftest.py"]),
        ([], ["mervane/test_reader.py"], ["stray: mervane/test_reader.py"]),
        ([], ["CMakeFiles/x.o"], ["stray: CMakeFiles/x.o"]),
        (
            [],
            ["mervane/__pycache__/cli.cpython-311.pyc"],
            ["stray: mervane/__pycache__/cli.cpython-311.pyc"],
        ),
    ],
    ids=[
        "complete",
        "no-notice",
        "no-native-module",
        "tests",
        "a-test-file",
        "build-files",
        "cache",
    ],
)
def test_the_wheel_check_names_what_is_missing_or_stray(tmp_path, remove, add, problems):
    wheel = tmp_path / "mervane-1.0-cp311-cp311-linux_x86_64.whl"
    with zipfile.ZipFile(wheel, "w") as archive:
        for name in [n for n in WHEEL if n not in remove] + add:
            archive.writestr(name, b"x")
    result = subprocess.run(
        [sys.executable, str(CHECK_WHEEL), str(wheel)], capture_output=True, text=True
    )
    assert result.stderr.splitlines() == [f"{wheel.name}: {p}" for p in problems]
    assert result.stdout == f"{wheel.name}: 0.00 MB\n"
    assert result.returncode == (1 if problems else 0)
