#!/usr/bin/env python3
"""Scale benchmark for vorlix-cli and its tools.

1. A combined run of many short generated sources (WAV, FLAC and MP3 in turn): the run must
   end well, the output's chapter track must hold one chapter per source (ffprobe), and the
   resident memory of vorlix-cli and of every tool it starts is sampled from /proc over time.
   Memory counts as flat when it stays within a few MB of its start; the MP4 tools may grow
   by their sample table (one entry per AAC frame) and vorlix-cli by a few KB per queued
   source, both said as such in the report.
2. Long generated FLAC sources (by default 1 h and 10 h, 44.1 kHz mono so that the decoded
   WAV file stays below the 4 GiB a WAV header can describe): time per audio hour of each
   phase and the memory of every process over the run.
3. Long stereo MP3 sources (by default 3.5 h, whose decoded WAV lies between 2 and 4 GiB
   where lame caps the header's data size at 2 GiB; 7 h passes 4 GiB): the output must hold
   the full length.

Every program is started from an argument list, never through a shell.

usage: bench/scale.py [--bin BUILD/bin] [--count 1000] [--seconds 2] [--hours 1,10] [--mp3-hours 3.5,7]
                      [--work DIR] [--skip-many] [--skip-long]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codec_bench import descendants, program_name, run  # noqa: E402

GROWTH_SLACK_KB = 4 * 1024  # resident memory may wander this much before it counts as growth


def tree(root):
    return {root} | descendants(root)


class MemorySampler(threading.Thread):
    """Samples VmRSS of every process of one tree every `period` seconds."""

    def __init__(self, pid, period):
        super().__init__(daemon=True)
        self.pid, self.period, self.stop = pid, period, threading.Event()
        self.samples = {}  # pid -> (name, [(t, kb)])
        self.start_time = time.monotonic()

    def run(self):
        while not self.stop.is_set():
            now = time.monotonic() - self.start_time
            for pid in tree(self.pid):
                try:
                    with open(f"/proc/{pid}/status") as f:
                        status = dict(line.split(":", 1) for line in f if ":" in line)
                    kb = int(status["VmRSS"].split()[0])
                    name = self.samples[pid][0] if pid in self.samples else program_name(pid)
                except (OSError, KeyError, ValueError, IndexError):
                    continue
                self.samples.setdefault(pid, (name, []))[1].append((now, kb))
            self.stop.wait(self.period)


def run_cli(argv, env, period):
    """Runs vorlix-cli, timestamps its output lines, samples memory. Returns a dict."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            env=env)
    sampler = MemorySampler(proc.pid, period)
    sampler.start()
    lines = []
    for raw in proc.stdout:
        lines.append((time.monotonic() - start, raw.decode(errors="replace").rstrip("\n")))
    proc.wait()
    elapsed = time.monotonic() - start
    sampler.stop.set()
    sampler.join()
    return {"code": proc.returncode, "elapsed": elapsed, "lines": lines, "samples": sampler.samples}


def first_time(lines, prefix):
    return next((t for t, text in lines if text.startswith(prefix)), None)


def quarters(series):
    """Mean RSS of the first and the last quarter of a series of (t, kb), by time."""
    if len(series) < 4:
        return None
    t0, t1 = series[0][0], series[-1][0]
    span = max(t1 - t0, 1e-9)
    head = [kb for t, kb in series if t <= t0 + span / 4]
    tail = [kb for t, kb in series if t >= t1 - span / 4]
    return sum(head) / len(head), sum(tail) / len(tail)


# What a process may need beyond its start-up size: the MP4 muxer keeps one sample-table
# entry per AAC frame (1024 samples) until it writes the index at the end, so the encoder
# and the tagger grow with the length of the output by design; the job keeps each queued
# source (names, tags, its tool's last screen rows) until the run ends.
INDEX_TOOLS = ("neroAacEnc.exe", "neroAacTag.exe")
INDEX_BYTES_PER_FRAME = 128
BYTES_PER_SOURCE = 16 * 1024


