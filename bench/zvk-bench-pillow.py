#!/usr/bin/python3
"""The Pillow plug-in's time (bench/README.md has the figures).

    PYTHONPATH=build/linux/python /usr/bin/python3 bench/zvk-bench-pillow.py [--smoke] [DOCUMENT]

1. Image.open(BytesIO(document)).load() against the same picture as a PNG
   (saved by Pillow with its defaults) through Pillow: the median of 300 of
   each, the two taken in turn so that the machine's load falls on both.
2. 8 threads against one, each decoding the document from memory: the time
   of one thread for 800 decodes over the time of 8 threads for 100 each,
   the median of 5 such pairs, and how many processors the 8 threads kept
   busy (CPU time over wall time).

DOCUMENT defaults to examples/sample.zvk; --smoke runs each part a few
times only, to see that it works.
"""

import io
import os
import statistics
import sys
import threading
import time

from PIL import Image

import pillow_zvk  # noqa: F401


def load(data):
    Image.open(io.BytesIO(data)).load()


def time_pair(zvk, png, rounds):
    times = {"zvk": [], "png": []}
    for _ in range(rounds):
        for kind, data in (("zvk", zvk), ("png", png)):
            started = time.perf_counter()
            load(data)
            times[kind].append(time.perf_counter() - started)
    return statistics.median(times["zvk"]), statistics.median(times["png"])


def time_threads(data, threads, decodes):
    def work():
        for _ in range(decodes // threads):
            load(data)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    started, cpu = time.perf_counter(), time.process_time()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - started, time.process_time() - cpu


def main():
    smoke = "--smoke" in sys.argv[1:]
    names = [arg for arg in sys.argv[1:] if arg != "--smoke"]
    path = names[0] if names else os.path.join(os.path.dirname(__file__), "..", "examples", "sample.zvk")
    with open(path, "rb") as file:
        zvk = file.read()
    with Image.open(io.BytesIO(zvk)) as image:
        picture = io.BytesIO()
        image.save(picture, "PNG")
        png = picture.getvalue()
        size = image.size

    rounds, pairs, decodes = (3, 1, 16) if smoke else (300, 5, 800)
    zvk_time, png_time = time_pair(zvk, png, rounds)
    print(f"{os.path.basename(path)}: {size[0]} x {size[1]}, {len(zvk)} bytes; as PNG {len(png)} bytes")
    print(f"load, median of {rounds}: zvk {zvk_time * 1e6:.0f} us, png {png_time * 1e6:.0f} us, "
          f"ratio {zvk_time / png_time:.2f}")
    # The processors busy on average (CPU time over wall time) tell whether
    # the threads had the machine: on a shared one others take their turns.
    speedups, busy = [], []
    for _ in range(pairs):
        (one, _), (eight, cpu) = time_threads(zvk, 1, decodes), time_threads(zvk, 8, decodes)
        speedups.append(one / eight)
        busy.append(cpu / eight)
    print(f"8 threads against 1 ({os.cpu_count()} processors), {decodes} decodes, median of {pairs}: "
          f"{statistics.median(speedups):.2f} x as fast, {statistics.median(busy):.2f} processors busy")


if __name__ == "__main__":
    main()
