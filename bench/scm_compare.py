#!/usr/bin/env python3
"""Whole-process speed of zuv's source-control views beside the git commands that read
the same: the current-changes tab of a working tree with 200 and with 2,000 edited files
against "git diff HEAD", and the Changes panel listing 20,000 changed files against
"git status". Each zuv run starts the editor on the repository, runs the view's command
through --exec, waits for the view's text and quits. One row more gives the CPU an open
current-changes tab costs while nothing changes (10 s), beside the same 10 s without it.
Runs are interleaved in pairs and reported as medians with the ratio zuv / git.

The script runner pauses 50 ms after every action and polls wait-for every 25 ms, so a
whole zuv process carries about 0.1 s that no user waits for. The time-to-view rows (the
ones the ratios are about) take the moment the text became visible instead: the script
writes a screenshot right after the wait-for's pause, so that moment is the screenshot's
time less the pause, counted from the process's start. It still holds up to one poll
interval of waiting (on average 12 ms) that the view itself did not need.

    bench/scm_compare.py [--zuv build/release/zuv] [--runs 5] [--only panel] [--work DIR]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

# The script runner's pause after each action (src/app/exec/script.cpp).
AFTER_ACTION = 0.050


def git(repo, *args):
    subprocess.run(["git", "-C", repo] + list(args), check=True, stdout=subprocess.DEVNULL)


def edited_tree(path, files, lines, per_dir):
    """A repository of files committed, then each edited in three lines (a small file in
    one line)."""
    os.makedirs(path, exist_ok=True)
    git(path, "init", "-q", "-b", "main")

    def write(edited):
        for f in range(files):
            d = os.path.join(path, f"d{f // per_dir}")
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, f"f{f}.txt"), "w") as out:
                for i in range(lines):
                    changed = edited and (i in (lines // 10, lines // 2, lines - lines // 10 - 1) or lines == 1)
                    out.write(f"{'edited' if changed else 'plain'} line {i} of file {f}\n")

    write(False)
    git(path, "add", "-A")
    git(path, "-c", "user.name=bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m", "files")
    write(True)
    # The index learns the files' times once, as it would have long before a user looks.
    git(path, "update-index", "-q", "--refresh")


def timed(cmd, env, cwd, shot=None):
    """(CPU seconds, wall seconds, seconds to the screenshot's wait-for) of one whole
    process; the last is None without a screenshot. The wall time is measured here:
    time's is in steps of 10 ms, a fifth of "git diff HEAD" at 200 files."""
    if shot and os.path.exists(shot):
        os.remove(shot)
    start = time.time()
    t0 = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%U %S"] + cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    wall = time.perf_counter() - t0
    user, system = out.stderr.strip().splitlines()[-1].split()
    if out.returncode != 0:
        raise RuntimeError(f"{cmd} failed: {out.stderr.strip()}")
    seen = os.stat(shot).st_mtime - start - AFTER_ACTION if shot else None
    return float(user) + float(system), float(wall), seen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zuv", default="build/release/zuv")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="", help="run the rows whose name holds this text")
    ap.add_argument("--work", default="", help="generate the repositories here, or reuse the ones a run left")
    args = ap.parse_args()
    zuv = os.path.abspath(args.zuv)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="zuv-scm-")
    env = dict(os.environ, TERM="xterm-256color", ZUV_CONFIG_DIR=os.path.join(work, "zuv"),
               XDG_CONFIG_HOME=os.path.join(work, "xdg"), XDG_DATA_HOME=os.path.join(work, "xdg"),
               XDG_STATE_HOME=os.path.join(work, "xdg"), GIT_CONFIG_NOSYSTEM="1",
               HOME=os.path.join(work, "home"))
    os.makedirs(env["HOME"], exist_ok=True)
    repos = {}

    def repo(name, files, lines, per_dir):
        if name not in repos:
            repos[name] = os.path.join(work, name)
            if not os.path.exists(os.path.join(repos[name], ".git", "index")):
                edited_tree(repos[name], files, lines, per_dir)
        return repos[name]

    shot = os.path.join(work, "seen.txt")

    def current(files):
        def pair():
            r = repo(f"edited{files}", files, 500, 20)
            script = f"exec Git: Open Current Changes; wait-for {files} files · timeout=120000; screenshot {shot}; quit"
            return [zuv, "--exec", script, r], ["git", "-C", r, "diff", "HEAD"], r
        return pair

    def panel():
        r = repo("panel20000", 20000, 1, 200)
        script = f"exec Show Changes; wait-for Changes (20000) timeout=120000; screenshot {shot}; quit"
        return [zuv, "--exec", script, r], ["git", "-C", r, "status"], r

    def idle():
        r = repo("edited200", 200, 500, 20)
        tab = "exec Git: Open Current Changes; wait-for 200 files · timeout=120000; wait 10000; quit"
        bare = "wait 10000; quit"
        return [zuv, "--exec", tab, r], [zuv, "--exec", bare, r], r

    # name: (pair maker, timed field of zuv's run, of the plain run, plain tool, screenshot)
    rows = {
        "current changes, 200 edited files (s to view)": (current(200), 2, 1, "git diff HEAD", shot),
        "current changes, 2,000 edited files (s to view)": (current(2000), 2, 1, "git diff HEAD", shot),
        "Changes panel, 20,000 changed files (s to view)": (panel, 2, 1, "git status", shot),
        "10 s idle with the current-changes tab, beside 10 s without (CPU s)":
            (idle, 0, 0, "zuv without the tab", None),
    }
    results = {}
    for _ in range(args.runs):
        for name, (make, zfield, gfield, _, zshot) in rows.items():
            if args.only not in name:
                continue
            z, g, cwd = make()
            zr, gr = timed(z, env, cwd, zshot), timed(g, env, cwd)
            results.setdefault(name, ([], [], []))
            results[name][0].append(zr[zfield])
            results[name][1].append(gr[gfield])
            results[name][2].append(zr[1])

    print(f"{'row':<72} {'zuv':>8} {'plain':>8} {'ratio':>7} {'whole':>7}  plain tool")
    for name, (zs, gs, whole) in results.items():
        zm, gm = statistics.median(zs), statistics.median(gs)
        ratio = zm / gm if gm else float("inf")
        print(f"{name:<72} {zm:8.3f} {gm:8.3f} {ratio:6.2f}x {statistics.median(whole):7.3f}  {rows[name][3]}")
    print("whole: the zuv process from start to exit, with the script's pauses")


if __name__ == "__main__":
    main()
