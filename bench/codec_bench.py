#!/usr/bin/env python3
"""Times a combined Vorlix conversion of ten generated 4-minute FLAC files beside one
ffmpeg command doing the same job (concat, AAC at the same rate), and reports the peak
resident memory of every tool Vorlix started.

usage: bench/codec_bench.py [--bin BUILD/bin] [--files 10] [--seconds 240] [--kbps 192] [--no-ape]

The FLAC run starts flac.exe, neroAacEnc.exe and neroAacTag.exe; mac.exe is measured on
its own on one APE file of the same length made by jmac (skip with --no-ape).
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import threading
import time


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def make_sources(folder, count, seconds, prefix="track", workers=8):
    """count FLAC files of music-like material, made side by side; a file already there is
    kept (a cache folder's), and each is written under a passing name first, so that a run
    stopped midway leaves no half file under the real one."""
    names = [os.path.join(folder, f"{prefix}{i + 1:02d}.flac") for i in range(count)]

    def one(i):
        name = names[i]
        if os.path.exists(name):
            return
        part = os.path.join(folder, f"~part-{os.path.basename(name)}")
        # Plucked chords over soft noise, different on every track.
        notes = ["C3", "E4", "G4"] if i % 2 == 0 else ["D3", "F4", "A4"]
        run(["sox", "-r", "44100", "-c", "2", "-n", "-b", "16", part, "synth", str(seconds)]
            + [x for n in notes for x in ("pluck", n)]
            + ["pinknoise", "tremolo", str(2 + i % 10), "40", "gain", "-n", "-3"])
        run(["metaflac", f"--set-tag=TITLE=Track {i + 1}", "--set-tag=ALBUM=Bench", "--set-tag=ARTIST=Vorlix", part])
        os.replace(part, name)

    with concurrent.futures.ThreadPoolExecutor(max(1, min(workers, os.cpu_count()))) as pool:
        list(pool.map(one, range(count)))
    return names


def descendants(root):
    """Children, grandchildren... of root, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parents[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            pass
    found, frontier = set(), {root}
    while frontier:
        frontier = {pid for pid, ppid in parents.items() if ppid in frontier and pid not in found}
        found |= frontier
    return found


def program_name(pid):
    """The name the process was started under (flac.exe, not the /usr/bin/flac it links to)."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        argv0 = f.read().split(b"\0", 1)[0].decode(errors="replace")
    return os.path.basename(argv0) or "(exiting)"


def folder_bytes(folder):
    total = 0
    for path, _, files in os.walk(folder):
        for name in files:
            try:
                total += os.lstat(os.path.join(path, name)).st_size
            except OSError:
                pass  # removed while counted
    return total


class PeakMemory(threading.Thread):
    """Polls the process tree of one command and keeps each program's peak RSS (VmHWM, the
    kernel's own high-water mark, so a poll only has to find the process alive once), and,
    given a folder, the most bytes it held at a poll."""

    def __init__(self, pid, period=0.01, folder=None):
        super().__init__(daemon=True)
        self.pid, self.period, self.folder = pid, period, folder
        self.peaks, self.peak_bytes, self.ticks, self.stop = {}, 0, {}, threading.Event()

    def sample(self, pid):
        try:
            with open(f"/proc/{pid}/status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            name = program_name(pid)
            kb = int(status["VmHWM"].split()[0])
            if name not in ("taskset", "(exiting)"):
                self.peaks[name] = max(self.peaks.get(name, 0), kb)
                self.ticks[pid] = (name, int(fields[11]) + int(fields[12]))
        except (OSError, KeyError, ValueError, IndexError):
            pass

    def cpu(self):
        """Each program's CPU seconds at its last poll (a process's last poll period lost)."""
        total = {}
        for name, ticks in self.ticks.values():
            total[name] = total.get(name, 0) + ticks / os.sysconf("SC_CLK_TCK")
        return total

    def run(self):
        while not self.stop.is_set():
            for pid in {self.pid} | descendants(self.pid):
                self.sample(pid)
            if self.folder:
                self.peak_bytes = max(self.peak_bytes, folder_bytes(self.folder))
            self.stop.wait(self.period)


def timed(argv):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    poller = PeakMemory(proc.pid)
    poller.start()
    _, err = proc.communicate()
    elapsed = time.monotonic() - start
    poller.stop.set()
    poller.join()
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed ({proc.returncode}): {err.decode(errors='replace')}")
    return elapsed, poller.peaks


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--files", type=int, default=10)
    ap.add_argument("--seconds", type=int, default=240)
    ap.add_argument("--kbps", type=int, default=192)
    ap.add_argument("--no-ape", action="store_true")
    args = ap.parse_args()
    cli = os.path.join(os.path.abspath(args.bin), "vorlix-cli")
    if not os.access(cli, os.X_OK):
        sys.exit(f"no vorlix-cli at {cli}; build first or pass --bin")

    with tempfile.TemporaryDirectory(prefix="vorlix-bench-") as folder:
        print(f"making {args.files} FLAC files of {args.seconds} s ...", flush=True)
        sources = make_sources(folder, args.files, args.seconds)
        listing = os.path.join(folder, "list.txt")
        with open(listing, "w") as f:
            f.writelines(f"file '{s}'\n" for s in sources)

        vorlix_out = os.path.join(folder, "vorlix.m4a")
        vorlix_time, peaks = timed([cli, "--cbr", str(args.kbps), "--type", "m4a", "-o", vorlix_out] + sources)
        ffmpeg_out = os.path.join(folder, "ffmpeg.m4a")
        ffmpeg_time, ffmpeg_peaks = timed(["ffmpeg", "-v", "error", "-nostdin", "-f", "concat", "-safe", "0",
                                           "-i", listing, "-c:a", "aac", "-b:a", f"{args.kbps}k", ffmpeg_out])

        if not args.no_ape:
            wav = os.path.join(folder, "ape-source.wav")
            ape = os.path.join(folder, "ape-source.ape")
            run(["sox", sources[0], "-t", "wavpcm", wav])
            run(["jmac", "c2", wav, ape])
            decoded = os.path.join(folder, "ape-decoded.wav")
            open(decoded, "w").close()  # the job's empty placeholder
            ape_time, ape_peaks = timed([os.path.join(os.path.abspath(args.bin), "mac.exe"), ape, decoded, "-d"])
            peaks.update(ape_peaks)
            print(f"mac.exe on one {args.seconds} s APE file:  {ape_time:8.2f} s")

        print(f"vorlix-cli (decode + encode + tag): {vorlix_time:8.2f} s")
        print(f"ffmpeg concat + aac:               {ffmpeg_time:8.2f} s")
        print(f"ratio:                             {vorlix_time / ffmpeg_time:8.3f} x (target 1.10 x)")
        print("peak resident memory:")
        for name, kb in sorted(peaks.items()):
            flag = "" if kb < 32 * 1024 or name == "vorlix-cli" else "   over 32 MB"
            print(f"  {name:16s} {kb / 1024:7.1f} MB{flag}")
        for name, kb in ffmpeg_peaks.items():
            print(f"  ({name:14s} {kb / 1024:7.1f} MB)")
        for out in (vorlix_out, ffmpeg_out):
            size = os.path.getsize(out)
            print(f"  {os.path.basename(out)}: {size * 8 / (args.files * args.seconds) / 1000:.1f} kbit/s")


if __name__ == "__main__":
    main()
