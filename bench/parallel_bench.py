#!/usr/bin/env python3
"""The encoder's segments on several threads: the quality at every join against the serial
encode, and the encoder's peak memory over long inputs (whole conversions beside FFmpeg are
timed by album_bench.py).

usage: bench/parallel_bench.py [--bin BUILD/bin] [--parts joins,memory] [--hours 1,10]
                               [--threads 1,15] [--cap SECONDS] [--segment SECONDS]
                               [--preroll FRAMES] [--quality Q]

joins   the album as one WAV, encoded at 192 kbit/s with -threads 1 and with the cores:
        for every join the SNR of the frames around it, of the second after it and of the
        second after that, each against the serial encode; and each segment's bit rate.
memory  peak resident memory of neroAacEnc.exe on 1 h and 10 h WAVs made in the temporary
        folder (deleted afterwards), with each --threads count; a run longer than --cap seconds
        is stopped there and its peak so far reported with the audio it had reached.
"""
import argparse
import array
import math
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_bench import load, make_album  # noqa: E402
from codec_bench import PeakMemory, run  # noqa: E402

RATE = 44100
FRAME = 1024


def decoded(path, raw):
    run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", path, "-ac", "2", "-f", "f32le", raw])
    return open(raw, "rb")


def window(f, start, count):
    f.seek(start * 8)
    a = array.array("f")
    a.frombytes(f.read(count * 8))
    return a


def snr(orig, coded, start, count):
    o, c = window(orig, start, count), window(coded, start, count)
    signal = sum(x * x for x in o)
    noise = sum((x - y) * (x - y) for x, y in zip(o, c))
    return 10 * math.log10(signal / max(noise, 1e-20))


def encode(bindir, options, wav, out):
    if os.path.exists(out):
        os.remove(out)
    start = time.monotonic()
    run([os.path.join(bindir, "neroAacEnc.exe")] + options + ["-if", wav, "-of", out])
    return time.monotonic() - start


def packets(path):
    text = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                           "packet=pts,size", "-of", "csv=p=0", path],
                          check=True, capture_output=True, text=True).stdout
    rows = [r.strip(",").split(",") for r in text.split() if r.strip(",")]
    return [(int(p), int(s)) for p, s in rows]


def joins(folder, bindir, album, kbps, segment, preroll, quality):
    total = int(subprocess.run(["soxi", "-s", album], check=True, capture_output=True,
                               text=True).stdout)
    serial, parallel = os.path.join(folder, "serial.m4a"), os.path.join(folder, "parallel.m4a")
    rate = ["-q", str(quality)] if quality is not None else ["-cbr", str(kbps * 1000)]
    print(f"== joins, load before {load()}", flush=True)
    t1 = encode(bindir, rate + ["-threads", "1"], album, serial)
    tn = encode(bindir, rate + ["-segment", str(segment)] +
                (["-preroll", str(preroll)] if preroll is not None else []), album, parallel)
    print(f"encoder alone on the {total / RATE / 60:.1f} min album: -threads 1 {t1:.1f} s, "
          f"all cores {tn:.1f} s ({t1 / tn:.2f}x), load after {load()}")
    orig = decoded(album, os.path.join(folder, "orig.f32"))
    a = decoded(serial, os.path.join(folder, "serial.f32"))
    b = decoded(parallel, os.path.join(folder, "parallel.f32"))
    seg = round(segment * RATE / FRAME) * FRAME
    print("join at s | frames around it (+-2 frames): threads/serial dB | second after | "
          "the second after that")
    worst = []
    for join in range(seg, total - 2 * RATE, seg):
        around = (snr(orig, b, join - 2048, 4096), snr(orig, a, join - 2048, 4096))
        after = (snr(orig, b, join, RATE), snr(orig, a, join, RATE))
        far = (snr(orig, b, join + RATE, RATE), snr(orig, a, join + RATE, RATE))
        worst.append((after[0] - after[1], around[0] - around[1]))
        print(f"{join / RATE:8.1f} | {around[0]:6.2f} / {around[1]:6.2f} | "
              f"{after[0]:6.2f} / {after[1]:6.2f} | {far[0]:6.2f} / {far[1]:6.2f}")
    print(f"second after a join, threads - serial: mean {sum(w[0] for w in worst) / len(worst):+.2f}"
          f" dB, worst {min(w[0] for w in worst):+.2f} dB; frames around it: mean "
          f"{sum(w[1] for w in worst) / len(worst):+.2f} dB, worst {min(w[1] for w in worst):+.2f} dB")
    for f in (orig, a, b):
        f.close()
        os.remove(f.name)
    bytes_by_segment = {}
    for pts, size in packets(parallel):
        k = max(pts, 0) // seg
        bytes_by_segment[k] = bytes_by_segment.get(k, 0) + size
    rates = []
    for k, size in sorted(bytes_by_segment.items()):
        length = min(seg, total - k * seg)
        rates.append(size * 8 * RATE / length / 1000)
    print("segment kbit/s (asked " + (f"quality {quality}" if quality is not None else str(kbps)) + "): " + " ".join(f"{r:.1f}" for r in rates))
    for name in (serial, parallel):
        print(f"  {os.path.basename(name)}: {os.path.getsize(name) * 8 * RATE / total / 1000:.1f} kbit/s")


