"""The package as pip installs it, offline: `pip install --no-build-isolation .` into a fresh
virtual environment, and a wheel from `python3 -m build --no-isolation --wheel` installed into
another. Both build with CMake through setup.py; the copy of the sources they build lives in
the build folder, so that later runs (and ccache) reuse its objects."""

import glob
import os
import shutil
import subprocess
import sys

from conftest import REPOSITORY, environment_path

# Run in each environment, away from the sources: the installed package works, typed.
CHECK = r"""
import os, sys
import numpy as np
import sigkit
folder = os.path.dirname(sigkit.__file__)
assert folder.startswith(sys.prefix), (folder, sys.prefix)
assert os.path.exists(os.path.join(folder, "py.typed")) and os.path.exists(os.path.join(folder, "__init__.pyi"))
x = np.linspace(-1, 1, 4410)
sigkit.write("check.wav", x, 44100, "pcm_s24")
y, rate = sigkit.read("check.wav", start=10, stop=20)
assert rate == 44100 and y.shape == (10,) and np.all(np.abs(y - x[10:20]) < 2.0 ** -23)
assert sigkit.resample(x.astype(np.float32), 44100, 48000).dtype == np.float32
print(sigkit.__version__)
"""

IGNORED = shutil.ignore_patterns("build", "dist", ".git", "__pycache__", "*.egg-info", "*.wav")


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    assert result.returncode == 0, "%s\n%s\n%s" % (" ".join(map(str, command)), result.stdout, result.stderr)
    return result.stdout


def fresh_copy(target):
    """The sources in `target`, keeping the build/ folder a previous run left there."""
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(target):
        if name != "build":
            path = os.path.join(target, name)
            shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    for name in os.listdir(REPOSITORY):
        if IGNORED(REPOSITORY, [name]):
            continue
        source = os.path.join(REPOSITORY, name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(target, name), ignore=IGNORED, symlinks=True)
        else:
            shutil.copy2(source, os.path.join(target, name))


def environment():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_BUILD_PARALLEL_LEVEL="2",
               CMAKE=environment_path("SIGKIT_CMAKE"))
    if shutil.which("ccache"):
        env["CMAKE_CXX_COMPILER_LAUNCHER"] = "ccache"
    return env


def virtual_environment(folder, env):
    run([sys.executable, "-m", "venv", "--system-site-packages", str(folder)], env=env)
    return str(folder / "bin" / "python")


def test_pip_installs_the_package_and_its_wheel_installs_elsewhere(tmp_path):
    source = os.path.join(environment_path("SIGKIT_BUILD_DIR"), "python_package_check", "source")
    fresh_copy(source)
    env = environment()

    first = virtual_environment(tmp_path / "first", env)
    run([first, "-m", "pip", "install", "--no-index", "--no-build-isolation", source], env=env)
    version = run([first, "-c", CHECK], env=env, cwd=tmp_path).strip()

    dist = tmp_path / "dist"
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(dist), source], env=env)
    wheels = glob.glob(str(dist / "sigkit-*.whl"))
    assert len(wheels) == 1 and ("sigkit-%s-" % version) in os.path.basename(wheels[0]), wheels

    second = virtual_environment(tmp_path / "second", env)
    run([second, "-m", "pip", "install", "--no-index", wheels[0]], env=env)
    assert run([second, "-c", CHECK], env=env, cwd=tmp_path).strip() == version
