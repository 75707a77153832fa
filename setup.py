"""Builds the Python package with CMake: the extension sigkit._sigkit (only that target, in
Release) beside the pure-Python layer in python/sigkit/. The version comes from
CMakeLists.txt, where it lives.

Settings from the environment: CMAKE (the cmake to run, default "cmake"), CMAKE_BUILD_PARALLEL_LEVEL
(jobs, default the processor count), CMAKE_CXX_COMPILER_LAUNCHER (such as ccache), and
SIGKIT_CMAKE_ARGS (more -D options, split on spaces).
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(sigkit VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        cmake = os.environ.get("CMAKE", "cmake")
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build_dir, exist_ok=True)
        configure = [
            cmake, "-S", ROOT, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DSIGKIT_BUILD_PYTHON=ON",
            "-DSIGKIT_BUILD_TESTS=OFF",
            "-DSIGKIT_BUILD_PROGRAMS=OFF",
            "-DSIGKIT_BUILD_EXAMPLES=OFF",
            "-DSIGKIT_BUILD_COMMAND=OFF",
            "-DSIGKIT_BUILD_BENCHMARKS=OFF",
        ] + os.environ.get("SIGKIT_CMAKE_ARGS", "").split()
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", build_dir, "--target", "sigkit_python", "-j", jobs], check=True)
        built = os.path.join(build_dir, "python", "package", "sigkit")
        target = self.get_ext_fullpath(extension.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        names = [n for n in os.listdir(built) if n.startswith("_sigkit.") and n.endswith(".so")]
        if len(names) != 1:
            raise RuntimeError("the CMake build left %r in %s" % (names, built))
        shutil.copyfile(os.path.join(built, names[0]), target)


setup(
    version=version(),
    packages=["sigkit"],
    package_dir={"": "python"},
    package_data={"sigkit": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("sigkit._sigkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
