#!/usr/bin/env python3
"""lumra-convert as a whole process next to a peer library's decode and the same BMP write.

Each input is converted to BMP by `lumra-convert` and by `lumra_peer_convert` with each peer
library that reads it, taking turns run by run (the order changes every round), and the
medians of wall-clock time, CPU time (user + system) and peak resident memory are compared.
Before timing, every program's BMP must equal ours byte for byte (16-bit samples within 1: the
peers keep the high byte or round where we divide by 257), so each does the whole job.

    bench/whole_process.py --build build [--runs 11] [--only rgb8_lzw,ppm_raw] [--keep DIR]
        [--lumra-convert PATH] [--convert-option --no-sync]

The inputs are the 4000 x 3000 synthetic photo of the in-process benchmarks, written by their
`--write-images` option. Ratios below 1 mean lumra-convert takes less.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

# (input, the bench program whose --write-images makes it, the peers that read it); inputs with
# 16-bit samples are named in SIXTEEN_BIT.
SIXTEEN_BIT = {"rgb16.png"}
INPUTS = [
    ("rgb8_none.tif", "lumra_tiff_bench", ["libtiff"]),
    ("rgb8_lzw.tif", "lumra_tiff_bench", ["libtiff"]),
    ("rgb8_lzw_predictor.tif", "lumra_tiff_bench", ["libtiff"]),
    ("rgb8_packbits.tif", "lumra_tiff_bench", ["libtiff"]),
    ("rgb8_jpeg_ycbcr.tif", "lumra_tiff_bench", ["libtiff"]),
    ("rgb8_deflate.tif", "lumra_tiff_bench", ["libtiff"]),
    ("ppm_raw.ppm", "lumra_ppm_bench", ["stb", "freeimage"]),
    ("pgm_raw.pgm", "lumra_ppm_bench", ["stb", "freeimage"]),
    ("24bit_raw.tga", "lumra_bench", ["stb", "freeimage"]),
    ("24bit_rle.pcx", "lumra_pcx_bench", ["freeimage"]),
    ("rgb8.png", "lumra_png_bench", ["libpng", "stb"]),
    ("rgb16.png", "lumra_png_bench", ["libpng", "stb"]),
]

MIB = 1024.0 * 1024.0


@dataclass
class Runs:
    wall: list = field(default_factory=list)
    cpu: list = field(default_factory=list)
    peak_kib: list = field(default_factory=list)

    def median(self, name):
        return statistics.median(getattr(self, name))


def run_once(argv, output, scratch):
    """Runs argv to completion; returns wall seconds, CPU seconds and peak RSS in KiB.

    GNU time runs the program and reports its peak: a child of this script would inherit the
    script's own peak, which exec does not reset. The CPU time is that of time and its child.
    """
    if os.path.exists(output):
        os.unlink(output)  # every run creates its file afresh, ours and the peer's alike
    report = os.path.join(scratch, "time.out")
    timed = ["/usr/bin/time", "-f", "%M", "-o", report, *argv]
    start = time.perf_counter()
    pid = os.posix_spawn(timed[0], timed, os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"whole_process: {' '.join(argv)} failed")
    with open(report) as f:
        peak_kib = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak_kib


def write_images(build, folder):
    for program in sorted({bench for _, bench, _ in INPUTS}):
        path = os.path.join(build, "bench", program)
        if not os.path.exists(path):
            print(f"whole_process: {program} not built; its files are left out", file=sys.stderr)
            continue
        subprocess.run([path, "--write-images", os.path.join(folder, program)], check=True,
                       stdout=subprocess.DEVNULL)


def largest_difference(a, b):
    """The largest difference of two files' bytes (256 when their sizes differ)."""
    with open(a, "rb") as first, open(b, "rb") as second:
        x, y = first.read(), second.read()
    if len(x) != len(y):
        return 256
    largest, step = 0, 1 << 16
    for at in range(0, len(x), step):
        if x[at:at + step] != y[at:at + step]:
            largest = max(largest, max(abs(p - q) for p, q in zip(x[at:at + step], y[at:at + step])))
    return largest


