#!/usr/bin/env python3
"""Times our decoder tools beside the decoders they stand in for, on generated files: lame.exe
beside Debian's lame and ffmpeg on 320 kbit/s MP3s, mac.exe beside ffmpeg on APE files that
jmac made. Each run decodes every file one after another; runs go in turn (A B, B A, ...),
and each is reported with its CPU time (user + system, from the kernel), wall time and the
load average when it began.

usage: bench/decoder_bench.py [--bin BUILD/bin] [--files 10] [--seconds 240] [--pairs 3]
                              [--only mp3|ape]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from codec_bench import run  # noqa: E402


def make_wav(path, seconds, i):
    # Different on every file: a sweep over pink noise.
    run(["sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wavpcm", path, "synth",
         str(seconds), "sine", f"{200 + 50 * i}-{3000 + 300 * i}", "pinknoise", "gain", "-8"])


def make_sources(folder, kind, count, seconds):
    names = []
    for i in range(count):
        wav = os.path.join(folder, f"src{i}.wav")
        name = os.path.join(folder, f"track{i + 1:02d}.{kind}")
        make_wav(wav, seconds, i)
        run(["lame", "--quiet", "-b", "320", wav, name] if kind == "mp3" else ["jmac", "c2", wav, name])
        os.remove(wav)
        names.append(name)
    return names


def decode_all(argv_of, files, out):
    """Wall and CPU seconds of decoding every file, one process after another."""
    cpu = 0.0
    start = time.monotonic()
    for f in files:
        if os.path.exists(out):
            os.remove(out)
        p = subprocess.Popen(argv_of(f, out), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        if status != 0:
            sys.exit(f"{argv_of(f, out)} failed ({status})")
        cpu += usage.ru_utime + usage.ru_stime
    wall = time.monotonic() - start
    os.remove(out)
    return wall, cpu


def compare(title, a, b, files, out, pairs):
    print(f"== {title}: {len(files)} files")
    runs = {a[0]: [], b[0]: []}
    for i in range(pairs):
        for name, argv_of in (a, b) if i % 2 == 0 else (b, a):
            load = os.getloadavg()[0]
            wall, cpu = decode_all(argv_of, files, out)
            runs[name].append(cpu)
            print(f"  {name:8s} cpu {cpu:6.2f} s  wall {wall:6.2f} s  load {load:5.1f}", flush=True)
    ratios = [x / y for x, y in zip(runs[a[0]], runs[b[0]])]
    print(f"  cpu {a[0]}/{b[0]}: median {statistics.median_high(ratios):.3f}, pairs "
          + " ".join(f"{r:.3f}" for r in ratios))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--files", type=int, default=10)
    ap.add_argument("--seconds", type=int, default=240)
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--only", choices=["mp3", "ape"])
    args = ap.parse_args()
    ffmpeg = ("ffmpeg", lambda f, o: ["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", f, "-f", "wav", o])
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.wav")
        if args.only in (None, "mp3"):
            files = make_sources(folder, "mp3", args.files, args.seconds)
            ours = ("lame.exe", lambda f, o: [os.path.join(args.bin, "lame.exe"), "--decode", f, o])
            compare("MP3", ours, ("lame", lambda f, o: ["lame", "--decode", f, o]), files, out, args.pairs)
            compare("MP3", ours, ffmpeg, files, out, args.pairs)
            for f in files:
                os.remove(f)
        if args.only in (None, "ape"):
            files = make_sources(folder, "ape", args.files, args.seconds)
            ours = ("mac.exe", lambda f, o: [os.path.join(args.bin, "mac.exe"), f, o, "-d"])
            compare("APE", ours, ffmpeg, files, out, args.pairs)


if __name__ == "__main__":
    main()
