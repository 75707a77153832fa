#!/usr/bin/env python3
"""Resample every audio file under a folder on a Dask cluster, one task per file.

    resample_corpus.py IN_DIR OUT_DIR --rate 16000 [--quality high] [--overwrite]
                       [--scheduler tcp://HOST:8786 | --workers N]

Each file IN_DIR/a/b.wav (any file whose name ends, in any case, in an extension of a format
sigkit knows: sigkit.format_extensions(), .wav, .flac, .aiff, .au, ...) becomes OUT_DIR/a/b.wav at the new rate: the folders are mirrored, the
name keeps its stem with the extension .wav (two inputs of one stem, such as b.flac and b.mp3,
meet in one output: the second is skipped as existing), and the encoding is kept (pcm_s16 for one that
sigkit cannot write: MS ADPCM, and IMA ADPCM with more than one channel; a FLAC file's width;
float32 for MP3, Ogg Vorbis and Opus, whose decoders give floats). The format of each input is
told from its content, not its name. Each
task reads, resamples and writes one file inside a worker with the sigkit module, so every
worker needs it installed.

Safe to kill and to run again: an output is written under a temporary name in its own folder
(".b.wav.<random>.part", created exclusively), flushed to disk and renamed to its final name
only when complete, so no partial file is ever seen under a final name. An output that exists
already is skipped unless --overwrite, so running a killed job again finishes it. When a worker
dies, Dask runs its tasks again on another worker.

Without --scheduler a local cluster of --workers processes (one thread each) is started on this
machine; with it, the script joins a running cluster:

    dask scheduler                        # on one machine: listens on port 8786
    dask worker tcp://HOST:8786           # on each of the others
    resample_corpus.py IN OUT --rate 16000 --scheduler tcp://HOST:8786

IN_DIR and OUT_DIR must then be the same paths on every machine (a shared file system).

At the end one line per file (resampled, skipped or failed, with the reason) and a summary.
Exit status: 0 when no file failed, 1 when any did, 2 for bad arguments.
"""

import argparse
import os
import secrets
import sys

# What sigkit.write writes, by the encoding names that sigkit.info reports.
WRITABLE_ENCODINGS = {"pcm_u8", "pcm_s16", "pcm_s24", "pcm_s32", "float32", "float64", "mulaw", "alaw"}
QUALITIES = ("quick", "medium", "high", "very_high")


def input_extensions():
    """The names taken as inputs (any case): the extensions of sigkit's format table."""
    import sigkit

    return sigkit.format_extensions()


def output_encoding(encoding, channels):
    """The encoding of the output for an input in `encoding`: the same where sigkit writes it."""
    if encoding in WRITABLE_ENCODINGS or (encoding == "ima_adpcm" and channels == 1):
        return encoding
    return "pcm_s16"


def is_within(path, folder):
    """Whether `path` is `folder` or lies under it (both absolute and resolved)."""
    return os.path.commonpath([path, folder]) == folder


def find_inputs(in_dir, out_dir):
    """The audio files under in_dir, as sorted paths relative to it; out_dir's tree is left out
    when it lies inside in_dir (so that outputs are never taken as inputs)."""
    out_real = os.path.realpath(out_dir)
    extensions = input_extensions()
    found = []
    for folder, subfolders, names in os.walk(in_dir):
        subfolders[:] = sorted(d for d in subfolders if os.path.realpath(os.path.join(folder, d)) != out_real)
        for name in names:
            path = os.path.join(folder, name)
            if name.lower().endswith(extensions) and os.path.isfile(path):
                found.append(os.path.relpath(path, in_dir))
    return sorted(found)


def output_name(relative):
    """The output's name for an input's relative name: a WAV file's own name, any other the same
    stem with the extension .wav."""
    stem, extension = os.path.splitext(relative)
    return relative if extension.lower() == ".wav" else stem + ".wav"