def memory_report(samples, audio_seconds, sources=1, rate=44100):
    """Per program: instances, peak, growth over its life, and a verdict; prints, returns ok."""
    ok = True
    frames = audio_seconds * rate / 1024
    by_name = {}
    for pid, (name, series) in samples.items():
        by_name.setdefault(name, []).append((series[0][0], pid, series))
    for name in sorted(by_name):
        runs = sorted(by_name[name])
        peaks = [max(kb for _, kb in series) for _, _, series in runs]
        line = f"  {name:16s} {len(runs):5d} process(es), peak {max(peaks) / 1024:7.1f} MB"
        verdict = "flat"
        if len(runs) >= 8:
            # Many short processes: the last ones must not need more than the first ones.
            n = max(len(peaks) // 10, 1)
            first, last = sum(peaks[:n]) / n, sum(peaks[-n:]) / n
            line += f"; peak of first {n}: {first / 1024:.1f} MB, last {n}: {last / 1024:.1f} MB"
            if last > first * 1.1 + GROWTH_SLACK_KB:
                verdict = "GROWS"
        for _, _, series in runs:
            q = quarters(series)
            if not q or series[-1][0] - series[0][0] < 2:
                continue  # too short-lived to tell start-up from growth
            growth = (q[1] - q[0]) * 1024
            if len(runs) < 8:
                line += f"; RSS first quarter {q[0] / 1024:.1f} MB, last quarter {q[1] / 1024:.1f} MB"
            if growth <= GROWTH_SLACK_KB * 1024:
                continue
            if name in INDEX_TOOLS and growth / frames <= INDEX_BYTES_PER_FRAME:
                line += (f" (+{growth / 2**20 / (audio_seconds / 3600):.1f} MB per audio hour, "
                         f"{growth / frames:.0f} bytes per AAC frame)")
                verdict = "index only" if verdict == "flat" else verdict
            elif name == "vorlix-cli" and sources > 1 and growth / sources <= BYTES_PER_SOURCE:
                line += f" (+{growth / sources / 1024:.1f} KB per queued source)"
                verdict = "per source only" if verdict == "flat" else verdict
            else:
                verdict = "GROWS"
        line += "  " + verdict
        ok = ok and verdict != "GROWS"
        print(line)
    return ok


def tool_env(work):
    env = dict(os.environ)
    env["TMPDIR"] = work
    return env


def leftover_temp_wavs(folder):
    return [n for n in os.listdir(folder) if n.startswith("~") and n.upper().endswith(".TMP")]


def many_sources(cli, work, count, seconds, period):
    src = os.path.join(work, "many")
    tmp = os.path.join(work, "many-tmp")
    os.makedirs(src)
    os.makedirs(tmp)
    print(f"making {count} sources of {seconds} s (WAV, FLAC, MP3 in turn) ...", flush=True)
    names = []
    for i in range(count):
        base = os.path.join(src, f"s{i + 1:04d}")
        wav = base + ".wav"
        run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", str(seconds),
             "sine", str(200 + (i * 7) % 800), "gain", "-6"])
        kind = i % 3
        if kind == 1:
            run(["flac", "-s", "-f", "--delete-input-file", f"--tag=TITLE=Flac {i + 1}", "-o", base + ".flac", wav])
            names.append(base + ".flac")
        elif kind == 2:
            run(["lame", "--quiet", "-b", "128", "--tt", f"Mp3 {i + 1}", wav, base + ".mp3"])
            os.remove(wav)
            names.append(base + ".mp3")
        else:
            names.append(wav)
    out = os.path.join(work, "many.m4a")
    print(f"combined run of {count} sources ...", flush=True)
    r = run_cli([cli, "--cbr", "128", "-o", out] + names, tool_env(tmp), period)
    ok = r["code"] == 0
    print(f"vorlix-cli exit {r['code']}, {r['elapsed']:.1f} s in all", flush=True)
    if not ok:
        print("\n".join(text for _, text in r["lines"][-20:]))
    enc, tag = first_time(r["lines"], "Encoding:"), first_time(r["lines"], "Tagging:")
    if enc and tag:
        print(f"  decoding {enc:.1f} s ({enc / count * 1000:.0f} ms a source), encoding {tag - enc:.1f} s, "
              f"tagging {r['elapsed'] - tag:.1f} s")
    chapters = -1
    if os.path.exists(out):
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_chapters", "-of", "json", out],
                               check=True, capture_output=True)
        chapters = len(json.loads(probe.stdout).get("chapters", []))
    print(f"  chapters in the output: {chapters} of {count}")
    ok = ok and chapters == count
    left = leftover_temp_wavs(tmp)
    print(f"  temporary WAV files left: {len(left)}")
    ok = ok and not left
    print("  memory (VmRSS sampled every %.2f s):" % period)
    ok = memory_report(r["samples"], count * seconds, sources=count) and ok
    shutil.rmtree(src)
    return ok


