"""The README's install command, in a scratch prefix used as the user site, and the README's
Python examples (the first screen's and the Python section's) run with the installed package."""

import os
import re
import subprocess
import sys

import numpy as np

import sigkit
from conftest import REPOSITORY, environment_path


def readme_python_example(heading):
    """The first Python example after `heading` in the README."""
    with open(os.path.join(REPOSITORY, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("\n%s\n" % heading):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_documented_install_and_example(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([environment_path("SIGKIT_CMAKE"), "--install", environment_path("SIGKIT_BUILD_DIR"),
                    "--component", "python", "--prefix", str(prefix)], check=True, capture_output=True)
    site = prefix / "lib" / ("python%d.%d" % sys.version_info[:2]) / "site-packages"
    installed = sorted(str(p.relative_to(site / "sigkit")) for p in prefix.rglob("*") if p.is_file())
    assert [name.split(".")[0] for name in installed] == ["__init__", "__init__", "_errors", "_sigkit", "py"], installed
    assert installed[-1] == "py.typed" and installed[3].endswith(".so")

    # `--prefix ~/.local` is the user site: here the scratch prefix stands in for ~/.local.
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE")}
    env["PYTHONUSERBASE"] = str(prefix)
    found = subprocess.run([sys.executable, "-c", "import sigkit; print(sigkit.__file__)"], env=env, cwd=tmp_path,
                           check=True, capture_output=True, text=True).stdout.strip()
    assert found == str(site / "sigkit" / "__init__.py")

    sigkit.write(str(tmp_path / "in.wav"), 0.5 * np.sin(np.arange(44100) * 0.05)[:, None] * [1, -1], 44100)
    subprocess.run([sys.executable, "-c", readme_python_example("## Python")], env=env, cwd=tmp_path, check=True)
    out, rate = sigkit.read(str(tmp_path / "out.wav"))
    assert out.shape == (16000, 2) and rate == 16000
    subprocess.run([sys.executable, "-c", readme_python_example("## Resample a file")], env=env, cwd=tmp_path,
                   check=True)
    out, rate = sigkit.read(str(tmp_path / "out.wav"))
    assert out.shape == (48000, 2) and rate == 48000
