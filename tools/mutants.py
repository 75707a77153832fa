#!/usr/bin/env python3
"""Mutation runner: how many small faults in the library does the test suite notice?

What it mutates: one small fault at a time in the C++ sources of the file
readers and writers (sigkit/audio, sigkit/aiff), the sample codecs
(sigkit/codec), the meters (sigkit/analysis), the resampler's FFT stage and
plan (sigkit/resample/internal/fft*.cpp, resampler_setup.cpp) and three
command files (command/info.cpp, output_format.cpp, metadata.cpp). The faults:

  cmp     a comparison flipped: < <=, <= <, > >=, >= >, == !=, != ==
  logic   && to ||, || to &&
  const   an integer literal changed by one (0 -> 1, N -> N - 1)
  assign  a compound assignment (+=, -=) made a plain one
  status  a returned Status value other than ok made Status::ok
  negate  the condition of an if negated

Places are drawn at random from every match in those files (comments,
preprocessor lines and string literals left out), reproducibly from --seed.
For each mutant the file is changed, the test build is rebuilt incrementally
(cmake --build BUILD -jN), the test executables of the part run first, each
in four parallel GoogleTest shards with a timeout, then every other test
executable of the build (the python, packaging and pinned-program tests are
left out for speed), and the file is restored with
`git checkout -- FILE` whatever happens (also on Ctrl-C).

Outcomes: killed (a test failed, crashed or timed out), survived, build
(the mutant did not compile: not counted). Survivors are printed with their
place and change (path:line:op:col); judge by reading them which are
equivalent (no behaviour change: the EQUIVALENT table below holds those of
the seed-1 draw of 150); the score is killed / (killed + survivors that
change behaviour):

  tools/mutants.py --score mutants-*.jsonl reruns.jsonl

Run (from the repository root, after `cmake --preset test && cmake --build
build/test -j8`; nothing but python3 and the build is used):

  tools/mutants.py --count 60 --seed 1 --shard 0/3 --out mutants-0.jsonl
  tools/mutants.py --list --count 180 --seed 1        # the places only
  tools/mutants.py --only 'sigkit/aiff/writer.cpp:120:cmp:17'   # rerun one

--shard K/N runs every N-th mutant of the drawn list, so N copies of the
repository (git worktree add) can share one draw; --root names the copy.
"""

import argparse
import glob
import json
import os
import random
import re
import signal
import subprocess
import sys
import time

FILE_GLOBS = [
    ("sigkit/audio", None),
    ("sigkit/audio/internal", None),
    ("sigkit/aiff", None),
    ("sigkit/aiff/internal", None),
    ("sigkit/codec", None),
    ("sigkit/analysis", None),
    ("sigkit/resample/internal", re.compile(r"^(fft.*|resampler_setup)\.cpp$")),
    ("command", re.compile(r"^(info|output_format|metadata)\.cpp$")),
]

# The test executables (under the build tree) that cover each part first.
PART_TESTS = {
    "sigkit/audio": ["tests/audio/audio_tests", "tests/audio/lossy_tests", "tests/audio/fault_tests"],
    "sigkit/aiff": ["tests/aiff/aiff_tests", "tests/audio/audio_tests", "tests/audio/fault_tests"],
    "sigkit/codec": ["tests/codec/codec_tests"],
    "sigkit/analysis": ["tests/analysis/analysis_tests", "tests/analysis/loudness_tests"],
    "sigkit/resample": ["tests/resample/resample_tests"],
    "command": ["tests/command/command_tests"],
}

