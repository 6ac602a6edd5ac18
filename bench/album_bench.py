#!/usr/bin/env python3
"""Whole conversions timed beside FFmpeg doing the same job, run in turn (A B, B A, ...) so
that the machine's drift falls on both; the median and range of each figure and of the
ratio taken pair by pair, with the load average beside every run.

usage: bench/album_bench.py [--bin BUILD/bin] [--runs 3] [--cap SECONDS] [--kbps 192]
                            [--parts combined,separate,short,long,abort,trace,loudness]
                            [--cores 0-7 --cores 0-1] [--kinds flac,mp3,wav] [--cpu-kinds ape]
                            [--limit ffmpeg|encoder|none] [--files 10] [--seconds 240]
                            [--long 40m,4h,10h] [--piece 600] [--long-pair 1h] [--long-runs 1]
                            [--cache DIR] [--vorlix-arg ARG ...] [--long-arg ARG ...]

Every run of both sides is pinned with `taskset -c LIST`, one row for each --cores list.

combined  ten 4-minute tracks (FLAC, MP3 and WAV sources: --kinds) into one file: vorlix-cli
          against one `ffmpeg -f concat` command, and against "the limit": the serial
          encode's CPU time divided by the row's cores. The serial encode is timed once a
          round, in the same rounds as the pairs: `ffmpeg -threads 1 -c:a aac` on the album
          as one WAV (--limit ffmpeg), or our encoder with -threads 1 on it (--limit
          encoder). --cpu-kinds (APE, made by jmac) are measured on the first core list only,
          for their CPU time beside FFmpeg's.
separate  the FLAC album, one file a source: vorlix-cli --separate against ffmpeg per file
          under `xargs -P N`, N the row's cores.
short     100 one-second FLAC sources into one file, against one ffmpeg concat command
          (first core list).
long      combined runs of --piece-second FLAC sources (ten minutes each by default) adding
          up to each --long length (first core list): wall time per audio hour, the peak
          RSS of vorlix-cli and of each tool (their VmHWM, polling /proc of the process tree
          every 50 ms) and the peak bytes in the temporary folder (TMPDIR set to a fresh
          folder, its size sampled every 50 ms). Lengths up to --long-pair are paired with one
          ffmpeg concat command, --runs times; longer ones run Vorlix alone, --long-runs times.
          Below the table, how much each program's peak RSS grows an audio hour from the
          shortest length to the longest, and whether that is flat.
          --cache keeps the sources in DIR between runs (the harness never removes it).
loudness  the separate run with --replaygain (each file's loudness measured while it is
          encoded, the album's gated over their blocks, tagged in a second step) against the
          same run without it: the share of the run's CPU and wall time the measure costs
          (first core list).
abort     SIGINT to vorlix-cli while it decodes and while it encodes: the time until every
          process it started is gone, and until vorlix-cli has exited.
trace     one combined run of each kind and one separate and one short run under strace
          (program starts and ends only): each tool's busy time, and the time no tool ran.

CPU time is the process's and all its waited-for children's (wait4's rusage), user + sys.
A run longer than --cap seconds is killed, and said so. Small sizes for a check of every
row: --files 2 --seconds 20 --piece 30 --long 1m,2m --long-pair 1m.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codec_bench import PeakMemory, make_sources, program_name, run  # noqa: E402

CLOCK_TICK = os.sysconf("SC_CLK_TCK")
COMBINED_GOAL = {8: "0.14", 2: "0.53"}
SEPARATE_GOAL = {8: "0.70", 2: "0.95"}
LIMIT_GOAL = {8: "1.15"}
CPU_GOAL = "1.05"
SHORT_GOAL = "1.0"
# A tool's peak memory counts as flat with the length of the audio below this growth an audio
# hour: three times the 0.6 MB an hour of 44.1 kHz stereo that an MP4 sample-size table needs.
FLAT_MB_PER_HOUR = 2.0


def load():
    return float(open("/proc/loadavg").read().split()[0])


def core_count(cores):
    """How many cores a taskset list (0-7, 0,1, 0-3,8) names."""
    count = 0
    for part in cores.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def duration(text):
    """40m, 4h, 10h, 90s, or plain seconds, as seconds."""
    scale = {"s": 1, "m": 60, "h": 3600}.get(text[-1:], None)
    return round(float(text[:-1]) * scale) if scale else round(float(text))


def shown(seconds):
    if seconds % 3600 == 0:
        return f"{seconds // 3600} h"
    return f"{seconds // 60} min" if seconds % 60 == 0 else f"{seconds} s"


def make_album(folder, count, seconds, kinds):
    """The same album as FLAC, WAV, MP3 and APE files, made side by side."""
    flacs = make_sources(folder, count, seconds)
    album = {"flac": flacs, "wav": [f[:-5] + ".wav" for f in flacs],
             "mp3": [f[:-5] + ".mp3" for f in flacs], "ape": [f[:-5] + ".ape" for f in flacs]}

    def other(i):
        run(["sox", flacs[i], "-t", "wavpcm", album["wav"][i]])
        if "mp3" in kinds:
            run(["lame", "--quiet", "-b", "320", album["wav"][i], album["mp3"][i]])
        if "ape" in kinds:
            run(["jmac", "c2", album["wav"][i], album["ape"][i]])

    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count())) as pool:
        list(pool.map(other, range(count)))
    return {k: v for k, v in album.items() if k in kinds or k == "wav"}


def make_short(folder, count):
    names = [os.path.join(folder, f"s{i:03d}.flac") for i in range(count)]

    def one(i):
        run(["sox", "-r", "44100", "-c", "2", "-n", "-b", "16", names[i], "synth", "1", "pluck",
             ["C3", "E4", "G4", "A4"][i % 4], "pinknoise", "gain", "-n", "-6"])

    with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count())) as pool:
        list(pool.map(one, range(count)))
    return names


class Run:
    """One command, timed from its start to its exit, its waited-for children's CPU time in;
    with `watch`, the peak memory of its processes and the peak bytes in TMPDIR (a fresh
    folder for every run, which must be empty again at the end)."""

    def __init__(self, argv, cap, pin=None, stdin=None, watch=False):
        self.argv = (["taskset", "-c", pin] if pin else []) + argv
        self.cap, self.stdin, self.watch = cap, stdin, watch

    def __call__(self):
        temp = tempfile.mkdtemp(prefix="vorlix-bench-tmp-") if self.watch else None
        env = dict(os.environ, TMPDIR=temp) if temp else None
        before = load()
        start = time.monotonic()
        with tempfile.TemporaryFile() as err, open(self.stdin or os.devnull, "rb") as given:
            proc = subprocess.Popen(self.argv, stdin=given, stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True, env=env)
            poller = PeakMemory(proc.pid, 0.05, temp) if self.watch else None
            if poller:
                poller.start()
            killed = False
            while True:
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid:
                    break
                if time.monotonic() - start > self.cap:
                    os.killpg(proc.pid, signal.SIGKILL)
                    killed = True
                    pid, status, usage = os.wait4(proc.pid, 0)
                    break
                time.sleep(0.005)
            wall = time.monotonic() - start
            if poller:
                poller.stop.set()
                poller.join()
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0 and not killed:
                err.seek(0)
                sys.exit(f"{self.argv} failed ({proc.returncode}): "
                         f"{err.read()[-2000:].decode(errors='replace')}")
        got = {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "load": (before, load()),
               "killed": killed}
        if poller:
            left = os.listdir(temp)
            shutil.rmtree(temp, ignore_errors=True)
            got.update(peaks=poller.peaks, temp=poller.peak_bytes, left=len(left), by=poller.cpu())
        return got


def spread(values, digits):
    if not values:
        return "-"
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


class Row:
    """One comparison: its sides (vorlix, and ffmpeg unless Vorlix runs alone), what to clear
    before each run, its goal, and its cores when the serial encode's limit applies to it."""

    def __init__(self, title, vorlix, ffmpeg, clear, goal=None, limit_cores=None):
        self.title, self.sides, self.clear, self.goal = title, {"vorlix": vorlix}, clear, goal
        if ffmpeg:
            self.sides["ffmpeg"] = ffmpeg
        self.limit_cores, self.got = limit_cores, []


