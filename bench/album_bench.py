#!/usr/bin/env python3
"""Whole conversions timed beside FFmpeg doing the same job, run in turn (A B, B A, ...) so
that the machine's drift falls on both; the median and range of each figure and of the
ratio taken pair by pair, with the load average beside every row.

usage: bench/album_bench.py [--bin BUILD/bin] [--runs 3] [--cap SECONDS] [--kbps 192]
                            [--parts combined,separate,short,abort,trace,loudness]
                            [--kinds flac,mp3,wav]

combined  ten 4-minute tracks (FLAC, MP3 and WAV sources) into one file: vorlix-cli against
          one `ffmpeg -f concat` command, on all cores and under `taskset -c 0,1`.
separate  the same album, one file a source: vorlix-cli --separate against ffmpeg per file
          under `xargs -P $(nproc)`.
short     100 one-second FLAC sources into one file, against one ffmpeg concat command.
abort     SIGINT to vorlix-cli while it decodes and while it encodes: the time until every
          process it started is gone, and until vorlix-cli has exited.
trace     one combined run of each kind and one separate and one short run under strace
          (program starts and ends only): each tool's busy time, and the time no tool ran.
loudness  the separate run with --replaygain (each file's loudness measured while it is
          encoded, the album's gated over their blocks, tagged in a second step) against the
          same run without it: the share of the run's CPU and wall time the measure costs.
A run longer than --cap seconds is killed, and said so.
"""
import argparse
import concurrent.futures
import os
import re
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codec_bench import make_sources, run  # noqa: E402

CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def load():
    return float(open("/proc/loadavg").read().split()[0])


def make_album(folder, count, seconds, kinds):
    """The same album as FLAC, MP3 and WAV files, made side by side."""
    flacs = make_sources(folder, count, seconds)
    album = {"flac": flacs, "wav": [f[:-5] + ".wav" for f in flacs],
             "mp3": [f[:-5] + ".mp3" for f in flacs]}

    def other(i):
        run(["sox", flacs[i], "-t", "wavpcm", album["wav"][i]])
        if "mp3" in kinds:
            run(["lame", "--quiet", "-b", "320", album["wav"][i], album["mp3"][i]])

    if "wav" in kinds or "mp3" in kinds:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            list(pool.map(other, range(count)))
    return {k: v for k, v in album.items() if k in kinds}


def make_short(folder, count):
    names = [os.path.join(folder, f"s{i:03d}.flac") for i in range(count)]

    def one(i):
        run(["sox", "-r", "44100", "-c", "2", "-n", "-b", "16", names[i], "synth", "1", "pluck",
             ["C3", "E4", "G4", "A4"][i % 4], "pinknoise", "gain", "-n", "-6"])

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        list(pool.map(one, range(count)))
    return names


class Run:
    """One command, timed from its start to its exit, its waited-for children's CPU time in."""

    def __init__(self, argv, cap, pin=None):
        self.argv = (["taskset", "-c", pin] if pin else []) + argv
        self.cap = cap

    def __call__(self):
        before = load()
        start = time.monotonic()
        with tempfile.TemporaryFile() as err:
            proc = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=err, start_new_session=True)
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
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0 and not killed:
                err.seek(0)
                sys.exit(f"{self.argv} failed ({proc.returncode}): "
                         f"{err.read()[-2000:].decode(errors='replace')}")
        return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "load": (before, load()),
                "killed": killed}