# Survivors of `--count 150 --seed 1` judged equivalent by reading them:
# no input gives another output (or only the memory used differs).
EQUIVALENT = {
    "sigkit/audio/internal/mp3_reader.cpp:238:cmp:30": "total_ >= 0 or > 0 before position_ < total_: the same when total_ is 0",
    "sigkit/audio/internal/ogg_page_check.cpp:52:const:26": "the CRC table's entry 0 is 0 either way",
    "sigkit/aiff/writer.cpp:29:logic:38": "a stream that is not a regular file still fails ftello (a pipe, a terminal)",
    "sigkit/aiff/internal/layout.cpp:132:const:19": "the rate is set by rate_from_extended before any use",
    "sigkit/audio/internal/flac_writer.cpp:149:status:48": "check_flac_writer refuses comments past the limit first (it counts more)",
    "sigkit/analysis/loudness.cpp:379:cmp:45": "the arrays grow one step earlier: memory only",
    "sigkit/codec/g711.cpp:33:const:20": "s = 0 gives the magnitude 0 either way",
    "sigkit/aiff/internal/chunk_walk.cpp:61:const:64": "size_ is read only on seekable inputs",
    "sigkit/codec/linear_pcm.cpp:47:const:60": "shuffle indices -128 and -127 both have the high bit set: a zero byte",
    "sigkit/audio/audio_file.cpp:30:const:39": "the whole-file reader's block size: memory only",
    "sigkit/codec/g711.cpp:34:const:12": "32767 is clamped to itself",
    "sigkit/resample/internal/fft_x86.cpp:203:const:86": "twiddle 0 (+0, never set) for twiddle 1 (-0): the sign of a zero product only",
    "sigkit/audio/internal/mp3_reader.cpp:173:const:55": "libmpg123 never reports 0 channels",
    "sigkit/aiff/reader.cpp:92:cmp:34": "the smaller of two equal counts",
    "sigkit/resample/internal/fft_convolution.cpp:238:const:38": "two channels apart or together: the same sums in the same order",
    "sigkit/audio/internal/flac_reader.cpp:366:const:44": "source_failure gives read_failed (errno EIO when none is set) either way",
    "sigkit/audio/internal/tags.cpp:53:logic:25": "memchr over 0 bytes finds no '=': the same return",
    "sigkit/codec/ieee_float.cpp:24:const:118": "|x| >= 2^128 - 2^103 there, so x < 1 exactly when x < 0",
    "sigkit/resample/internal/resampler_setup.cpp:19:cmp:19": "an input rate of 0 is refused by the plan next (invalid_rate)",
    "sigkit/aiff/writer.cpp:82:const:24": "the channel count is set at open, before any use",
    "sigkit/audio/stream.cpp:34:logic:23": "every detected format has a row with a reader (the row is never null)",
    "sigkit/audio/internal/flac_writer.cpp:36:cmp:19": "v = +0 or -0 gives the code 0 either way",
    "sigkit/analysis/levels.cpp:13:const:46": "0 channels: the loops add nothing",
}

CMP = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}


def source_files(root):
    out = []
    for folder, pattern in FILE_GLOBS:
        d = os.path.join(root, folder)
        for name in sorted(os.listdir(d)):
            if not name.endswith(".cpp"):
                continue
            if pattern is not None and not pattern.match(name):
                continue
            if name.endswith("_missing.cpp"):
                continue  # built only without the codec library
            out.append(os.path.join(folder, name))
    return out


def code_part(line):
    """The line without its // comment; None for lines that are not code."""
    s = line.strip()
    if not s or s.startswith(("#", "//", "*", "/*")):
        return None
    cut = line.find("//")
    return line if cut < 0 else line[:cut]


def in_string(text, col):
    quotes = 0
    i = 0
    while i < col:
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == '"':
            quotes += 1
        i += 1
    return quotes % 2 == 1 or text[:col].count("'") % 2 == 1