def say(title, got):
    a, b = got["vorlix"], got.get("ffmpeg")
    line = f"   {title}: vorlix {a['wall']:.2f} s (cpu {a['cpu']:.1f}, load {a['load'][0]:.1f})"
    if b:
        line += (f", ffmpeg {b['wall']:.2f} s (cpu {b['cpu']:.1f}, load {b['load'][0]:.1f}), "
                 f"ratio {a['wall'] / b['wall']:.3f}")
    if "by" in a:
        line += "; cpu by program: " + ", ".join(f"{k} {v:.1f} s" for k, v in sorted(a["by"].items()))
    if "serial" in got:
        line += f", serial cpu {got['serial']:.1f} s"
    if any(r["killed"] for r in got.values() if isinstance(r, dict)):
        line += " KILLED AT THE CAP"
    print(line, flush=True)


def rounds(rows, runs, serial=None):
    """Every row once a round, the order of its sides swapped every round; the serial encode
    once a round too (first in odd rounds, last in even ones), its CPU time given to every
    row of that round."""
    for i in range(runs):
        cpu = serial()["cpu"] if serial and i % 2 else None
        for row in rows:
            got = {}
            row.clear()  # once a round, so that the last round leaves both outputs to check
            for name in (list(row.sides) if i % 2 == 0 else list(reversed(row.sides))):
                got[name] = row.sides[name]()
            row.got.append(got)
        if serial and i % 2 == 0:
            cpu = serial()["cpu"]
        for row in rows:
            if cpu is not None:
                row.got[-1]["serial"] = cpu
            say(f"round {i + 1}, {row.title}", row.got[-1])


