#!/usr/bin/env python3
"""Speed of zuv's source-control views beside the git commands that read
the same: the current-changes tab of a repository of 4,000 committed headers of 1 to
40 KB with 200 of them edited, pinned to two processors, and of 2,000 edited files,
against "git diff HEAD"; the Changes panel listing 20,000 changed files of a tree of
24,000 against "git status", pinned to four processors. Two rows more give the CPU an
open view costs while nothing changes: 10 s with the current-changes tab (on 200 edited
text files: headers would count their colouring, done once), and 20 s with the Changes
panel on the 20,000 changed files, each beside the same time without it.
Runs are interleaved in pairs and reported as medians with the ratio zuv / plain.

A view row starts zuv on the repository in a pseudo-terminal, types the view's keys once
the first frame is up (the command palette's "Git: Open Current Changes", or the Changes
panel's chord) and takes the moment the view's text reaches the terminal, counted from
the process's start: what the user sees. A scripted run (--exec) pauses 50 ms after each
action and checks the screen every 25 ms, which hides anything shorter. The git command
beside it is timed from its own start the same way, on the same processors.

    bench/scm_compare.py [--zuv build/release/zuv] [--runs 5] [--only panel] [--work DIR]
"""
import argparse
import os
import random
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


def header_text(rng, size, f):
    """Text shaped like a C header of about size bytes: declarations, macros and comments
    of uneven lengths, each line its own."""
    out, n, i = [], 0, 0
    while n < size:
        kind = rng.randrange(6)
        if kind == 0:
            line = f"/* {'x' * rng.randrange(10, 70)} {i} */"
        elif kind == 1:
            line = f"#define F{f}_NAME_{i} 0x{rng.randrange(1 << 24):06x}"
        elif kind == 2:
            line = f"typedef struct f{f}_s{i} {{ int a{i}; long b; char name[{rng.randrange(8, 64)}]; }} f{f}_s{i}_t;"
        elif kind == 3:
            line = f"static inline int f{f}_fn{i}(int x) {{ return x * {rng.randrange(1000)} + {i}; }}"
        elif kind == 4:
            line = ""
        else:
            line = f"extern {'const ' if rng.randrange(2) else ''}char *f{f}_table{i}[{rng.randrange(1, 99)}];"
        out.append(line)
        n += len(line) + 1
        i += 1
    return "\n".join(out) + "\n"


def header_tree(path, files, edited, seed, sizes=(1024, 40 * 1024)):
    """A repository of files headers of sizes spread between the two (log-uniform), in
    folders two levels deep, committed; then `edited` of them, spread over the tree,
    edited in three lines each."""
    os.makedirs(path, exist_ok=True)
    git(path, "init", "-q", "-b", "main")
    rng = random.Random(seed)
    lo, hi = sizes
    names, texts = [], []
    for f in range(files):
        d = os.path.join(path, f"lib{f % 20}", f"part{(f // 20) % 10}")
        os.makedirs(d, exist_ok=True)
        name = os.path.join(d, f"h{f}.h")
        size = int(lo * (hi / lo) ** rng.random())
        text = header_text(rng, size, f)
        with open(name, "w") as out:
            out.write(text)
        names.append(name)
        texts.append(text)
    git(path, "add", "-A")
    git(path, "-c", "user.name=bench", "-c", "user.email=bench@example.invalid", "commit", "-q", "-m", "files")
    step = files / edited if edited else files
    for k in range(edited):
        f = int(k * step)
        lines = texts[f].split("\n")
        for at in (len(lines) // 10, len(lines) // 2, len(lines) * 9 // 10):
            lines[at] = f"/* edited {k} */ " + lines[at]
        with open(names[f], "w") as out:
            out.write("\n".join(lines))
    git(path, "update-index", "-q", "--refresh")


def pinned(cpus, cmd):
    """cmd on those processors only ("0,1"), or as it is for none."""
    return ["taskset", "-c", cpus] + cmd if cpus else cmd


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

    def repo(name, make):
        if name not in repos:
            repos[name] = os.path.join(work, name)
            if not os.path.exists(os.path.join(repos[name], ".git", "index")):
                make(repos[name])
        return repos[name]

    headers200 = ("headers200", lambda p: header_tree(p, 4000, 200, 200))
    edited200 = ("edited200", lambda p: edited_tree(p, 200, 500, 20))
    edited2000 = ("edited2000", lambda p: edited_tree(p, 2000, 500, 20))
    panel20000 = ("panel20000", lambda p: header_tree(p, 24000, 20000, 20000, sizes=(1024, 8 * 1024)))

    def view(fixture, keys, marker, plain, cpus=""):
        """The view's row: zuv until the marker shows, and the plain git command."""
        def pair():
            r = repo(*fixture)
            shown = lambda: seconds_until_written(pinned(cpus, [zuv, r]), env, marker, cwd=r, keys=keys,
                                                  ready=os.path.basename(r).encode(), limit=120)
            return shown, lambda: wall_seconds(pinned(cpus, ["git", "-C", r] + plain), env, r)
        return pair

    def idle(fixture, opened, seconds):
        """CPU of zuv idle with the view open, and without it, for the same time."""
        def pair():
            r = repo(*fixture)
            tab = f"{opened}; wait {seconds * 1000}; quit"
            bare = f"wait {seconds * 1000}; quit"
            return (lambda: cpu_seconds([zuv, "--exec", tab, r], env, r),
                    lambda: cpu_seconds([zuv, "--exec", bare, r], env, r))
        return pair

    # name: (pair maker, plain tool)
    rows = {
        "current changes, 200 of 4,000 headers edited, 2 processors (s to view)":
            (view(headers200, PALETTE, b"200 files", ["diff", "HEAD"], "0,1"), "git diff HEAD"),
        "current changes, 2,000 edited files (s to view)":
            (view(edited2000, PALETTE, b"2000 files", ["diff", "HEAD"]), "git diff HEAD"),
        "Changes panel, 20,000 changed files, 4 processors (s to view)":
            (view(panel20000, CHANGES_PANEL, b"Changes (20000)", ["status"], "0-3"), "git status"),
        "10 s idle with the current-changes tab, beside 10 s without (CPU s)":
            (idle(edited200, "exec Git: Open Current Changes; wait-for 200 files · timeout=120000", 10),
             "zuv without the tab"),
        "20 s idle with the Changes panel on 20,000 changes, beside 20 s without (CPU s)":
            (idle(panel20000, "exec Show Changes; wait-for Changes (20000) timeout=120000", 20),
             "zuv without the panel"),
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
    print(f"{'row':<82} {'zuv':>8} {'plain':>8} {'ratio':>7}  plain tool")
    for name, (zs, gs) in results.items():
        zm, gm = statistics.median(zs), statistics.median(gs)
        ratio = zm / gm if gm else float("inf")
        line = f"{name:<82} {zm:8.3f} {gm:8.3f} {ratio:6.2f}x  {rows[name][1]}"
        if "idle" in name:
            # What the open view costs over the same time without it, in a processor's share.
            seconds = int(name.split(" s idle")[0])
            line += f" (+{100 * (zm - gm) / seconds:.1f}% of a processor)"
        print(line)


if __name__ == "__main__":
    main()