def spread(values, digits):
    return (f"{statistics.median(values):.{digits}f} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def pairs(title, vorlix, ffmpeg, runs, clear, goal=None):
    """vorlix and ffmpeg in turn, the order swapped every pair."""
    rows = []
    for i in range(runs):
        got = {}
        for name, command in ((("vorlix", vorlix), ("ffmpeg", ffmpeg)) if i % 2 == 0
                              else (("ffmpeg", ffmpeg), ("vorlix", vorlix))):
            clear()
            got[name] = command()
        rows.append(got)
        a, b = got["vorlix"], got["ffmpeg"]
        print(f"   pair {i + 1}: vorlix {a['wall']:.2f} s (cpu {a['cpu']:.1f}), ffmpeg "
              f"{b['wall']:.2f} s (cpu {b['cpu']:.1f}), ratio {a['wall'] / b['wall']:.3f}"
              f"{' KILLED AT THE CAP' if a['killed'] or b['killed'] else ''}, load "
              f"{a['load'][0]:.0f}/{b['load'][0]:.0f}", flush=True)
    ratio = [r["vorlix"]["wall"] / r["ffmpeg"]["wall"] for r in rows]
    cpu = [r["vorlix"]["cpu"] / r["ffmpeg"]["cpu"] for r in rows]
    loads = [x for r in rows for k in r for x in r[k]["load"]]
    print(f"| {title} | {spread(ratio, 3)} | {goal or '-'} | "
          f"{spread([r['vorlix']['wall'] for r in rows], 1)} s | "
          f"{spread([r['ffmpeg']['wall'] for r in rows], 1)} s | {statistics.median(cpu):.2f} | "
          f"{min(loads):.0f}-{max(loads):.0f} |", flush=True)


def header():
    print("| run | Vorlix / ffmpeg (wall) | goal | Vorlix | ffmpeg | CPU ratio | load |")
    print("|---|---|---|---|---|---|---|", flush=True)


def concat_list(folder, name, sources):
    listing = os.path.join(folder, name)
    with open(listing, "w") as f:
        f.writelines(f"file '{s}'\n" for s in sources)
    return listing


def ffmpeg_concat(listing, out, kbps):
    return ["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "concat", "-safe", "0", "-i",
            listing, "-c:a", "aac", "-b:a", f"{kbps}k", out]


def vorlix_combined(cli, sources, out, kbps):
    return [cli, "-q", "--cbr", str(kbps), "--type", "m4a", "-o", out] + sources


def remover(*paths):
    def clear():
        for p in paths:
            if os.path.isdir(p):
                for name in os.listdir(p):
                    os.remove(os.path.join(p, name))
            elif os.path.exists(p):
                os.remove(p)
    return clear


def combined(folder, cli, album, args):
    for kind, sources in album.items():
        listing = concat_list(folder, f"{kind}.txt", sources)
        ours, theirs = os.path.join(folder, "vorlix.m4a"), os.path.join(folder, "ffmpeg.m4a")
        for pin, goal in ((None, "0.25"), ("0,1", "0.6")):
            pairs(f"combined {kind}, {'cores 0,1' if pin else 'all cores'}",
                  Run(vorlix_combined(cli, sources, ours, args.kbps), args.cap, pin),
                  Run(ffmpeg_concat(listing, theirs, args.kbps), args.cap, pin), args.runs,
                  remover(ours, theirs), goal)


def separate(folder, cli, album, args):
    sources = album.get("flac") or next(iter(album.values()))
    ours, theirs = os.path.join(folder, "sep-vorlix"), os.path.join(folder, "sep-ffmpeg")
    os.makedirs(ours, exist_ok=True)
    os.makedirs(theirs, exist_ok=True)
    per_file = (f"printf '%s\\0' {' '.join(shlex.quote(s) for s in sources)} | xargs -0 -n 1 "
                f"-P $(nproc) sh -c 'exec ffmpeg -v error -nostdin -y -i \"$1\" -c:a aac -b:a "
                f"{args.kbps}k \"$0/$(basename \"$1\").m4a\"' {shlex.quote(theirs)}")
    pairs("separate flac, all cores",
          Run([cli, "-q", "--separate", "--cbr", str(args.kbps), "--type", "m4a", "-o",
               ours + "/"] + sources, args.cap),
          Run(["sh", "-c", per_file], args.cap), args.runs, remover(ours, theirs), "0.8")


def short(folder, cli, names, args):
    listing = concat_list(folder, "short.txt", names)
    ours, theirs = os.path.join(folder, "short-vorlix.m4a"), os.path.join(folder, "short-ffmpeg.m4a")
    pairs(f"{len(names)} one-second flac, all cores",
          Run(vorlix_combined(cli, names, ours, args.kbps), args.cap),
          Run(ffmpeg_concat(listing, theirs, args.kbps), args.cap), args.runs,
          remover(ours, theirs))


def loudness(folder, cli, album, args):
    sources = album.get("flac") or next(iter(album.values()))
    out = os.path.join(folder, "loud")
    os.makedirs(out, exist_ok=True)
    base = [cli, "-q", "--separate", "--cbr", str(args.kbps), "--type", "m4a", "-o", out + "/"]
    commands = {"measured": Run(base[:2] + ["--replaygain"] + base[2:] + sources, args.cap),
                "plain": Run(base + sources, args.cap)}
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
    loads = [x for r in rows for k in r for x in r[k]["load"]]
    print(f"| separate flac, --replaygain's share | cpu {spread(cpu, 1)}% | wall "
          f"{spread(wall, 1)}% | goal under 5% | "
          f"{spread([r['measured']['cpu'] for r in rows], 1)} s cpu against "
          f"{spread([r['plain']['cpu'] for r in rows], 1)} s | load {min(loads):.0f}-"
          f"{max(loads):.0f} |", flush=True)


def processes():
    """pid -> (parent, start in clock ticks since boot, name as started, state)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0", 1)[0].decode(errors="replace")
            found[int(entry)] = (int(fields[1]), int(fields[19]), os.path.basename(argv0),
                                 fields[0])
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
    ap.add_argument("--cap", type=float, default=300)
    ap.add_argument("--kbps", type=int, default=192)
    ap.add_argument("--parts", default="combined,separate,short,abort,trace")
    ap.add_argument("--kinds", default="flac,mp3,wav")
    ap.add_argument("--files", type=int, default=10)
    ap.add_argument("--seconds", type=int, default=240)
    args = ap.parse_args()
    cli = os.path.join(os.path.abspath(args.bin), "vorlix-cli")
    if not os.access(cli, os.X_OK):
        sys.exit(f"no vorlix-cli at {cli}; build first or pass --bin")
    parts = args.parts.split(",")
    with tempfile.TemporaryDirectory(prefix="vorlix-album-") as folder:
        print(f"making the album ... load {load():.0f}, {os.cpu_count()} cores", flush=True)
        album = make_album(folder, args.files, args.seconds, args.kinds.split(","))
        names = make_short(folder, 100) if "short" in parts or "trace" in parts else []
        if {"combined", "separate", "short"} & set(parts):
            header()
        if "combined" in parts:
            combined(folder, cli, album, args)
        if "separate" in parts:
            separate(folder, cli, album, args)
        if "short" in parts:
            short(folder, cli, names, args)
        if "abort" in parts:
            abort(folder, cli, album, args)
        if "trace" in parts:
            traces(folder, cli, album, names, args)
        if "loudness" in parts:
            loudness(folder, cli, album, args)


if __name__ == "__main__":
    main()