def loads(row):
    values = [x for got in row.got for side in got.values() if isinstance(side, dict)
              for x in side["load"]]
    return f"{min(values):.0f}-{max(values):.0f}"


def header():
    print("| run | Vorlix / ffmpeg (wall) | goal | Vorlix | ffmpeg | CPU Vorlix / ffmpeg | "
          "the limit | Vorlix / the limit | load |")
    print("|---|---|---|---|---|---|---|---|---|", flush=True)


def table_row(row):
    got = row.got
    vorlix = [g["vorlix"]["wall"] for g in got]
    ffmpeg = [g["ffmpeg"]["wall"] for g in got]
    ratio = [v / f for v, f in zip(vorlix, ffmpeg)]
    cpu = [g["vorlix"]["cpu"] / g["ffmpeg"]["cpu"] for g in got]
    limit = against = "-"
    if row.limit_cores and all("serial" in g for g in got):
        limits = [g["serial"] / row.limit_cores for g in got]
        limit = f"{spread(limits, 1)} s"
        against = spread([v / lim for v, lim in zip(vorlix, limits)], 2)
        if row.limit_cores in LIMIT_GOAL:
            against += f" (goal {LIMIT_GOAL[row.limit_cores]})"
    print(f"| {row.title} | {spread(ratio, 3)} | {row.goal or '-'} | {spread(vorlix, 1)} s | "
          f"{spread(ffmpeg, 1)} s | {spread(cpu, 2)} | {limit} | {against} | {loads(row)} |",
          flush=True)


def concat_list(folder, name, sources):
    listing = os.path.join(folder, name)
    with open(listing, "w") as f:
        f.writelines(f"file '{s}'\n" for s in sources)
    return listing


def ffmpeg_concat(listing, out, kbps):
    return ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i",
            listing, "-c:a", "aac", "-b:a", f"{kbps}k", out]


def vorlix_combined(cli, sources, out, kbps, extra=()):
    return [cli, "-q", "--cbr", str(kbps), "--type", "m4a", *extra, "-o", out] + sources


def remover(*paths):
    def clear():
        for p in paths:
            if os.path.isdir(p):
                for name in os.listdir(p):
                    os.remove(os.path.join(p, name))
            elif os.path.exists(p):
                os.remove(p)
    return clear


