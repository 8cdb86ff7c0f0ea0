#!/usr/bin/env python3
"""Our filters beside the closest common operation of a well-known vision
library, on the same image in the same run, both single-threaded.

    python3 bench/peers.py [--build DIR] [--repeat N] [--cpu]

Needs the Debian packages python3-numpy and python3-opencv (use Debian's
python3 if another one comes first on the PATH), and a native build with its
benchmark (build/bin/duskara_bench). The image is the bundled sample photo
scaled to 6000 x 4000; our figure is a repeated filter through our host,
warm, on those pixels (duskara_bench with VELANTRA_BENCH_IMAGE). Only ratios
taken in one run compare: the machine is shared and noisy.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

try:
    import cv2
    import numpy as np
except ImportError as e:
    sys.exit("peers.py needs numpy and OpenCV for Python 3 (Debian: apt-get install python3-numpy "
             "python3-opencv, then run it with /usr/bin/python3): %s" % e)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH, HEIGHT = 6000, 4000


def photo():
    img = cv2.imread(os.path.join(ROOT, "samples", "coffee.png"), cv2.IMREAD_COLOR)
    big = cv2.resize(img, (WIDTH, HEIGHT), interpolation=cv2.INTER_CUBIC)
    return np.ascontiguousarray(cv2.cvtColor(big, cv2.COLOR_BGR2RGB))


def write_pam(path, rgb):
    h, w, _ = rgb.shape
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" % (w, h))
        f.write(rgb.tobytes())


# The clock the figures are taken by: the wall clock, or with --cpu the
# processor time of our process (the benchmark's) and of this one, which
# on a busy machine leaves out the other programs' turns.
CLOCK = time.perf_counter


def rate(fn, repeat):
    """Megapixels per second of fn, warm: the best of repeat timed runs."""
    fn()
    best = float("inf")
    for _ in range(repeat):
        t = CLOCK()
        fn()
        best = min(best, CLOCK() - t)
    return WIDTH * HEIGHT / best / 1e6


def mpx(figure):
    """Our figure in megapixels per second, by the clock chosen."""
    if CLOCK is time.perf_counter:
        return figure["MP/s"]
    seconds = figure["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[figure["time_unit"]]
    return WIDTH * HEIGHT / seconds / 1e6


def band(rotation_deg, start, end):
    """The graduated band's weight per pixel, 1 on the full side, 0 beyond."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    a = np.deg2rad(rotation_deg)
    diag = float(int(np.hypot(WIDTH, HEIGHT)))
    d = (x - WIDTH / 2) * np.sin(a) + (y - HEIGHT / 2) * np.cos(a) + diag / 2
    s, e = diag * start / 100, diag * end / 100
    return np.clip((e - d) / max(e - s, 1), 0, 1)


# ---- Peers, one per filter ----------------------------------------------------
# Each returns a function that does the peer's work on img once; what any
# run would share (maps, tables) is made beforehand.

def graduated_tint(img):
    """Duskara: a tint along a band, held back in the highlights: brightness,
    a highlight table (LUT), the absorption map scaled by it, and the image
    multiplied by what is let through."""
    w = band(45, 25, 67)
    colour = np.array([255, 170, 0], np.float32)
    absorb = (w[..., None] * 0.8 * (255 - colour)).astype(np.uint8)  # at full effect, 0..255
    share = np.clip(np.sqrt(1 - np.arange(256) / 255.0) * 255 + 8, 0, 255).astype(np.uint8)

    def run():
        gray = cv2.cvtColor(img, cv2.COLOR_RGB2GRAY)
        e = cv2.LUT(gray, share)
        a = cv2.multiply(absorb, cv2.merge([e, e, e]), scale=1 / 255.0)
        return cv2.subtract(img, cv2.multiply(img, a, scale=1 / 255.0))
    return run


