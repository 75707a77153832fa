"""`sigkit info --json` gives a file's metadata under "metadata" with the names and layout of the
module's metadata dict (one field list for both), bytes as lowercase hex."""

import json
import os
import subprocess

import numpy as np

import sigkit
from conftest import FIXTURES, environment_path
from test_metadata import every_kind


def as_json(value):
    """The module's dict as the command's JSON holds it."""
    if isinstance(value, dict):
        return {key: as_json(item) for key, item in value.items()}
    if isinstance(value, list):
        return [as_json(item) for item in value]
    if isinstance(value, bytes):
        return value.hex()
    return value


def test_the_command_and_the_module_name_metadata_alike(tmp_path):
    command = environment_path("SIGKIT_COMMAND")
    written = str(tmp_path / "every_kind.wav")
    kinds = every_kind()
    kinds["tags"] = kinds["tags"][:1]  # UTF-8 text only: JSON shows other bytes as U+FFFD
    sigkit.write(written, np.zeros((100, 1)), 8000, metadata=kinds)
    paths = [written] + [os.path.join(FIXTURES, name)
                         for name in ("sndfile_metadata.wav", "ffmpeg_metadata.wav", "bext_before_data.wav")]
    for path in paths:
        result = subprocess.run([command, "info", "--json", path], capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        report = json.loads(result.stdout)
        assert report["metadata"] == as_json(sigkit.info(path).metadata), path
    report = json.loads(subprocess.run([command, "info", "--json", written], capture_output=True,
                                       text=True).stdout)
    # The older keys stay beside it.
    assert [m["frame"] for m in report["markers"]] == [c["sample_offset"] for c in report["metadata"]["cues"]]
    assert [c["bytes"] for c in report["other_chunks"]] == [3, 3]
    assert report["metadata"]["chunks"][0]["bytes"] == b"xyz".hex()