def make_long_mp3(path, seconds):
    """Stereo 44.1 kHz MP3: sox's raw samples piped straight into lame (no WAV header,
    whose 32-bit sizes would cut the source short)."""
    sox = subprocess.Popen(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "raw", "-", "synth",
                            str(seconds), "sine", "300-3000", "gain", "-6"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    run(["lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "-m", "j", "-q", "9", "-b", "128",
         "--resample", "44.1", "-", path], stdin=sox.stdout)
    sox.stdout.close()
    if sox.wait() != 0:
        sys.exit("sox failed")


def long_source(cli, work, hours, period, kind="flac"):
    """kind flac: 44.1 kHz mono, so the decoded WAV stays below 4 GiB. kind mp3: 44.1 kHz
    stereo, whose decoded WAV passes 4 GiB beyond 6 h 45 min."""
    seconds = int(hours * 3600)
    flac = os.path.join(work, f"long-{hours:g}h.{kind}")
    tmp = os.path.join(work, f"long-{hours:g}h-{kind}-tmp")
    os.makedirs(tmp)
    print(f"making a {hours:g} h {kind.upper()} source ...", flush=True)
    t = time.monotonic()
    if kind == "mp3":
        make_long_mp3(flac, seconds)
    else:
        run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", flac, "synth", str(seconds),
             "sine", "300-3000", "tremolo", "3", "40", "gain", "-6"])
    print(f"  made in {time.monotonic() - t:.0f} s, {os.path.getsize(flac) / 2**20:.0f} MiB", flush=True)
    out = os.path.join(work, f"long-{hours:g}h-{kind}.m4a")
    r = run_cli([cli, "--cbr", "128", "-o", out, flac], tool_env(tmp), period)
    os.remove(flac)
    enc, tag = first_time(r["lines"], "Encoding:"), first_time(r["lines"], "Tagging:")
    result = {"hours": hours, "kind": kind, "ok": r["code"] == 0 and os.path.exists(out), "elapsed": r["elapsed"],
              "decode": enc, "encode": (tag - enc) if enc and tag else None,
              "tag": (r["elapsed"] - tag) if tag else None}
    if os.path.exists(out):
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out],
                               check=True, capture_output=True, text=True)
        result["duration"] = float(probe.stdout.strip() or 0)
        os.remove(out)
    print(f"  vorlix-cli exit {r['code']}, {r['elapsed']:.1f} s; output {result.get('duration', 0) / 3600:.3f} h")
    if r["code"] != 0:
        print("\n".join(text for _, text in r["lines"][-20:]))
    left = leftover_temp_wavs(tmp)
    print(f"  temporary WAV files left: {len(left)}")
    # The job knows the decoded WAV's length only if it reads past a capped header too.
    shown = [int(text.split()[1].rstrip("%")) for _, text in r["lines"] if text.startswith("encode ")]
    print(f"  encoder progress shown up to {max(shown, default=0)}%")
    result["ok"] = (result["ok"] and not left and abs(result.get("duration", 0) - seconds) < 1
                    and max(shown, default=0) >= 90)
    print("  memory (VmRSS sampled every %.2f s):" % period)
    result["flat"] = memory_report(r["samples"], seconds)
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seconds", type=float, default=2)
    ap.add_argument("--hours", default="1,10")
    ap.add_argument("--mp3-hours", default="3.5",
                    help="long stereo MP3 sources (3.5: a lame-capped WAV of 2 to 4 GiB; 7: past 4 GiB)")
    ap.add_argument("--work", default=None, help="folder for sources and outputs (default: a new one in TMPDIR)")
    ap.add_argument("--skip-many", action="store_true")
    ap.add_argument("--skip-long", action="store_true")
    args = ap.parse_args()
    cli = os.path.join(os.path.abspath(args.bin), "vorlix-cli")
    if not os.access(cli, os.X_OK):
        sys.exit(f"no vorlix-cli at {cli}; build first or pass --bin")
    for tool in ("sox", "flac", "lame", "ffprobe"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed")

    work = tempfile.mkdtemp(prefix="vorlix-scale-", dir=args.work)
    ok = True
    try:
        if not args.skip_many:
            ok = many_sources(cli, work, args.count, args.seconds, 0.02) and ok
        if not args.skip_long:
            results = [long_source(cli, work, float(h), 0.5) for h in args.hours.split(",") if h]
            results += [long_source(cli, work, float(h), 0.5, "mp3") for h in args.mp3_hours.split(",") if h]
            print("long sources, seconds per audio hour:")
            for r in results:
                per = lambda x: f"{x / r['hours']:7.1f}" if x is not None else "      -"
                print(f"  {r['hours']:5g} h {r['kind']:4s}: total {per(r['elapsed'])}  decode {per(r['decode'])}  "
                      f"encode {per(r['encode'])}  tag {per(r['tag'])}  "
                      f"{'ok' if r['ok'] else 'FAILED'}, memory {'within bounds' if r['flat'] else 'GROWS'}")
                ok = ok and r["ok"] and r["flat"]
            if len([r for r in results if r["kind"] == "flac"]) >= 2 and all(r["ok"] for r in results):
                same = [r for r in results if r["kind"] == "flac"]
                a, b = same[0], same[-1]
                ratio = (b["elapsed"] / b["hours"]) / (a["elapsed"] / a["hours"])
                print(f"  time per audio hour, {b['hours']:g} h against {a['hours']:g} h: {ratio:.2f} x"
                      f" ({'linear' if ratio < 1.25 else 'NOT linear'})")
                ok = ok and ratio < 1.25
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("scale: " + ("all well" if ok else "PROBLEMS FOUND"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