def remap(img, interpolation):
    """Rectora, Squeeze: remap through a precomputed map."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float32)
    cx, cy = WIDTH / 2, HEIGHT / 2
    r2 = ((x - cx) ** 2 + (y - cy) ** 2) / (cx * cx + cy * cy)
    k = 1 + 0.08 * r2
    mx, my = (cx + (x - cx) * k).astype(np.float32), (cy + (y - cy) * k).astype(np.float32)
    return lambda: cv2.remap(img, mx, my, interpolation, borderMode=cv2.BORDER_REPLICATE)


def perspective(img):
    """Perspective: a perspective warp."""
    src = np.float32([[0, 0], [WIDTH, 0], [WIDTH, HEIGHT], [0, HEIGHT]])
    dst = np.float32([[200, 100], [WIDTH - 150, 0], [WIDTH, HEIGHT], [0, HEIGHT - 80]])
    m = cv2.getPerspectiveTransform(src, dst)
    return lambda: cv2.warpPerspective(img, m, (WIDTH, HEIGHT), flags=cv2.INTER_LINEAR,
                                       borderMode=cv2.BORDER_REPLICATE)


def black_and_white(img):
    """Monotique: a weighted channel sum and a tone table."""
    weights = np.float32([[0.35, 0.5, 0.15]])
    tone = np.clip((np.arange(256) / 255.0) ** 1.2 * 255, 0, 255).astype(np.uint8)
    return lambda: cv2.LUT(cv2.transform(img, weights), tone)


def hue_shift(img):
    """Tintara, Balvesta, Spectrane: an HSV round trip with a table on hue."""
    hue = ((np.arange(256) + 10) % 180).astype(np.uint8)
    table = np.dstack([hue, np.arange(256, dtype=np.uint8), np.arange(256, dtype=np.uint8)]).reshape(1, 256, 3)

    def run():
        hsv = cv2.cvtColor(img, cv2.COLOR_RGB2HSV)
        return cv2.cvtColor(cv2.LUT(hsv, table), cv2.COLOR_HSV2RGB)
    return run


def box_pair(radius):
    """Halvenor, Bokara, Nebulin, the tent blur: two box passes reaching
    radius, as our tent (radii radius - radius // 2 and radius // 2)."""
    a, b = radius - radius // 2, radius // 2

    def make(img):
        def run():
            out = cv2.blur(img, (2 * a + 1, 2 * a + 1), borderType=cv2.BORDER_REPLICATE)
            return cv2.blur(out, (2 * b + 1, 2 * b + 1), borderType=cv2.BORDER_REPLICATE) if b else out
        return run
    return make


# (filter, benchmark that times ours, peer, peer's name)
FILTERS = [
    ("Duskara", "ThroughTheHost/8", graduated_tint, "LUT graduated tint"),
    ("Rectora (spline)", "ThroughTheHost/Rectora/8/2", lambda im: remap(im, cv2.INTER_CUBIC), "remap, cubic"),
    ("Rectora (linear)", "ThroughTheHost/Rectora/8/1", lambda im: remap(im, cv2.INTER_LINEAR), "remap, linear"),
    ("Rectora (nearest)", "ThroughTheHost/Rectora/8/0", lambda im: remap(im, cv2.INTER_NEAREST), "remap, nearest"),
    ("Squeeze (spline)", "ThroughTheHost/Squeeze/8/2", lambda im: remap(im, cv2.INTER_CUBIC), "remap, cubic"),
    ("Squeeze (linear)", "ThroughTheHost/Squeeze/8/1", lambda im: remap(im, cv2.INTER_LINEAR), "remap, linear"),
    ("Squeeze (nearest)", "ThroughTheHost/Squeeze/8/0", lambda im: remap(im, cv2.INTER_NEAREST), "remap, nearest"),
    ("Perspective", "ThroughTheHost/Perspective/8/1", perspective, "perspective warp"),
    ("Monotique", "Monotique/ThroughTheHost/8", black_and_white, "channel sum + LUT"),
    ("Tintara", "Tintara/ThroughTheHost/8", hue_shift, "HSV round trip + LUT"),
    ("Balvesta", "Balvesta/ThroughTheHost/8", hue_shift, "HSV round trip + LUT"),
    ("Spectrane", "Spectrane/ThroughTheHost/8", hue_shift, "HSV round trip + LUT"),
    ("Tent blur r 1", "Tent/8/1", box_pair(1), "2 box passes, r 1"),
    ("Tent blur r 64", "Tent/8/64", box_pair(64), "2 box passes, r 64"),
    ("Tent blur r 255", "Tent/8/255", box_pair(255), "2 box passes, r 255"),
    ("Halvenor r 3", "Halvenor/8/3", box_pair(3), "2 box passes, r 3"),
    ("Halvenor r 64", "Halvenor/8/64", box_pair(64), "2 box passes, r 64"),
    ("Halvenor r 255", "Halvenor/8/255", box_pair(255), "2 box passes, r 255"),
    ("Bokara r 64", "Bokara/8/64", box_pair(64), "2 box passes, r 64"),
    ("Bokara r 255", "Bokara/8/255", box_pair(255), "2 box passes, r 255"),
    ("Bokara alpha r 64", "BokaraAlpha/8/64", box_pair(64), "2 box passes, r 64"),
    ("Bokara ramp r 64", "BokaraRamp/8/64", box_pair(64), "2 box passes, r 64"),
    ("Nebulin r 63", "Nebulin/8/64", box_pair(63), "2 box passes, r 63"),
    ("Nebulin r 250", "Nebulin/8/255", box_pair(250), "2 box passes, r 250"),
]


def ours(build, image_path, filters, bench="duskara_bench"):
    """Our figures from the benchmark, keyed by its names."""
    exe = os.path.join(build, "bin", bench)
    if not os.path.exists(exe):
        sys.exit("no %s: build the native tree first (cmake -S . -B build && cmake --build build)" % exe)
    env = dict(os.environ, VELANTRA_BENCH_IMAGE=image_path)
    figures = {}
    # Duskara's benchmark under its own names; the others' under their
    # filter's name ("Balvesta/ThroughTheHost/8"), when they are built.
    runs = [(exe, "", filters)]
    for other in ("Balvesta", "Spectrane", "Monotique", "Tintara"):
        path = os.path.join(build, "bin", other.lower() + "_bench")
        if os.path.exists(path):
            runs.append((path, other + "/", "ThroughTheHost"))
    for path, prefix, wanted in runs:
        out = subprocess.run([path, "--benchmark_filter=" + wanted, "--benchmark_format=json"], env=env,
                             check=True, capture_output=True, text=True).stdout
        for b in json.loads(out)["benchmarks"]:
            name = b["name"].split("/min_time")[0].split("/iterations")[0].replace("/real_time", "")
            name = name.replace("/manual_time", "").replace("/iterations:3", "").replace("/iterations:5", "")
            figures[prefix + name] = b
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpu", action="store_true", help="time by processor time, not the wall clock")
    args = parser.parse_args()
    if args.cpu:
        global CLOCK
        CLOCK = time.process_time
    cv2.setNumThreads(1)

    img = photo()
    with tempfile.TemporaryDirectory(prefix="velantra-peers-") as tmp:
        path = os.path.join(tmp, "photo.pam")
        write_pam(path, img)
        figures = ours(args.build, path, "ThroughTheHost|OneShot|Batch")
        if os.path.exists(os.path.join(args.build, "bin", "blur_bench")):
            figures.update(ours(args.build, path, "Halvenor|Bokara|Nebulin|Tent/", "blur_bench"))
        # Rectora, Squeeze and Perspective: their own benchmark, 8 bits.
        figures.update(ours(args.build, path, "/8/", bench="geometric_bench"))

    print("%d x %d RGB, 8 bits, single-threaded; Mpx/s%s, higher is faster" %
          (WIDTH, HEIGHT, " of processor time" if args.cpu else ""))
    print("%-18s %10s  %-22s %10s %7s" % ("filter", "ours", "peer", "peer", "ratio"))
    for name, bench, peer, what in FILTERS:
        theirs = rate(peer(img), args.repeat)
        if bench and bench in figures:
            mine = mpx(figures[bench])
            print("%-18s %10.1f  %-22s %10.1f %7.2f" % (name, mine, what, theirs, mine / theirs))
        else:
            print("%-18s %10s  %-22s %10.1f %7s" % (name, "-", what, theirs, "-"))
    if "ThroughTheHost/8" in figures and "ThroughTheHost/16" in figures:
        m8, m16 = mpx(figures["ThroughTheHost/8"]), mpx(figures["ThroughTheHost/16"])
        print("Duskara 16 bits: %.1f Mpx/s, %.2f times its 8-bit figure" % (m16, m16 / m8))
    for other in ("Balvesta", "Spectrane", "Monotique", "Tintara"):
        if other + "/ThroughTheHost/16" in figures:
            print("%s 16 bits: %.1f Mpx/s" % (other, mpx(figures[other + "/ThroughTheHost/16"])))
    for name in ("Tent/8", "Tent/16", "TentPlain/8", "Halvenor/8", "Halvenor/16", "Bokara/8", "BokaraAlpha/8",
                 "BokaraRamp/8", "Nebulin/8"):
        lo, hi = ("1", "255") if name.startswith("Tent") else ("3", "255")
        if name + "/" + lo in figures and name + "/" + hi in figures:
            a, b = mpx(figures[name + "/" + lo]), mpx(figures[name + "/" + hi])
            print("%s: %.1f Mpx/s at radius %s, %.1f at %s: radius %s costs %.2f times radius %s"
                  % (name, a, lo, b, hi, hi, a / b, lo))
    if "Batch/jobs:1" in figures and "Batch/jobs:2" in figures:
        one, two = figures["Batch/jobs:1"]["real_time"], figures["Batch/jobs:2"]["real_time"]
        print("a batch of 20 photos of 3000 x 2000: %.0f ms one at a time, %.0f ms two at a time (%.2f times "
              "faster)" % (one, two, one / two))
    if "OneShot/PAM" in figures:
        o = figures["OneShot/PAM"]
        print("velantra apply duskara, one PAM file in a fresh process: %.0f ms, peak %.0f MB (%.2f times the "
              "image's samples)" % (o["real_time"], o["peak_MB"], o["peak_x_samples"]))


if __name__ == "__main__":
    main()