def candidates(rel, text):
    out = []
    for no, line in enumerate(text.splitlines(), 1):
        code = code_part(line)
        if code is None:
            continue
        for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", code):
            if "template" in code or "#include" in code:
                continue
            out.append((rel, no, "cmp", m.start(), m.group(1), CMP[m.group(1)]))
        for m in re.finditer(r"(?<=\s)(&&|\|\|)(?=\s)", code):
            out.append((rel, no, "logic", m.start(), m.group(1), "||" if m.group(1) == "&&" else "&&"))
        for m in re.finditer(r"(?<![\w.])(\d+)(?![\w.'])", code):
            n = int(m.group(1))
            out.append((rel, no, "const", m.start(), m.group(1), str(n + 1 if n == 0 else n - 1)))
        for m in re.finditer(r"(?<=\s)(\+=|-=)(?=\s)", code):
            out.append((rel, no, "assign", m.start(), m.group(1), "="))
        for m in re.finditer(r"return (Status::(?!ok\b)\w+)", code):
            out.append((rel, no, "status", m.start(1), m.group(1), "Status::ok"))
        for m in re.finditer(r"\bif \(", code):
            out.append((rel, no, "negate", m.start(), "if (", "if (!"))
    lines = text.splitlines()
    return [c for c in out if not in_string(lines[c[1] - 1], c[3])]


def draw(root, count, seed):
    allc = []
    for rel in source_files(root):
        with open(os.path.join(root, rel)) as f:
            allc.extend(candidates(rel, f.read()))
    rng = random.Random(seed)
    rng.shuffle(allc)
    return allc[:count]


def key(c):
    return f"{c[0]}:{c[1]}:{c[2]}:{c[3]}"


def apply(root, c):
    path = os.path.join(root, c[0])
    with open(path) as f:
        lines = f.read().split("\n")
    line = lines[c[1] - 1]
    old, new, col = c[4], c[5], c[3]
    assert line[col:col + len(old)] == old, (key(c), line)
    if c[2] == "negate":
        # if (COND) -> if (!(COND)): find the matching parenthesis on the line.
        depth = 0
        start = col + 3
        for i in range(start, len(line)):
            if line[i] == "(":
                depth += 1
            elif line[i] == ")":
                depth -= 1
                if depth == 0:
                    line = line[:start] + "(!(" + line[start + 1:i] + "))" + line[i + 1:]
                    break
        else:
            return None
    else:
        line = line[:col] + new + line[col + len(old):]
    lines[c[1] - 1] = line
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return line.strip()


def part_of(rel):
    for p in PART_TESTS:
        if rel.startswith(p + "/"):
            return p
    return None

SHARDS = 4