def write_atomically(sigkit, target, samples, rate, encoding):
    """Writes the file under a temporary name in target's folder, created exclusively, flushes
    it to disk and renames it to target; the temporary file is removed on any failure."""
    folder, name = os.path.split(target)
    while True:
        temporary = os.path.join(folder, ".%s.%s.part" % (name, secrets.token_hex(6)))
        try:
            os.close(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666))
            break
        except FileExistsError:
            continue
    try:
        sigkit.write(temporary, samples, rate, encoding)
        descriptor = os.open(temporary, os.O_RDONLY)
        try:
            os.fsync(descriptor)
        finally:
            os.close(descriptor)
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
    # The rename itself reaches the disk with the folder.
    descriptor = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def resample_file(in_dir, out_dir, relative, rate, quality, overwrite):
    """One task: resamples in_dir/relative into out_dir/relative. Returns (relative, status,
    detail) with status "resampled", "skipped" or "failed"; never raises for a bad file."""
    try:
        import sigkit

        parts = relative.split(os.sep)
        if os.path.isabs(relative) or ".." in parts or "" in parts:
            return relative, "failed", "the name would leave the output folder"
        source = os.path.join(in_dir, relative)
        target = os.path.join(out_dir, output_name(relative))
        folder = os.path.dirname(target)
        # A symbolic link inside OUT_DIR must not lead the output elsewhere.
        if not is_within(os.path.realpath(folder), os.path.realpath(out_dir)):
            return relative, "failed", "the output folder lies outside OUT_DIR (a symbolic link?)"
        if os.path.lexists(target) and not overwrite:
            return relative, "skipped", "the output exists"
        os.makedirs(folder, exist_ok=True)
        header = sigkit.info(source)
        samples, in_rate = sigkit.read(source)
        encoding = output_encoding(header["encoding"], header["channels"])
        write_atomically(sigkit, target, sigkit.resample(samples, in_rate, rate, quality), rate, encoding)
        return relative, "resampled", "%s, %d Hz -> %d Hz, %d frames" % (
            encoding, in_rate, rate, samples.shape[0])
    except Exception as error:  # a bad file is this file's status, not the run's end
        return relative, "failed", "%s: %s" % (type(error).__name__, error)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("in_dir", metavar="IN_DIR", help="the folder of WAV files (searched with its subfolders)")
    parser.add_argument("out_dir", metavar="OUT_DIR", help="where the outputs go, in the same tree")
    parser.add_argument("--rate", type=int, required=True, help="the output rate in Hz")
    parser.add_argument("--quality", choices=QUALITIES, default="high", help="the resampling filter (default: high)")
    parser.add_argument("--overwrite", action="store_true", help="replace outputs that exist (default: skip them)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="join the cluster of this scheduler (tcp://HOST:8786)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="worker processes of the local cluster (default: one per core)")
    args = parser.parse_args(argv)
    if args.rate < 1 or args.rate > 2**31 - 1:
        parser.error("--rate must be a positive number of frames per second")
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    if not os.path.isdir(args.in_dir):
        parser.error("IN_DIR %r is not a folder" % args.in_dir)
    in_real, out_real = os.path.realpath(args.in_dir), os.path.realpath(args.out_dir)
    if is_within(in_real, out_real):
        parser.error("IN_DIR must not be OUT_DIR or lie inside it: outputs would replace inputs")
    # Absolute paths, the same for every worker whatever its working folder.
    args.in_dir, args.out_dir = os.path.abspath(args.in_dir), os.path.abspath(args.out_dir)
    return args


def run(client, args, inputs):
    """Submits one task per file and collects every status; a task that Dask gives up on (its
    worker died too often) counts as failed."""
    futures = [client.submit(resample_file, args.in_dir, args.out_dir, relative, args.rate, args.quality,
                             args.overwrite, pure=False)
               for relative in inputs]
    results = []
    for relative, future in zip(inputs, futures):
        try:
            results.append(future.result())
        except Exception as error:
            results.append((relative, "failed", "%s: %s" % (type(error).__name__, error)))
    return results


def main(argv=None):
    args = parse_arguments(argv)
    inputs = find_inputs(args.in_dir, args.out_dir)
    if not inputs:
        print("no WAV files under %s" % args.in_dir)
        return 0

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        with Client(args.scheduler) as client:
            results = run(client, args, inputs)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            results = run(client, args, inputs)

    counts = {"resampled": 0, "skipped": 0, "failed": 0}
    for relative, status, detail in results:
        counts[status] += 1
        print("%-9s %s: %s" % (status, relative, detail))
    print("%d files: %d resampled, %d skipped, %d failed" % (
        len(results), counts["resampled"], counts["skipped"], counts["failed"]))
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
