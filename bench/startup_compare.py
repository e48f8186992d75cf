#!/usr/bin/env python3
"""Start-up of zuv beside the plain tools: the explorer on a generated folder of 100,000
entries against `ls` and `ls -la`, and a bare start and quit against Neovim.

- first entry: zuv on a 200x50 pseudo-terminal, from the start until the explorer's
  first entry has been written (the folder's own row comes before any entry is
  listed), against `ls` listing the folder (names only);
- full listing: zuv with `--exec` filtering the explorer for the folder's last entry
  and quitting once that row shows, against `ls -la` (a stat per entry);
- start and quit with no file: `zuv --exec quit` against `nvim --headless +q`, wall
  time and peak memory.

HOME and the XDG folders point into a fresh temporary folder. Runs are interleaved in
pairs and reported as medians with the ratio zuv / plain tool.

    bench/startup_compare.py [--zuv build/release/zuv] [--runs 5] [--entries 100000] [--only entry]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from term_view import seconds_until_written, wall_seconds

FIRST = "f0000000.txt"
LAST = "zz_last_entry.txt"


def make_folder(path, entries):
    """entries - 1 empty files and the file that sorts last of all."""
    os.makedirs(path)
    for i in range(entries - 1):
        open(os.path.join(path, f"f{i:07d}.txt"), "w").close()
    open(os.path.join(path, LAST), "w").close()


def timed(cmd, env, cwd):
    """(wall seconds, peak RSS in MiB) of one whole process started in cwd, its output
    thrown away; the time is measured here (finer than time's 10 ms)."""
    t0 = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    elapsed = time.perf_counter() - t0
    return elapsed, int(out.stderr.strip().splitlines()[-1]) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zuv", default="build/release/zuv")
    ap.add_argument("--nvim", default=shutil.which("nvim") or "nvim")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--entries", type=int, default=100000)
    ap.add_argument("--only", default="", help="run the rows whose name holds this text")
    args = ap.parse_args()
    zuv = os.path.abspath(args.zuv)
    work = tempfile.mkdtemp(prefix="zuv-startup-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = dict(os.environ, TERM="xterm-256color", HOME=home, ZUV_CONFIG_DIR=os.path.join(home, "zuv"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    folder = os.path.join(work, "bigfolder")
    make_folder(folder, args.entries)
    # A bare start opens the folder it starts in: an empty one.
    empty = os.path.join(work, "empty")
    os.makedirs(empty)
    os.chdir(work)

    # The explorer's filter narrows the tree to rows holding the text in any case, also
    # rows that arrive later; the field shows the typed upper-case text, so only the
    # row itself matches the wait.
    listing = f'wait-for bigfolder; exec Explorer: Search in Folders; type "ZZ_LAST"; wait-for {LAST} timeout=60000; quit'
    rows = {
        "explorer first entry, 100,000 entries (s) vs ls": (
            lambda: seconds_until_written([zuv, folder], env, FIRST.encode()),
            lambda: wall_seconds(["ls", folder], env)),
        "explorer full listing, 100,000 entries (s) vs ls -la": (
            lambda: wall_seconds([zuv, "--exec", listing, folder], env),
            lambda: wall_seconds(["ls", "-la", folder], env)),
        "start and quit, no file (s) vs nvim --headless +q": (
            lambda: timed([zuv, "--exec", "quit"], env, empty),
            lambda: timed([args.nvim, "--headless", "+q"], env, empty)),
    }
    results = {}
    for _ in range(args.runs):
        for name, (z, n) in rows.items():
            if args.only not in name:
                continue
            zr, nr = z(), n()
            if isinstance(zr, tuple):
                results.setdefault(name, ([], []))
                results[name][0].append(zr[0])
                results[name][1].append(nr[0])
                peak = results.setdefault("start and quit, peak RSS (MiB) vs Neovim", ([], []))
                peak[0].append(zr[1])
                peak[1].append(nr[1])
            else:
                results.setdefault(name, ([], []))
                results[name][0].append(zr)
                results[name][1].append(nr)
    print(f"load average {os.getloadavg()[0]:.1f}, {args.runs} interleaved pairs, medians")
    print(f"{'row':56} {'plain':>9} {'zuv':>9} {'zuv/plain':>10}  ranges: plain, zuv")
    for name, (z, n) in results.items():
        zm, nm = statistics.median(z), statistics.median(n)
        print(f"{name:56} {nm:9.3f} {zm:9.3f} {zm / nm if nm else float('inf'):9.2f}x"
              f"  {min(n):.3f}-{max(n):.3f}, {min(z):.3f}-{max(z):.3f}")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
