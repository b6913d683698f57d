#!/usr/bin/env python3
"""Frames as a user gets them: the viewer, and PyMOL beside it, turned with
real X pointer drags under a virtual X server, frames counted as buffer
swaps to the window. A size may be a file's path (a real protein).

--rep cartoon or surface draws every atom as that representation alone in
both programs (`as cartoon, all` typed into the viewer's command field once
its molecule is on screen; `as cartoon` given to PyMOL at start), then
drags as below; "during" begins once the viewer has drawn it (for the
surface: once the picture stood still a second, its surface built and
baked). --rep cartoon-and-ligands chooses that style in the viewer, and
PyMOL's cartoon with balls and sticks for the organic groups.

    user_frames.py BUILD_DIR [--rounds N] [--sizes builtin,700,6000,FILE.pdb,...]
                   [--drag-seconds S] [--no-pymol] [--growth-only]
                   [--rep spheres|cartoon|surface|cartoon-and-ligands]

Each round starts every program afresh for every molecule, in turn (the
viewer, then PyMOL), so a load on the machine falls on both alike:
- "during": a drag begun as soon as the molecule is on screen, while the
  viewer bakes its ambient occlusion;
- "after": a drag once the picture has stood still for a while (the bake
  has ended; the viewer redraws at least once a second while it runs);
- "growth" (the viewer alone, no drag): when the picture first changes
  after the molecule's first frame, how often it changes while the bake
  runs, the longest wait between two changes, and when it stops changing.

A frame is the time between two swaps during the drag (its first half
second left out). The pointer moves along a circle about the canvas's
centre every 4 ms, as a mouse does, with XTest; swaps are logged by
swap_log.so (preloaded), which stands in for glXSwapBuffers. PyMOL shows
spheres in a viewport of the viewer's canvas size. Medians over all
frames of all rounds; ratios per round, then their median.

Needs Xvfb, libXtst and, for the comparison, PyMOL (apt-get install pymol).
"""
import argparse
import ctypes
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MOVE_EVERY = 0.004
CANVAS = (810, 706)  # the viewer's canvas in its 1132 x 770 start window
# What each program is told for a representation: typed into the viewer's
# command field, a command a line ("; " between; None: its start), and
# given to PyMOL at start.
REPS = {
    "spheres": (None, "as spheres"),
    "cartoon": ("as cartoon, all", "as cartoon"),
    "surface": ("as surface, all", "as surface"),
    "cartoon-and-ligands": ("set style, cartoon-and-ligands",
                            "as cartoon; show sticks, organic; show spheres, organic; set sphere_scale, 0.3"),
}