def serial_encode(folder, bindir, album, args):
    """The album as one WAV, encoded on one thread: the work every core count shares out."""
    wav = os.path.join(folder, "album.wav")
    if not os.path.exists(wav):
        run(["sox"] + album["wav"] + [wav])
    out = os.path.join(folder, "serial.m4a")
    if args.limit == "encoder":
        argv = [os.path.join(bindir, "neroAacEnc.exe"), "-cbr", str(args.kbps * 1000), "-threads",
                "1", "-if", wav, "-of", out]
    else:
        argv = ["ffmpeg", "-v", "error", "-nostdin", "-y", "-threads", "1", "-i", wav, "-threads",
                "1", "-c:a", "aac", "-b:a", f"{args.kbps}k", out]
    command = Run(argv, args.cap, args.cores[0])

    def timed():
        remover(out)()
        return command()
    return timed


def combined(folder, cli, bindir, album, args):
    ours, theirs = os.path.join(folder, "vorlix.m4a"), os.path.join(folder, "ffmpeg.m4a")
    rows = []
    for kind in args.kinds + args.cpu_kinds:
        sources = album[kind]
        listing = concat_list(folder, f"{kind}.txt", sources)
        for pin in args.cores if kind in args.kinds else args.cores[:1]:
            n = core_count(pin)
            rows.append(Row(f"combined {kind}, {n} cores ({pin})",
                            Run(vorlix_combined(cli, sources, ours, args.kbps, args.vorlix_arg),
                                args.cap, pin),
                            Run(ffmpeg_concat(listing, theirs, args.kbps), args.cap, pin),
                            remover(ours, theirs), COMBINED_GOAL.get(n), n))
    limit = serial_encode(folder, bindir, album, args) if args.limit != "none" else None
    rounds(rows, args.runs, limit)
    return rows


def per_file_list(folder, sources, out, kbps):
    """xargs's input: each file's arguments to ffmpeg, so that xargs starts ffmpeg itself."""
    listing = os.path.join(folder, "per-file.args")
    with open(listing, "wb") as f:
        for s in sources:
            name = os.path.join(out, os.path.basename(s) + ".m4a")
            f.write(b"\0".join(x.encode() for x in ("-i", s, "-c:a", "aac", "-b:a", f"{kbps}k", name)))
            f.write(b"\0")
    return listing


def separate(folder, cli, album, args):
    sources = album.get("flac") or next(iter(album.values()))
    ours, theirs = os.path.join(folder, "sep-vorlix"), os.path.join(folder, "sep-ffmpeg")
    os.makedirs(ours, exist_ok=True)
    os.makedirs(theirs, exist_ok=True)
    listing = per_file_list(folder, sources, theirs, args.kbps)
    rows = []
    for pin in args.cores:
        n = core_count(pin)
        rows.append(Row(f"separate flac, {n} cores ({pin}), against xargs -P{n}",
                        Run([cli, "-q", "--separate", "--cbr", str(args.kbps), "--type", "m4a",
                             *args.vorlix_arg, "-o", ours + "/"] + sources, args.cap, pin),
                        Run(["xargs", "-0", "-n", "7", "-P", str(n), "ffmpeg", "-v", "error",
                             "-nostdin", "-y"], args.cap, pin, stdin=listing),
                        remover(ours, theirs), SEPARATE_GOAL.get(n)))
    rounds(rows, args.runs)
    return rows


def short(folder, cli, names, args):
    listing = concat_list(folder, "short.txt", names)
    ours, theirs = os.path.join(folder, "short-vorlix.m4a"), os.path.join(folder, "short-ffmpeg.m4a")
    pin = args.cores[0]
    row = Row(f"{len(names)} one-second flac, {core_count(pin)} cores ({pin})",
              Run(vorlix_combined(cli, names, ours, args.kbps, args.vorlix_arg), args.cap, pin),
              Run(ffmpeg_concat(listing, theirs, args.kbps), args.cap, pin), remover(ours, theirs),
              SHORT_GOAL)
    rounds([row], args.runs)
    return [row]


def cpu_by_kind(rows):
    """Vorlix's CPU time against FFmpeg's for each source kind, on the first core list."""
    print("\n| source kind | Vorlix CPU | ffmpeg CPU | Vorlix / ffmpeg | goal | load |")
    print("|---|---|---|---|---|---|")
    seen = set()
    for row in rows:
        kind = row.title.split()[1].rstrip(",")
        if kind in seen:
            continue
        seen.add(kind)
        cpu = [(g["vorlix"]["cpu"], g["ffmpeg"]["cpu"]) for g in row.got]
        print(f"| {kind} | {spread([a for a, _ in cpu], 1)} s | {spread([b for _, b in cpu], 1)} s"
              f" | {spread([a / b for a, b in cpu], 2)} | {CPU_GOAL} | {loads(row)} |", flush=True)