def run_exe(exe, build, timeout):
    """Runs one GoogleTest executable in SHARDS parallel shards; (ok, why)."""
    procs = []
    for k in range(SHARDS):
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(SHARDS), GTEST_SHARD_INDEX=str(k))
        procs.append(subprocess.Popen([exe, "--gtest_brief=1"], cwd=build, env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT))
    deadline = time.time() + timeout
    why = None
    for p in procs:
        try:
            out, _ = p.communicate(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            why = why or "timed out"
            continue
        if p.returncode != 0 and why is None:
            failed = [l for l in out.decode(errors="replace").splitlines() if l.startswith("[  FAILED  ]")]
            why = failed[0] if failed else f"exit {p.returncode}"
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
    return why is None, os.path.relpath(exe, build) + " " + (why or "")


def run_tests(root, build, rel, timeout):
    first = [os.path.join(build, e) for e in PART_TESTS[part_of(rel)]]
    # Then the rest of the C++ suite: every other test executable (the python, packaging and
    # pinned-program tests are left out for speed).
    rest = sorted(p for p in glob.glob(os.path.join(build, "tests", "*", "*_tests"))
                  if p not in first and os.access(p, os.X_OK))
    for exe in first + rest:
        ok, why = run_exe(exe, build, timeout)
        if not ok:
            return "killed", why
    return "survived", ""


def score(files, equivalent_file):
    """Prints the score of recorded runs: killed / (killed + survivors not judged equivalent)."""
    equivalent = dict(EQUIVALENT)
    if equivalent_file:
        with open(equivalent_file) as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    k, _, why = line.partition(" ")
                    equivalent[k] = why.strip()
    first, last = {}, {}
    for name in files:
        with open(name) as f:
            for line in f:
                if '"mutant"' not in line:
                    continue
                rec = json.loads(line)
                first.setdefault(rec["mutant"], rec)
                last[rec["mutant"]] = rec
    for label, recs in (("first run", first), ("latest run", last)):
        tally = {"killed": 0, "survived": 0, "equivalent": 0, "build": 0}
        for k, rec in recs.items():
            result = rec["result"]
            if result == "survived" and k in equivalent:
                result = "equivalent"
            tally[result] += 1
        changing = tally["killed"] + tally["survived"]
        pct = 100.0 * tally["killed"] / changing if changing else 0.0
        print(f"{label}: {len(recs)} mutants, {tally['build']} did not build, {tally['equivalent']} equivalent, "
              f"killed {tally['killed']} of {changing} that change behaviour ({pct:.1f} %)")
    for k, rec in sorted(last.items()):
        if rec["result"] == "survived" and k not in equivalent:
            print(f"  survives: {k} {rec['old']} -> {rec['new']}: {rec['line']}")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=".")
    ap.add_argument("--build", default=None, help="the test build tree (default ROOT/build/test)")
    ap.add_argument("--count", type=int, default=180)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--shard", default="0/1")
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--out", default=None, help="append one JSON line per mutant")
    ap.add_argument("--skip", action="append", default=[], help="a JSON-lines file of mutants already run (repeatable)")
    ap.add_argument("--score", nargs="+", metavar="JSONL", help="score recorded runs (a later record of a "
                    "mutant, such as a rerun after new tests, replaces the earlier one) and stop")
    ap.add_argument("--equivalent", default=None, help="a file of more mutants judged equivalent (lines "
                    "'path:line:op:col why', # comments), besides the EQUIVALENT table")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--only", action="append", default=[], help="path:line:op:col of one mutant (repeatable)")
    args = ap.parse_args()
    # A kill or Ctrl-C (ignored by a shell's background jobs) leaves through the finally below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.signal(signal.SIGINT, lambda *_: sys.exit(1))
    root = os.path.abspath(args.root)
    if args.score:
        return score(args.score, args.equivalent)
    build = os.path.abspath(args.build or os.path.join(root, "build/test"))

    if args.only:
        allc = []
        for rel in {o.split(":")[0] for o in args.only}:
            with open(os.path.join(root, rel)) as f:
                allc.extend(candidates(rel, f.read()))
        chosen = [c for c in allc if key(c) in args.only]
    else:
        k, n = (int(x) for x in args.shard.split("/"))
        chosen = draw(root, args.count, args.seed)[k::n]
    done = set()
    for name in args.skip:
        if os.path.exists(name):
            with open(name) as f:
                done.update(json.loads(l)["mutant"] for l in f if l.strip() and "mutant" in l)
    chosen = [c for c in chosen if key(c) not in done]

    if args.list:
        for c in chosen:
            try:
                print(key(c), c[4], "->", c[5])
            except BrokenPipeError:
                return 0
        return 0

    out = open(args.out, "a") if args.out else None
    tally = {}
    for c in chosen:
        t0 = time.time()
        try:
            mutated = apply(root, c)
            if mutated is None:
                continue
            b = subprocess.run(["cmake", "--build", build, f"-j{args.jobs}"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            if b.returncode != 0:
                result, why = "build", ""
            else:
                result, why = run_tests(root, build, c[0], args.timeout)
        finally:
            subprocess.run(["git", "checkout", "--", c[0]], cwd=root, check=True)
        tally[result] = tally.get(result, 0) + 1
        rec = {"mutant": key(c), "old": c[4], "new": c[5], "line": mutated, "result": result, "why": why,
               "seconds": round(time.time() - t0)}
        print(json.dumps(rec), flush=True)
        if out:
            out.write(json.dumps(rec) + "\n")
            out.flush()
    # Leave the build matching the restored tree.
    subprocess.run(["cmake", "--build", build, f"-j{args.jobs}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(json.dumps({"tally": tally}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
