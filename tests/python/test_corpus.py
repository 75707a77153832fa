"""examples/python/resample_corpus.py on a local Dask cluster of two worker processes: every
output byte for byte equal to the single-process result, the tree mirrored, existing outputs
skipped or replaced, failures reported per file without stopping the others, no temporary file
left behind, and names that would lead outside OUT_DIR refused."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import CORPUS_SCRIPT, file_bytes, make_corpus, resample_in_process

RATE = "16000"

# Dask's own use of tornado, in the test process that runs the shared cluster.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def run_script(*args):
    return subprocess.run([sys.executable, CORPUS_SCRIPT, *map(str, args)], capture_output=True, text=True,
                          timeout=300)


def statuses(output):
    """{file: its line} from the script's per-file lines ("<status padded to 9> <file>: <detail>")."""
    return {line[10:].partition(": ")[0]: line for line in output.splitlines()[:-1]}


def tree(folder):
    """Every file under folder, relative, hidden ones included."""
    return sorted(os.path.relpath(os.path.join(d, name), folder) for d, _, names in os.walk(folder) for name in names)


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The inputs and the single-process results, made once."""
    root = tmp_path_factory.mktemp("corpus")
    inputs, expected = str(root / "in"), str(root / "expected")
    files = make_corpus(inputs)
    for relative in files:
        resample_in_process(os.path.join(inputs, relative), os.path.join(expected, relative), int(RATE))
    return inputs, expected, files


@pytest.fixture(scope="module")
def scheduler():
    """One running cluster of two worker processes, for the runs that join one."""
    from dask.distributed import LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster:
        yield cluster.scheduler_address


def test_a_local_cluster_gives_the_single_process_bytes(corpus, tmp_path):
    inputs, expected, files = corpus
    out = tmp_path / "out"
    result = run_script(inputs, out, "--rate", RATE, "--workers", "2")
    assert result.returncode == 0, result.stdout + result.stderr
    assert len(files) >= 20
    assert tree(str(out)) == files  # mirrored, nothing else (no temporary file, no notes.txt)
    for relative in files:
        assert file_bytes(os.path.join(out, relative)) == file_bytes(os.path.join(expected, relative)), relative
    lines = result.stdout.splitlines()
    assert lines[-1] == "%d files: %d resampled, 0 skipped, 0 failed" % (len(files), len(files))
    assert sorted(statuses(result.stdout)) == files


def test_existing_outputs_are_skipped_unless_overwrite(corpus, scheduler, tmp_path):
    inputs, expected, files = corpus
    out = tmp_path / "out"
    shutil.copytree(expected, out)
    stale = os.path.join(out, files[0])
    with open(stale, "wb") as f:
        f.write(b"an older output")
    result = run_script(inputs, out, "--rate", RATE, "--scheduler", scheduler)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.splitlines()[-1].endswith("0 resampled, %d skipped, 0 failed" % len(files))
    assert file_bytes(stale) == b"an older output"

    result = run_script(inputs, out, "--rate", RATE, "--scheduler", scheduler, "--overwrite")
    assert result.returncode == 0, result.stdout + result.stderr
    assert file_bytes(stale) == file_bytes(os.path.join(expected, files[0]))
    assert tree(str(out)) == files


def test_failures_are_reported_per_file_and_the_rest_is_done(corpus, scheduler, tmp_path):
    inputs, expected, files = corpus
    work = tmp_path / "in"
    shutil.copytree(inputs, work)
    with open(work / "broken.wav", "wb") as f:
        f.write(b"RIFF\x04\x00\x00\x00WAVE")
    data = file_bytes(os.path.join(inputs, files[1]))
    with open(work / "cut.wav", "wb") as f:
        f.write(data[:len(data) // 2])
    out = tmp_path / "out"
    # An output whose name is taken by a folder cannot be renamed into place.
    os.makedirs(out / files[2])
    # A folder of OUT_DIR that is a symbolic link to elsewhere is not followed.
    elsewhere = tmp_path / "elsewhere"
    os.makedirs(elsewhere)
    os.makedirs(work / "linked")
    shutil.copy(os.path.join(inputs, files[3]), work / "linked" / "x.wav")
    os.symlink(elsewhere, out / "linked")

    result = run_script(work, out, "--rate", RATE, "--scheduler", scheduler, "--overwrite")
    assert result.returncode == 1, result.stdout + result.stderr
    status = statuses(result.stdout)
    assert "AudioFileError" in status["broken.wav"] and status["broken.wav"].startswith("failed")
    assert "fewer samples" in status["cut.wav"] and status["cut.wav"].startswith("failed")
    assert "IsADirectoryError" in status[files[2]]
    assert "outside OUT_DIR" in status[os.path.join("linked", "x.wav")]
    assert result.stdout.splitlines()[-1].endswith(
        "%d resampled, 0 skipped, 4 failed" % (len(files) - 1))
    assert os.listdir(elsewhere) == []
    for relative in files:
        if relative != files[2]:
            assert file_bytes(os.path.join(out, relative)) == file_bytes(os.path.join(expected, relative))
    assert not [name for name in tree(str(out)) if name.endswith(".part")]


def test_folders_that_would_mix_inputs_and_outputs(corpus, scheduler, tmp_path):
    inputs, expected, files = corpus
    # OUT_DIR inside IN_DIR: its files are not taken as inputs.
    work = tmp_path / "in"
    shutil.copytree(inputs, work)
    out = work / "resampled"
    result = run_script(work, out, "--rate", RATE, "--scheduler", scheduler)
    assert result.returncode == 0 and tree(str(out)) == files, result.stdout + result.stderr
    # IN_DIR equal to OUT_DIR or inside it: refused before anything runs.
    for in_dir, out_dir in ((work, work), (out, work)):
        result = run_script(in_dir, out_dir, "--rate", RATE, "--scheduler", scheduler, "--overwrite")
        assert result.returncode == 2 and "must not be OUT_DIR" in result.stderr
    for bad in (["--rate", "0"], ["--rate", "x"], ["--quality", "best", "--rate", RATE], ["--workers", "0", "--rate", RATE]):
        result = run_script(work, tmp_path / "o", *bad)
        assert result.returncode == 2, bad
    result = run_script(tmp_path / "missing", tmp_path / "o", "--rate", RATE)
    assert result.returncode == 2 and "is not a folder" in result.stderr


def test_flac_mp3_and_aiff_inputs_become_wav_files(tmp_path):
    """A FLAC, an MP3 and an AIFF input (made by ffmpeg) go through the cluster like WAV files: the output
    keeps the relative name with the extension .wav, and holds the single-process result of
    sigkit.read on the input."""
    import sigkit

    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        pytest.skip("ffmpeg is not installed")
    inputs = tmp_path / "in"
    (inputs / "album").mkdir(parents=True)
    tone = "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=0.3"
    for name, codec in (("album/one.flac", "flac"), ("two.mp3", "libmp3lame"), ("three.aiff", "pcm_s16be")):
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i", tone, "-c:a", codec,
                        str(inputs / name)], check=True, timeout=60)
    expected = tmp_path / "expected"
    for name in ("album/one.flac", "two.mp3", "three.aiff"):
        resample_in_process(str(inputs / name), str(expected / (os.path.splitext(name)[0] + ".wav")), int(RATE))
    assert sigkit.info(str(inputs / "album/one.flac")).format == "FLAC"
    assert sigkit.info(str(inputs / "two.mp3"))["frames"] == 13230
    out = tmp_path / "out"
    result = run_script(inputs, out, "--rate", RATE, "--workers", "2")
    assert result.returncode == 0, result.stdout + result.stderr
    assert tree(out) == ["album/one.wav", "three.wav", "two.wav"]
    for name in tree(out):
        assert file_bytes(out / name) == file_bytes(expected / name), name
    assert sigkit.info(str(out / "two.wav"))["encoding"] == "float32"