class pointer:
    """Real pointer events through XTest."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open display " + display)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0)
        self.x11.XFlush(self.d)

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.d, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.d)

    def drag(self, centre, radius, seconds):
        """A drag round a circle; returns its start and end (monotonic ns)."""
        cx, cy = centre
        self.move(cx + radius, cy)
        time.sleep(0.05)
        self.button(True)
        start = time.monotonic_ns()
        t = start
        step = 0
        while t - start < seconds * 1e9:
            step += 1
            angle = 2 * math.pi * step * MOVE_EVERY / 2.0  # one turn each 2 s
            self.move(cx + radius * math.cos(angle), cy + radius * math.sin(angle))
            time.sleep(MOVE_EVERY)
            t = time.monotonic_ns()
        self.button(False)
        return start, t


def read_swaps(path):
    swaps = []
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    swaps.append((int(parts[0]), parts[1], parts[2]))
    except FileNotFoundError:
        pass
    return swaps


def wait_for(condition, timeout, poll=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(poll)
    return False


def window_of(display, pid, timeout=60):
    """The visible top-level window of `pid`, with its geometry."""
    env = dict(os.environ, DISPLAY=display)
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                               capture_output=True, text=True).stdout.split()
        best = None
        for w in found:
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], env=env, capture_output=True,
                               text=True).stdout
            v = dict(re.findall(r"(\w+)=(\d+)", g))
            if "WIDTH" in v and int(v["WIDTH"]) > 300 and int(v["HEIGHT"]) > 300:
                area = int(v["WIDTH"]) * int(v["HEIGHT"])
                if not best or area > best[4]:
                    best = (w, int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"]), area)
        if best:
            return best[:5]
        time.sleep(0.1)
    raise RuntimeError("no window for pid %d" % pid)


def frame_times(swaps, start, end):
    """Swap intervals within a drag, its first half second left out."""
    times = [t for t, _, _ in swaps if start + 0.5e9 <= t <= end]
    return [(b - a) / 1e6 for a, b in zip(times, times[1:])]


class program:
    def __init__(self, args, env, log):
        self.log = log
        self.proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def swaps(self):
        return read_swaps(self.log)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def quiet_for(prog, seconds, timeout):
    """Waits until no swap came for `seconds`; false on timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        s = prog.swaps()
        last = s[-1][0] if s else 0
        if s and time.monotonic_ns() - last > seconds * 1e9:
            return True
        time.sleep(0.1)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="builtin,700,6000,25000,99999")
    parser.add_argument("--drag-seconds", type=float, default=4.0)
    parser.add_argument("--no-pymol", action="store_true")
    parser.add_argument("--growth-only", action="store_true")
    parser.add_argument("--no-growth", action="store_true")
    parser.add_argument("--kesp", help="the viewer to run, default BUILD/app/kesp")
    parser.add_argument("--against", metavar="KESP", action="append", default=[],
                        help="another build of the viewer (or a script that runs one), run in turn with the "
                             "first and compared with it; may be given more than once")
    parser.add_argument("--rep", choices=sorted(REPS), default="spheres")
    parser.add_argument("--quiet-seconds", type=float, default=2.5,
                        help="a picture standing still this long ends the bake")
    a = parser.parse_args()
    build = os.path.abspath(a.build)
    shim = os.path.join(build, "bench", "app", "libswap_log.so")
    kesp = os.path.abspath(a.kesp) if a.kesp else os.path.join(build, "app", "kesp")
    viewers = {"kesp": kesp}
    for other in a.against:
        viewers[os.path.basename(other)] = os.path.abspath(other)
    # A stop from outside still ends the programs and the X server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    pymol = shutil.which("pymol", path="/usr/bin:/usr/local/bin")
    use_pymol = pymol and not a.no_pymol and not a.growth_only

    work = tempfile.mkdtemp(prefix="user_frames.")
    files = {}
    sizes = a.sizes.split(",")
    piece = os.path.join(work, "protein_700.pdb")
    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "cli", "make_pdb.py"), "700", piece, "--spacing",
                    "9"], check=True, stdout=subprocess.DEVNULL)
    builtin = os.path.join(work, "builtin.pdb")
    with open(os.path.join(ROOT, "molecule", "default_molecule.hpp")) as f:
        lines = re.findall(r'^\s*"(.*)\\n"', f.read(), re.M)
    with open(builtin, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    for s in sizes:
        if os.path.isfile(s):
            files[s] = (os.path.abspath(s), os.path.abspath(s))
        elif s == "builtin":
            files[s] = (None, builtin)
        elif s == "700":
            files[s] = (piece, piece)
        else:
            out = os.path.join(work, "tiled_%s.cif" % s)
            subprocess.run([os.path.join(build, "bench", "molecule", "make_mmcif"), out, s, "--from=" + piece],
                           check=True, stdout=subprocess.DEVNULL)
            files[s] = (out, out)

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ":" + xvfb.stdout.readline().strip()
    base_env = dict(os.environ, DISPLAY=display, GALLIUM_DRIVER="llvmpipe", QT_QPA_PLATFORM="xcb",
                    XDG_RUNTIME_DIR=work)
    base_env.pop("KESP_SWAP_HASH", None)
    ptr = pointer(display)
    results = {}  # (size, program, phase) -> list of per-round frame lists
    growth = {}
    runs = [0]

    def launch(which, size, hashing=False):
        runs[0] += 1
        log = os.path.join(work, "swaps_%d.log" % runs[0])
        env = dict(base_env, LD_PRELOAD=shim, KESP_SWAP_LOG=log, HOME=os.path.join(work, "home_%d" % runs[0]))
        os.makedirs(env["HOME"])
        if hashing:
            env["KESP_SWAP_HASH"] = "1"
        viewer_file, pymol_file = files[size]
        if which != "pymol":
            args = [viewers[which]] + ([viewer_file] if viewer_file else [])
        else:
            # What Debian's pymol script sets up, without the shell between.
            env.update(PYMOL_PATH="/usr/lib/python3/dist-packages/pymol", PYMOL_DATA="/usr/share/pymol/data",
                       PYMOL_SCRIPTS="/usr/share/pymol/scripts", CHEMPY_DATA="/usr/share/pymol/data/chempy")
            args = ["/usr/bin/python3", "-m", "pymol.__init__", "-q", "-x", "-i", "-W", str(CANVAS[0]), "-H", str(CANVAS[1]), pymol_file, "-d",
                    "%s; viewport %d, %d" % ((REPS[a.rep][1],) + CANVAS)]
        return program(args, env, log)

    def canvas_centre(which, win):
        _, x, y, w, h = win
        if which != "pymol":  # the canvas is the window's left part, below the menu bar
            return x + 9 + CANVAS[0] / 2, y + h - 22 - CANVAS[1] / 2 - 9
        return x + w / 2, y + h - CANVAS[1] / 2

    def measure(which, size):
        prog = launch(which, size)
        try:
            win = window_of(display, prog.proc.pid)
            # The molecule's first frame: the viewer shows its window first.
            first = 2 if which != "pymol" else 1
            if not wait_for(lambda: len(prog.swaps()) >= first, 600):
                raise RuntimeError("%s showed nothing" % which)
            time.sleep(0.2)
            if which != "pymol" and REPS[a.rep][0]:
                # Typed as a user would, into the command field below the canvas.
                _, x, y, _, h = win
                env = dict(os.environ, DISPLAY=display)
                before = len(prog.swaps())
                subprocess.run(["xdotool", "mousemove", str(x + 400), str(y + h - 48), "click", "1"], env=env)
                for command in REPS[a.rep][0].split("; "):
                    subprocess.run(["xdotool", "type", "--delay", "5", command], env=env)
                    subprocess.run(["xdotool", "key", "Return"], env=env)
                if not wait_for(lambda: len(prog.swaps()) > before, 120):
                    raise RuntimeError("%s drew no %s" % (which, a.rep))
                if a.rep == "surface":
                    # Built on a worker thread: the atoms stand in meanwhile.
                    quiet_for(prog, 1.0, 600)
                time.sleep(0.2)
            centre = canvas_centre(which, win)
            radius = 0.25 * min(CANVAS)
            start, end = ptr.drag(centre, radius, a.drag_seconds)
            during = frame_times(prog.swaps(), start, end)
            quiet_for(prog, a.quiet_seconds, 3600)
            start, end = ptr.drag(centre, radius, a.drag_seconds)
            after = frame_times(prog.swaps(), start, end)
            return during, after
        finally:
            prog.stop()

    def measure_growth(size):
        prog = launch("kesp", size, hashing=True)
        try:
            window_of(display, prog.proc.pid)
            if not wait_for(lambda: len(prog.swaps()) >= 2, 600):
                raise RuntimeError("kesp showed nothing")
            quiet_for(prog, max(a.quiet_seconds, 4), 3600)
            swaps = prog.swaps()
        finally:
            prog.stop()
        empty = swaps[0][2]
        shown = [(t, h) for t, _, h in swaps if h != empty]
        if not shown:
            return None
        first_t, first_h = shown[0]
        changes = []
        last_h = first_h
        for t, h in shown[1:]:
            if h != last_h:
                changes.append(t)
                last_h = h
        if not changes:
            return {"first_change": None, "changes": 0, "longest_gap": None, "last_change": 0}
        gaps = [(b - a) / 1e9 for a, b in zip([first_t] + changes, changes)]
        return {"first_change": (changes[0] - first_t) / 1e9, "changes": len(changes),
                "longest_gap": max(gaps), "last_change": (changes[-1] - first_t) / 1e9}

    try:
        for r in range(a.rounds):
            for size in sizes:
                load = os.getloadavg()[0]
                if not a.growth_only:
                    for which in list(viewers) + (["pymol"] if use_pymol else []):
                        during, after = measure(which, size)
                        results.setdefault((size, which, "during"), []).append(during)
                        results.setdefault((size, which, "after"), []).append(after)
                        print("round %d %-7s %-5s during %6.1f ms (%3d frames)  after %6.1f ms (%3d frames)  "
                              "load %.1f" % (r + 1, size, which, med(during), len(during), med(after), len(after),
                                             load), flush=True)
                if not a.no_growth:
                    g = measure_growth(size)
                    growth.setdefault(size, []).append(g)
                    print("round %d %-7s growth %s  load %.1f" % (r + 1, size, g, load), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)

    if results:
        names = list(viewers) + (["pymol"] if use_pymol else [])
        print("\nmedian drag frame, ms (frames), and the ratio to the last program, median of the rounds' ratios")
        for size in sizes:
            row = []
            for phase in ("during", "after"):
                base = results.get((size, names[-1], phase), [])
                parts = []
                for name in names:
                    k = results.get((size, name, phase), [])
                    allk = [x for v in k for x in v]
                    text = "%s %.1f (%d)" % (name, med(allk), len(allk))
                    if name != names[-1]:
                        ratios = [med(x) / med(y) for x, y in zip(k, base) if x and y]
                        text += " %.2fx" % med(ratios)
                    parts.append(text)
                row.append(phase + ": " + ", ".join(parts))
            print("  %-8s %s" % (size, "   ".join(row)))
    if growth:
        print("\nthe picture while the bake runs, left alone (seconds after the molecule's first frame)")
        for size in sizes:
            for g in growth.get(size, []):
                print("  %-8s %s" % (size, g))


def med(v):
    return statistics.median(v) if v else float("nan")


if __name__ == "__main__":
    main()
