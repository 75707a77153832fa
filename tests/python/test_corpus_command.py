"""`sigkit resample`, the command's resampling of one file, gives the corpus example's outputs
byte for byte (its single-process result, which test_corpus.py pins the cluster's to). sigkit.write
rounds without dither, so the command is asked to as well."""

import os
import subprocess

from conftest import environment_path, file_bytes, make_corpus, resample_in_process


def test_sigkit_resample_writes_the_same_bytes(tmp_path):
    command = environment_path("SIGKIT_COMMAND")
    inputs = str(tmp_path / "in")
    for relative in make_corpus(inputs):
        source = os.path.join(inputs, relative)
        expected = os.path.join(str(tmp_path / "expected"), relative)
        resample_in_process(source, expected, 16000)
        out = os.path.join(str(tmp_path / "command"), relative)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        result = subprocess.run([command, "resample", source, out, "--rate", "16000", "--dither", "none"], capture_output=True, text=True)
        assert result.returncode == 0, relative + ": " + result.stderr
        assert file_bytes(out) == file_bytes(expected), relative