def duration_of(path):
    text = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                           "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return float(text.strip() or 0)


def long_runs(folder, cli, args):
    """Combined runs of ever longer albums of the same pieces, the cache's or made here."""
    cache = args.cache or os.path.join(folder, "long")
    os.makedirs(cache, exist_ok=True)
    lengths = [duration(x) for x in args.long.split(",") if x]
    most = max(lengths) // args.piece
    print(f"making {most} pieces of {shown(args.piece)} in {cache} (those there are kept) ... "
          f"load {load():.1f}", flush=True)
    made = time.monotonic()
    pieces = make_sources(cache, most, args.piece, prefix=f"piece-{args.piece}s-")
    print(f"  ready in {time.monotonic() - made:.0f} s", flush=True)
    pin = args.cores[0]
    out, theirs = os.path.join(folder, "long-vorlix.m4a"), os.path.join(folder, "long-ffmpeg.m4a")
    rows = []
    for seconds in lengths:
        count = seconds // args.piece
        if count * args.piece != seconds:
            sys.exit(f"{shown(seconds)} is not a whole number of {shown(args.piece)} pieces")
        sources = pieces[:count]
        paired = seconds <= duration(args.long_pair)
        ffmpeg = None
        if paired:
            ffmpeg = Run(ffmpeg_concat(concat_list(folder, f"long-{seconds}.txt", sources), theirs,
                                       args.kbps), args.cap, pin, watch=True)
        vorlix = Run(vorlix_combined(cli, sources, out, args.kbps, args.vorlix_arg + args.long_arg),
                     args.cap, pin, watch=True)
        row = Row(f"{shown(seconds)} combined, {count} x {shown(args.piece)}, {core_count(pin)} "
                  f"cores ({pin})", vorlix, ffmpeg, remover(out, theirs))
        row.seconds = seconds
        rounds([row], args.runs if paired else args.long_runs)
        got = row.got[-1]["vorlix"]
        if not got["killed"]:
            length = duration_of(out)
            print(f"   output {length:.1f} s of {seconds} s"
                  f"{'' if abs(length - seconds) < 1 else ' WRONG LENGTH'}; temporary files left "
                  f"by the last run: {got['left']}", flush=True)
        remover(out, theirs)()
        rows.append(row)
    print("\n| audio | Vorlix wall | per audio hour | ffmpeg wall | Vorlix / ffmpeg | CPU Vorlix / "
          "ffmpeg | peak RSS (largest run) | peak temporary folder | load |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        walls = [g["vorlix"]["wall"] for g in row.got]
        hours = row.seconds / 3600
        peaks = peaks_of(row)
        rss = ", ".join(f"{name} {kb / 1024:.0f} MB" for name, kb in sorted(peaks.items()))
        if "ffmpeg" in row.sides:
            rss += f" (ffmpeg {max(max(g['ffmpeg']['peaks'].values(), default=0) for g in row.got) / 1024:.0f} MB)"
        temp = max(g["vorlix"]["temp"] for g in row.got)
        pair = ["-", "-", "-"]
        if "ffmpeg" in row.sides:
            theirs = [g["ffmpeg"]["wall"] for g in row.got]
            pair = [f"{spread(theirs, 1)} s", spread([a / b for a, b in zip(walls, theirs)], 3),
                    spread([g["vorlix"]["cpu"] / g["ffmpeg"]["cpu"] for g in row.got], 2)]
        print(f"| {row.title} | {spread(walls, 1)} s | {spread([w / hours for w in walls], 1)} s | "
              f"{' | '.join(pair)} | {rss} | {temp / 2**20:.0f} MiB | {loads(row)} |", flush=True)


    if len(rows) > 1:
        print_growth(rows[0], rows[-1])


def peaks_of(row):
    """Each program's peak RSS in kB over the row's Vorlix runs."""
    peaks = {}
    for g in row.got:
        for name, kb in g["vorlix"]["peaks"].items():
            peaks[name] = max(peaks.get(name, 0), kb)
    return peaks


def print_growth(short, long):
    """How each program's peak RSS grows with the audio, from the shortest row to the longest."""
    hours = (long.seconds - short.seconds) / 3600
    before, after = peaks_of(short), peaks_of(long)
    shown_growth = []
    for name in sorted(set(before) & set(after)):
        growth = (after[name] - before[name]) / 1024 / hours
        shown_growth.append(f"{name} {growth:+.1f} MB/h ({'flat' if growth < FLAT_MB_PER_HOUR else 'GROWS'})")
    print(f"\npeak RSS growth per audio hour, {shown(short.seconds)} to {shown(long.seconds)} "
          f"(flat: under {FLAT_MB_PER_HOUR:g} MB/h): {', '.join(shown_growth)}", flush=True)


def loudness(folder, cli, album, args):
    sources = album["flac"]
    out = os.path.join(folder, "loud")
    os.makedirs(out, exist_ok=True)
    pin = args.cores[0]
    base = [cli, "-q", "--separate", "--cbr", str(args.kbps), "--type", "m4a", "-o", out + "/"]
    commands = {"measured": Run(base[:2] + ["--replaygain"] + base[2:] + sources, args.cap, pin),
                "plain": Run(base + sources, args.cap, pin)}
    rows = []
    for i in range(args.runs):
        got = {}
        for name in ("measured", "plain") if i % 2 == 0 else ("plain", "measured"):
            remover(out)()
            got[name] = commands[name]()
        rows.append(got)
        a, b = got["measured"], got["plain"]
        print(f"   pair {i + 1}: --replaygain {a['wall']:.2f} s (cpu {a['cpu']:.1f}), without "
              f"{b['wall']:.2f} s (cpu {b['cpu']:.1f}), cpu share "
              f"{100 * (a['cpu'] - b['cpu']) / a['cpu']:.1f}%, load "
              f"{a['load'][0]:.0f}/{b['load'][0]:.0f}", flush=True)
    cpu = [100 * (r["measured"]["cpu"] - r["plain"]["cpu"]) / r["measured"]["cpu"] for r in rows]
    wall = [100 * (r["measured"]["wall"] - r["plain"]["wall"]) / r["measured"]["wall"]
            for r in rows]
    seen = [x for r in rows for k in r for x in r[k]["load"]]
    print(f"| separate flac, --replaygain's share | cpu {spread(cpu, 1)}% | wall "
          f"{spread(wall, 1)}% | goal under 5% | "
          f"{spread([r['measured']['cpu'] for r in rows], 1)} s cpu against "
          f"{spread([r['plain']['cpu'] for r in rows], 1)} s | load {min(seen):.0f}-"
          f"{max(seen):.0f} |", flush=True)


def processes():
    """pid -> (parent, start in clock ticks since boot, name as started, state)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            found[int(entry)] = (int(fields[1]), int(fields[19]), program_name(entry), fields[0])
        except (OSError, IndexError, ValueError):
            pass
    return found


class Follower:
    """Every process started below one root, seen by polling /proc: name, start, last seen."""

    def __init__(self, root):
        self.root, self.seen = root, {}
        with open("/proc/uptime") as f:
            self.boot = time.monotonic() - float(f.read().split()[0])

    def poll(self):
        now = time.monotonic()
        table = processes()
        alive = set()
        for pid, (ppid, start, name, state) in table.items():
            if (pid in self.seen or ppid == self.root or ppid in self.seen) and pid != self.root:
                if state == "Z":
                    continue
                alive.add(pid)
                if pid not in self.seen:
                    self.seen[pid] = [name, self.boot + start / CLOCK_TICK, now]
                self.seen[pid][2] = now
        return alive


def abort(folder, cli, album, args):
    sources = album.get("flac") or next(iter(album.values()))
    out = os.path.join(folder, "abort.m4a")
    for phase, tool, after in (("decoding", "flac.exe", 0.0), ("encoding", "neroAacEnc.exe", 0.5)):
        times, exits, codes = [], [], []
        for _ in range(args.runs):
            remover(out)()
            before = load()
            proc = subprocess.Popen(vorlix_combined(cli, sources, out, args.kbps),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            follow = Follower(proc.pid)
            started = time.monotonic()
            running_since = None
            while proc.poll() is None and time.monotonic() - started < args.cap:
                alive = follow.poll()
                if any(follow.seen[p][0] == tool for p in alive):
                    running_since = running_since or time.monotonic()
                    if time.monotonic() - running_since >= after:
                        break
                time.sleep(0.005)
            if proc.poll() is not None or running_since is None:
                print(f"   {phase}: {tool} was not seen running; run skipped")
                proc.kill()
                proc.wait()
                continue
            sent = time.monotonic()
            os.kill(proc.pid, signal.SIGINT)
            gone = None
            while proc.poll() is None or gone is None:
                if gone is None and not follow.poll():
                    gone = time.monotonic()
                if time.monotonic() - sent > 30:
                    print("   still running 30 s after SIGINT:",
                          sorted({follow.seen[p][0] for p in follow.poll()}))
                    os.killpg(proc.pid, signal.SIGKILL)
                    break
                time.sleep(0.002)
            exited = time.monotonic()
            codes.append(proc.wait())
            times.append(((gone or exited) - sent) * 1000)
            exits.append((exited - sent) * 1000)
            print(f"   abort while {phase}: every tool gone after {times[-1]:.0f} ms, vorlix-cli "
                  f"exit {codes[-1]} after {exits[-1]:.0f} ms, output "
                  f"{'LEFT BEHIND' if os.path.exists(out) else 'none'}, tools seen "
                  f"{sorted({v[0] for v in follow.seen.values()})}, load {before:.0f}", flush=True)
        if times:
            print(f"| abort while {phase} | every tool gone {spread(times, 0)} ms | vorlix-cli "
                  f"exited {spread(exits, 0)} ms | exit codes {sorted(set(codes))} |", flush=True)


def union(intervals):
    total, end = 0.0, None
    for a, b in sorted(intervals):
        if end is None or a > end:
            total += b - a
            end = b
        elif b > end:
            total += b - end
            end = b
    return total


# A call cut by another process's line ends in "<unfinished ...>"; the tools are started by
# their full names, so every execve counts.
EXEC = re.compile(r'^(\d+) +([\d.]+) execve\("([^"]*)"')
EXIT = re.compile(r'^(\d+) +([\d.]+) \+\+\+ (?:exited|killed)')


def trace(title, argv, cap):
    """Where one run's time goes, from strace's record of every program started and ended:
    each tool's busy time, and the time no tool ran (the job's own, the console keeper
    sleep.exe aside)."""
    before = load()
    with tempfile.NamedTemporaryFile(suffix=".trace") as record:
        subprocess.run(["strace", "-f", "-q", "--seccomp-bpf", "-ttt", "-e", "trace=execve",
                        "-e", "signal=none", "-o", record.name] + argv, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=cap)
        lines = open(record.name, errors="replace").read().splitlines()
    started, ended = {}, {}
    for line in lines:
        if m := EXEC.match(line):
            started[int(m[1])] = (os.path.basename(m[3]), float(m[2]))
        elif m := EXIT.match(line):
            ended[int(m[1])] = float(m[2])
    root = min(started, key=lambda p: started[p][1])
    start, end = started[root][1], ended.get(root, max(ended.values()))
    tools = {}
    for pid, (name, at) in started.items():
        if pid != root:
            tools.setdefault(name, []).append((at, ended.get(pid, end)))
    spans = [s for name, v in tools.items() if name != "sleep.exe" for s in v]
    busy = union(spans)
    first = min((a for a, _ in spans), default=end) - start
    last = end - max((b for _, b in spans), default=end)
    parts = ", ".join(f"{name} x{len(v)} {union(v):.2f} s" for name, v in sorted(tools.items())
                      if name != "sleep.exe")
    print(f"| {title} | {end - start:.2f} s | {parts} | before the first tool {first:.2f} s, "
          f"after the last {last:.2f} s, no tool running in all {end - start - busy:.2f} s | "
          f"{before:.0f} |", flush=True)


def traces(folder, cli, album, names, args):
    print("| run | wall | tools (count, busy wall) | the job's own time | load |")
    print("|---|---|---|---|---|")
    out = os.path.join(folder, "trace.m4a")
    for kind, sources in album.items():
        remover(out)()
        trace(f"combined {kind}", vorlix_combined(cli, sources, out, args.kbps), args.cap)
    sep = os.path.join(folder, "trace-sep")
    os.makedirs(sep, exist_ok=True)
    remover(sep)()
    sources = album.get("flac") or next(iter(album.values()))
    trace("separate flac", [cli, "-q", "--separate", "--cbr", str(args.kbps), "--type", "m4a",
                            "-o", sep + "/"] + sources, args.cap)
    if names:
        remover(out)()
        trace(f"{len(names)} one-second flac", vorlix_combined(cli, names, out, args.kbps),
              args.cap)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cap", type=float, default=900)
    ap.add_argument("--kbps", type=int, default=192)
    ap.add_argument("--parts", default="combined,separate,short,long")
    ap.add_argument("--cores", action="append", help="a taskset core list, once per row "
                    "(default: 0-7 and 0-1)")
    ap.add_argument("--kinds", default="flac,mp3,wav")
    ap.add_argument("--cpu-kinds", default="ape", help="kinds measured on the first core list only")
    ap.add_argument("--limit", choices=("ffmpeg", "encoder", "none"), default="ffmpeg")
    ap.add_argument("--files", type=int, default=10)
    ap.add_argument("--seconds", type=int, default=240)
    ap.add_argument("--long", default="40m,4h,10h")
    ap.add_argument("--piece", type=int, default=600, help="seconds of one long source")
    ap.add_argument("--long-pair", default="1h", help="long runs up to this are paired with ffmpeg")
    ap.add_argument("--long-runs", type=int, default=1)
    ap.add_argument("--cache", help="keeps the long sources here between runs")
    ap.add_argument("--vorlix-arg", action="append", default=[], help="added to every vorlix-cli run")
    ap.add_argument("--long-arg", action="append", default=[], help="added to the long runs")
    args = ap.parse_args()
    args.cores = args.cores or ["0-7", "0-1"]
    args.kinds = [k for k in args.kinds.split(",") if k]
    args.cpu_kinds = [k for k in args.cpu_kinds.split(",") if k and k not in args.kinds]
    bindir = os.path.abspath(args.bin)
    cli = os.path.join(bindir, "vorlix-cli")
    if not os.access(cli, os.X_OK):
        sys.exit(f"no vorlix-cli at {cli}; build first or pass --bin")
    if args.cache:
        args.cache = os.path.abspath(args.cache)
    parts = args.parts.split(",")
    with tempfile.TemporaryDirectory(prefix="vorlix-album-") as folder:
        print(f"{os.cpu_count()} cores, load {load():.1f}; making the album ...", flush=True)
        album = {}
        if {"combined", "separate", "abort", "trace", "loudness"} & set(parts):
            wanted = ["flac"]  # the separate runs'
            if {"combined", "abort", "trace"} & set(parts):
                wanted = args.kinds + (args.cpu_kinds if "combined" in parts else [])
            album = make_album(folder, args.files, args.seconds, wanted)
        names = make_short(folder, 100) if "short" in parts or "trace" in parts else []
        rows = []
        if "combined" in parts:
            rows += combined(folder, cli, bindir, album, args)
        if "separate" in parts:
            rows += separate(folder, cli, album, args)
        if "short" in parts:
            rows += short(folder, cli, names, args)
        if rows:
            print(f"\nthe limit: the serial encode ({args.limit}, -threads 1, the album as one WAV)"
                  f"'s CPU time / the row's cores")
            header()
            for row in rows:
                table_row(row)
        if "combined" in parts:
            cpu_by_kind([r for r in rows if r.title.startswith("combined") and
                         r.limit_cores == core_count(args.cores[0])])
        if "long" in parts:
            long_runs(folder, cli, args)
        if "loudness" in parts:
            loudness(folder, cli, album, args)
        album = {k: v for k, v in album.items() if k in args.kinds}
        if "abort" in parts:
            abort(folder, cli, album, args)
        if "trace" in parts:
            traces(folder, cli, album, names, args)


if __name__ == "__main__":
    main()