def load_average():
    return os.getloadavg()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the build folder (default build)")
    parser.add_argument("--runs", type=int, default=11, help="runs of each program per input (default 11)")
    parser.add_argument("--only", default="", help="comma-separated input names (without extension) to measure")
    parser.add_argument("--keep", default="", help="folder for the generated inputs, kept between calls")
    parser.add_argument("--lumra-convert", default="", help="another lumra-convert to measure (before and after)")
    parser.add_argument("--convert-option", action="append", default=[],
                        help="an option for lumra-convert (may be repeated)")
    args = parser.parse_args()

    convert = os.path.abspath(args.lumra_convert or os.path.join(args.build, "tools", "lumra-convert"))
    peer = os.path.abspath(os.path.join(args.build, "bench", "lumra_peer_convert"))
    for program in (convert, peer):
        if not os.path.exists(program):
            sys.exit(f"whole_process: {program} is missing; build lumra-convert and lumra_peer_convert")

    scratch = tempfile.mkdtemp(prefix="lumra-whole-")
    images = args.keep or os.path.join(scratch, "images")
    try:
        if not os.path.isdir(images) or not os.listdir(images):
            write_images(args.build, images)
        wanted = set(filter(None, args.only.split(",")))
        loads = [load_average()]
        print(f"{args.runs} runs each, taking turns; lumra-convert {' '.join(args.convert_option)}".rstrip())
        print("| file | peer | ours ÷ peer (wall) | ours ÷ peer (CPU) | peak MiB ours / peer | ours above baseline ÷ bitmap |")
        print("|---|---|---|---|---|---|")
        baseline_kib = measure_baseline(convert, args.convert_option, scratch)
        for name, bench, peers in INPUTS:
            source = os.path.join(images, bench, name)
            if (wanted and os.path.splitext(name)[0] not in wanted) or not os.path.exists(source):
                continue
            measure_input(name, source, peers, convert, peer, args, scratch, baseline_kib)
            loads.append(load_average())
        print(f"\nload average (1 min) during the run: {min(loads):.1f} to {max(loads):.1f} on {os.cpu_count()} cores")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def measure_baseline(convert, options, scratch):
    """Peak RSS of lumra-convert converting a 1 x 1 picture: the program itself."""
    tiny = os.path.join(scratch, "tiny.ppm")
    with open(tiny, "wb") as f:
        f.write(b"P6\n1 1\n255\n\x10\x20\x30")
    out = os.path.join(scratch, "tiny.bmp")
    return min(run_once([convert, *options, tiny, out], out, scratch)[2] for _ in range(3))


def measure_input(name, source, peers, convert, peer, args, scratch, baseline_kib):
    ours_out = os.path.join(scratch, "ours.bmp")
    commands = {"ours": ([convert, *args.convert_option, source, ours_out], ours_out)}
    run_once(*commands["ours"], scratch)
    bitmap_bytes = os.path.getsize(ours_out)
    for library in peers:
        out = os.path.join(scratch, f"{library}.bmp")
        argv = [peer, library, source, out]
        if subprocess.run(argv, stderr=subprocess.DEVNULL).returncode != 0:
            continue  # this peer is not built in or does not read this file
        allowed = 1 if name in SIXTEEN_BIT else 0
        if largest_difference(ours_out, out) > allowed:
            sys.exit(f"whole_process: {library}'s BMP of {name} differs from ours")
        commands[library] = (argv, out)

    runs = {key: Runs() for key in commands}
    keys = list(commands)
    for _ in range(args.runs):
        random.shuffle(keys)
        for key in keys:
            wall, cpu, peak = run_once(*commands[key], scratch)
            runs[key].wall.append(wall)
            runs[key].cpu.append(cpu)
            runs[key].peak_kib.append(peak)

    ours = runs["ours"]
    above = (ours.median("peak_kib") - baseline_kib) * 1024.0 / bitmap_bytes
    for library in keys:
        if library == "ours":
            continue
        theirs = runs[library]
        print(f"| {name} | {library} | {ours.median('wall') / theirs.median('wall'):.2f} "
              f"| {ours.median('cpu') / theirs.median('cpu'):.2f} "
              f"| {ours.median('peak_kib') / 1024:.0f} / {theirs.median('peak_kib') / 1024:.0f} "
              f"| {above:.2f} |", flush=True)


if __name__ == "__main__":
    main()
