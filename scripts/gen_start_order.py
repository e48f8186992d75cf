#!/usr/bin/env python3
"""Writes cmake/start_order.txt: the functions of zuv that a bare start and quit runs.

The release link places them first (lld's --symbol-ordering-file, the objects built with
-ffunction-sections). The kernel maps program code 64 KiB around each first touch, so
with the start-up code spread through the executable a bare start was resident in most
of it; packed together it touches a few megabytes. Names that no longer exist are
skipped by the linker: regenerate when the start-up path changes.

    scripts/gen_start_order.py [--zuv build/release/zuv]

Needs valgrind (callgrind lists every function run, with its mangled name).
"""
import argparse
import os
import subprocess
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zuv", default="build/release/zuv")
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "cmake", "start_order.txt"))
    args = ap.parse_args()
    zuv = os.path.abspath(args.zuv)
    with tempfile.TemporaryDirectory(prefix="zuv-order-") as work:
        home = os.path.join(work, "home")
        empty = os.path.join(work, "empty")
        os.makedirs(home)
        os.makedirs(empty)
        env = dict(os.environ, TERM="xterm-256color", HOME=home, ZUV_CONFIG_DIR=os.path.join(home, "zuv"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
        out = os.path.join(work, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                        f"--callgrind-out-file={out}", zuv, "--exec", "quit"],
                       env=env, cwd=empty, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        names, seen, obj = [], set(), None
        with open(out, errors="replace") as f:
            for line in f:
                if line.startswith("ob="):
                    obj = line[3:].strip()
                elif line.startswith("fn=") and obj == zuv:
                    name = line[3:].strip()
                    # Functions without a symbol show as addresses; the linker cannot place them.
                    if not name.startswith("0x") and name not in seen:
                        seen.add(name)
                        names.append(name)
    # Sorted: the functions all come first whatever their order, and a sorted list
    # changes by what the start-up path gained or lost.
    with open(args.out, "w") as f:
        f.write("\n".join(sorted(names)) + "\n")
    print(f"{len(names)} functions -> {args.out}")


if __name__ == "__main__":
    main()
