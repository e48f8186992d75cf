#!/usr/bin/env python3
"""Speed of zuv's source-control views beside the git commands that read
the same: the current-changes tab of a working tree with 200 and with 2,000 edited files
against "git diff HEAD", and the Changes panel listing 20,000 changed files against
"git status". One row more gives the CPU an open current-changes tab costs while nothing
changes (10 s), beside the same 10 s without it. Runs are interleaved in pairs and
reported as medians with the ratio zuv / git.

A view row starts zuv on the repository in a pseudo-terminal, types the view's keys once
the first frame is up (the command palette's "Git: Open Current Changes", or the Changes
panel's chord) and takes the moment the view's text reaches the terminal, counted from
the process's start: what the user sees. A scripted run (--exec) pauses 50 ms after each
action and checks the screen every 25 ms, which hides anything shorter. The git command
beside it is timed from its own start the same way.

    bench/scm_compare.py [--zuv build/release/zuv] [--runs 5] [--only panel] [--work DIR]
"""
import argparse
import os
import statistics
import subprocess
import tempfile

from term_view import seconds_until_written, wall_seconds

# The command palette, then the command's title and Enter.
PALETTE = b"\x10Git: Open Current Changes\r"
# The Changes panel's chord, ctrl+k c.
CHANGES_PANEL = b"\x0bc"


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


def cpu_seconds(cmd, env, cwd):
    """CPU seconds of one whole process, its children included."""
    out = subprocess.run(["/usr/bin/time", "-f", "%U %S"] + cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    if out.returncode != 0:
        raise RuntimeError(f"{cmd} failed: {out.stderr.strip()}")
    user, system = out.stderr.strip().splitlines()[-1].split()
    return float(user) + float(system)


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

    def view(name, files, lines, per_dir, keys, marker, plain):
        """The view's row: zuv until the marker shows, and the plain git command."""
        def pair():
            r = repo(name, files, lines, per_dir)
            shown = lambda: seconds_until_written([zuv, r], env, marker, cwd=r, keys=keys, ready=name.encode(),
                                                  limit=120)
            return shown, lambda: wall_seconds(["git", "-C", r] + plain, env, r)
        return pair

    def idle():
        r = repo("edited200", 200, 500, 20)
        tab = "exec Git: Open Current Changes; wait-for 200 files · timeout=120000; wait 10000; quit"
        bare = "wait 10000; quit"
        return lambda: cpu_seconds([zuv, "--exec", tab, r], env, r), lambda: cpu_seconds([zuv, "--exec", bare, r], env, r)

    # name: (pair maker, plain tool)
    rows = {
        "current changes, 200 edited files (s to view)":
            (view("edited200", 200, 500, 20, PALETTE, b"200 files", ["diff", "HEAD"]), "git diff HEAD"),
        "current changes, 2,000 edited files (s to view)":
            (view("edited2000", 2000, 500, 20, PALETTE, b"2000 files", ["diff", "HEAD"]), "git diff HEAD"),
        "Changes panel, 20,000 changed files (s to view)":
            (view("panel20000", 20000, 1, 200, CHANGES_PANEL, b"Changes (20000)", ["status"]), "git status"),
        "10 s idle with the current-changes tab, beside 10 s without (CPU s)": (idle, "zuv without the tab"),
    }
    results = {}
    for round_ in range(args.runs):
        for name, (make, _) in rows.items():
            if args.only not in name:
                continue
            z, g = make()
            zs, gs = results.setdefault(name, ([], []))
            # Each side goes first every other round: the first run after a pause (the
            # idle row sleeps 20 s) or after the other program is the slower one.
            if round_ % 2 == 0:
                zs.append(z())
                gs.append(g())
            else:
                gs.append(g())
                zs.append(z())

    print(f"load average {os.getloadavg()[0]:.1f}, {args.runs} interleaved pairs, medians")
    print(f"{'row':<72} {'zuv':>8} {'plain':>8} {'ratio':>7}  plain tool")
    for name, (zs, gs) in results.items():
        zm, gm = statistics.median(zs), statistics.median(gs)
        ratio = zm / gm if gm else float("inf")
        print(f"{name:<72} {zm:8.3f} {gm:8.3f} {ratio:6.2f}x  {rows[name][1]}")


if __name__ == "__main__":
    main()