def peak(argv, cap):
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    poller = PeakMemory(proc.pid)
    poller.start()
    os.set_blocking(proc.stdout.fileno(), False)
    tail = b""
    while proc.poll() is None and time.monotonic() - start < cap:
        time.sleep(0.5)
        tail = (tail + (proc.stdout.read() or b""))[-200:]
    stopped = proc.poll() is None
    if stopped:
        proc.kill()
    proc.wait()
    poller.stop.set()
    poller.join()
    shown = tail.decode(errors="replace").replace("\r", "\n").split("\n")
    reached = next((r for r in reversed(shown) if r.startswith("Processed ")), "")
    return time.monotonic() - start, max(poller.peaks.values(), default=0), stopped, reached


def memory(folder, bindir, album, hours, threads_list, cap, kbps):
    one = os.path.join(folder, "one-hour.wav")
    # The album repeated and cut to the hour.
    run(["sox"] + [album] * 2 + [one, "trim", "0", "3600"])
    for h in hours:
        wav = one
        if h != 1:
            wav = os.path.join(folder, f"{h}-hours.wav")
            run(["sox"] + [one] * h + [wav])
        for threads in threads_list:
            out = os.path.join(folder, "memory.m4a")
            if os.path.exists(out):
                os.remove(out)
            argv = [os.path.join(bindir, "neroAacEnc.exe"), "-cbr", str(kbps * 1000), "-threads",
                    str(threads), "-if", wav, "-of", out]
            before = load()
            seconds, kb, stopped, reached = peak(argv, cap)
            note = f" (stopped at the cap; {reached.strip()})" if stopped else ""
            print(f"{h:3d} h, {threads:2d} threads: peak {kb / 1024:7.1f} MB, {seconds:7.1f} s, "
                  f"load {before:.0f}/{load():.0f}{note}", flush=True)
            if os.path.exists(out):
                os.remove(out)
        if wav != one:
            os.remove(wav)
    os.remove(one)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    ap.add_argument("--parts", default="joins,memory")
    ap.add_argument("--hours", default="1,10")
    ap.add_argument("--threads", default="1,15")
    ap.add_argument("--cap", type=float, default=3600)
    ap.add_argument("--kbps", type=int, default=192)
    ap.add_argument("--segment", type=int, default=60)
    ap.add_argument("--quality", type=float, help="joins at this variable-rate quality (0 to 1) "
                    "in place of --kbps")
    ap.add_argument("--preroll", type=int, help="frames before each segment (the encoder's own "
                    "choice unless given)")
    args = ap.parse_args()
    bindir = os.path.abspath(args.bin)
    parts = args.parts.split(",")
    with tempfile.TemporaryDirectory(prefix="vorlix-parbench-") as folder:
        print(f"making the album ... load {load()}, {os.cpu_count()} cores", flush=True)
        kinds = make_album(folder, 10, 240, ["wav"])
        album = os.path.join(folder, "album.wav")
        run(["sox"] + kinds["wav"] + [album])
        if "joins" in parts:
            joins(folder, bindir, album, args.kbps, args.segment, args.preroll,
                  args.quality)
        if "memory" in parts:
            memory(folder, bindir, album, [int(h) for h in args.hours.split(",")],
                   [int(t) for t in args.threads.split(",")], args.cap, args.kbps)


if __name__ == "__main__":
    main()
