#!/usr/bin/env python3
"""Whole-process speed of zuv beside Neovim, the editor users of a terminal IDE compare
with: typing deep in a large C file, opening a very large text file, and the bytes
written to a 200x50 terminal for the first frame, a one-line scroll and a page down (as
xterm-256color; beside Neovim with line numbers and the cursor line as zuv draws them;
as screen-256color, which neither erases with the background nor repeats; and so with
the terminal answering the query for its background with the default theme's).
Typing is measured twice: as the issue set it (zuv's `--exec type`, paced keys and a
frame each, against one Neovim command inserting all the text with no screen), and with
both editors on a pseudo-terminal getting one key every 10 ms.
One row puts in zuv's place a process that does nothing but the 2,000 sleeps of 10 ms
the paced typing takes: the floor of that pacing on this machine.
Two rows time one key on a terminal, from the key to what it shows: Replace All of
100,000 matches, and a key at the end of a 25 MB line.
Runs are interleaved in pairs and reported as medians with the ratio zuv / Neovim.

    bench/nvim_compare.py [--zuv build/release/zuv] [--runs 5] [--only typ]
"""
import argparse
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import tempfile
import termios
import time

from term_view import chunks, shown


def c_file(path, lines=100000):
    with open(path, "w") as f:
        for i in range(lines):
            if i % 10 == 0:
                f.write(f"static int f_{i}(int a) {{ /* block {i} */\n")
            else:
                f.write(f'  int v_{i} = a * {i} + strlen("s{i}"); // note\n')


def plain_text(path, lines=100000):
    with open(path, "w") as f:
        for i in range(lines):
            f.write(f"line {i} of plain text, the quick brown fox jumps over the lazy dog\n")


def long_line(path, size=25 << 20):
    """One line of words and spaces, as a minified file or a long paragraph holds them."""
    words = "alpha beta gamma delta epsilon zeta eta theta "
    with open(path, "w") as f:
        f.write((words * (size // len(words) + 1))[:size] + "\n")


def large_text(path, lines=3400000):
    with open(path, "w") as f:
        for i in range(0, lines, 1000):
            f.write("".join(f"{k:07d} the quick brown fox jumps over\n" for k in range(i, i + 1000)))


def timed(cmd, env):
    """(CPU seconds, wall seconds, peak RSS in MiB) of one whole process."""
    out = subprocess.run(["/usr/bin/time", "-f", "%U %S %e %M"] + cmd, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=False)
    user, system, wall, rss = out.stderr.strip().splitlines()[-1].split()
    return float(user) + float(system), float(wall), int(rss) / 1024


def read_quiet(fd, quiet=0.4, limit=20.0):
    """What the program writes until it has been quiet for a while."""
    return b"".join(chunks(fd, quiet=quiet, limit=limit))


def terminal_bytes(cmd, env, dump=None, background=None):
    """Bytes of the first frame, of Down on the last row, and of a page down (200x50);
    with dump, the bytes themselves go to dump-first, dump-line and dump-page. With
    background ("1f1f1f"), the terminal answers a query for its default background as a
    real one does; otherwise, as the pseudo-terminal alone, it answers nothing."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(cmd[0], cmd, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    seen = b""

    def read(quiet=0.4):
        nonlocal seen
        out = b""
        for data in chunks(fd, quiet=quiet, limit=20.0):
            out += data
            seen = (seen + data)[-64:]
            if background and (b"\x1b]11;?\x1b\\" in seen or b"\x1b]11;?\x07" in seen):
                r, g, b = background[0:2], background[2:4], background[4:6]
                os.write(fd, f"\x1b]11;rgb:{r}{r}/{g}{g}/{b}{b}\x1b\\".encode())
                seen = b""
        return out

    first = read(quiet=1.0)
    for _ in range(60):
        os.write(fd, b"\x1b[B")
    read()
    os.write(fd, b"\x1b[B")
    line = read()
    os.write(fd, b"\x1b[6~")
    page = read()
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    if dump:
        for what, data in (("first", first), ("line", line), ("page", page)):
            with open(f"{dump}-{what}", "wb") as f:
                f.write(data)
    return len(first), len(line), len(page)


def seconds_after_key(cmd, env, setup, key, marker):
    """Seconds from writing key to an editor on a 200x50 pseudo-terminal until marker
    has been written: what the user waits for. The setup keys go first, each part once
    the editor has been quiet (its first frame, then what the part before it drew)."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        os.execvpe(cmd[0], cmd, env)
    try:
        read_quiet(fd, quiet=1.0)
        for part in setup:
            os.write(fd, part)
            read_quiet(fd, quiet=0.5)
        t0 = time.perf_counter()
        os.write(fd, key)
        got = b""
        for data in chunks(fd, limit=60.0):
            got += data
            if marker in shown(got):
                return time.perf_counter() - t0
        raise RuntimeError(f"{cmd[0]} never wrote {marker!r}")
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)


def ui_typing(cmd, text, env, start=b"", quit=(), pace=0.010):
    """(CPU seconds, wall seconds, peak RSS in MiB) of an editor drawing on a 200x50
    pseudo-terminal: after its first frame, the keys start, then text one key every pace
    seconds, then each of quit in turn. What it writes is read and thrown away."""
    with tempfile.NamedTemporaryFile(prefix="zuv-ui-time-", delete=False) as t:
        times = t.name
    pid, fd = pty.fork()
    exited = False
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        timed_cmd = ["/usr/bin/time", "-f", "%U %S %e %M", "-o", times] + cmd
        os.execvpe(timed_cmd[0], timed_cmd, env)
    try:
        read_quiet(fd, quiet=1.0)
        os.write(fd, start)
        read_quiet(fd, quiet=0.1)
        for ch in text.encode():
            os.write(fd, bytes([ch]))
            # Output is taken while waiting, so the editor never blocks on a full terminal.
            end = time.time() + pace
            while (left := end - time.time()) > 0:
                ready, _, _ = select.select([fd], [], [], left)
                if ready:
                    try:
                        os.read(fd, 65536)
                    except OSError:
                        break
        read_quiet(fd)
        for keys in quit:
            try:
                os.write(fd, keys)
            except OSError:
                break  # gone already
            read_quiet(fd, quiet=1.0)
        deadline = time.time() + 20
        while not (exited := os.waitpid(pid, os.WNOHANG)[0] != 0):
            if time.time() > deadline:
                raise RuntimeError(f"{cmd[0]} did not quit")
            read_quiet(fd, quiet=0.1, limit=0.5)
    finally:
        if not exited:
            # The editor itself goes with the terminal's hang-up when fd closes.
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(fd)
    with open(times) as f:
        user, system, wall, rss = f.read().strip().splitlines()[-1].split()
    os.unlink(times)
    return float(user) + float(system), float(wall), int(rss) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zuv", default="build/release/zuv")
    ap.add_argument("--nvim", default=shutil.which("nvim") or "nvim")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--only", default="", help="run the workloads whose name holds this text")
    ap.add_argument("--dump", default="", help="keep the terminal bytes of the last run in DUMP.zuv-* and DUMP.nvim-*")
    args = ap.parse_args()
    zuv = os.path.abspath(args.zuv)
    dump = os.path.abspath(args.dump) if args.dump else None
    work = tempfile.mkdtemp(prefix="zuv-nvim-")
    env = dict(os.environ, TERM="xterm-256color", ZUV_CONFIG_DIR=os.path.join(work, "zuv"),
               XDG_CONFIG_HOME=os.path.join(work, "xdg"), XDG_DATA_HOME=os.path.join(work, "xdg"),
               XDG_STATE_HOME=os.path.join(work, "xdg"))
    big_c, large = os.path.join(work, "big.c"), os.path.join(work, "large.txt")
    c_file(big_c)
    plain = os.path.join(work, "plain.txt")
    plain_text(plain)
    large_text(large)
    longest = os.path.join(work, "long.txt")
    long_line(longest)
    os.chdir(work)
    typed = "x" * 2000
    # The same typing with the language servers off: what the editor itself costs.
    quiet = os.path.join(work, "quiet")
    os.makedirs(quiet)
    with open(os.path.join(quiet, "settings.json"), "w") as f:
        f.write('{"lsp": {"enabled": false}}\n')

    def typing(line, env_dir=None, path=big_c):
        z = [zuv, "--exec", f'wait-for Ln {line},; type "{typed}"; quit', f"{path}:{line}"]
        if env_dir:
            z = ["env", f"ZUV_CONFIG_DIR={env_dir}"] + z
        return (z, [args.nvim, "--headless", "-n", f"+{line}", f'+exe "normal! i".repeat("x",2000)', "+q!", path], 0)

    def nvim_ui(line):
        # Neovim as zuv is driven: one key at a time, a frame drawn for each.
        return lambda: ui_typing([args.nvim, "-n", f"+{line}", big_c], typed, env, b"i", [b"\x1b:q!\r"])

    def zuv_ui(line):
        # Ctrl+Q, and again to leave the unsaved text.
        return lambda: ui_typing([zuv, f"{big_c}:{line}"], typed, env, quit=[b"\x11", b"\x11"])

    pairs = {
        "type 2,000 characters at line 50,000 (CPU s)": typing(50000),
        "type 2,000 characters at line 1 (CPU s)": typing(1),
        "type 2,000 characters at line 50,000, no servers": typing(50000, quiet),
        "type 2,000 characters at line 1, no servers": typing(1, quiet),
        # The rows above give Neovim one command that inserts all 2,000 characters, with
        # no screen; here it has its terminal screen and gets the keys at zuv's pace.
        "type 2,000 at line 50,000, Neovim with UI, a key per 10 ms": (typing(50000)[0], nvim_ui(50000), 0),
        # Both on a terminal, the keys through it: the like-for-like pair.
        "type 2,000 at line 50,000, both on a terminal, a key per 10 ms": (zuv_ui(50000), nvim_ui(50000), 0),
        # The same file size without a grammar: the editor's cost outside the tokenizer.
        "type 2,000 characters at line 50,000 of plain text": typing(50000, path=plain),
        "type 2,000 characters at line 1 of plain text": typing(1, path=plain),
        # The floor the pacing sets: a process that only takes the 2,000 sleeps of 10 ms
        # the typing rows' zuv takes between keys (each wake-up costs kernel time).
        "in zuv's column, a process that only sleeps 10 ms 2,000 times": (
            ["perl", "-e", "select(undef, undef, undef, 0.01) for 1..2000"], typing(1)[1], 0),
        "open the 134 MB file, go to its end, quit (wall s)": (
            [zuv, "--exec", "key ctrl+end; quit", large],
            [args.nvim, "--headless", "-n", "+normal! G", "+q!", large], 1),
        "open the 134 MB file ... (peak RSS MiB)": None,
        "start and quit (wall s)": ([zuv, "--exec", "quit"], [args.nvim, "--headless", "+q"], 1),
        # Every line of the 100,000-line text holds "fox" once. zuv: the replace bar
        # (Ctrl+R) holds the query and, a Tab on, the replacement; Neovim: the command
        # typed, with no live preview. The time runs from Alt+R or Enter to the first
        # replaced line on the screen.
        "replace 100,000 matches, key to the replaced text (wall s)": (
            lambda: (seconds_after_key([zuv, plain], env, [b"\x12", b"fox", b"\t", b"wolf"], b"\x1br",
                                       b"wolf jumps"),),
            lambda: (seconds_after_key([args.nvim, "-n", "+set inccommand=", plain], env, [b":%s/fox/wolf/g"],
                                       b"\r", b"wolf jumps"),),
            0),
        # The cursor at the end of a 25 MB line (End; Neovim appends there, unwrapped as
        # zuv shows it); the time runs from a typed Q to the Q on the screen.
        "a key at the end of a 25 MB line, key to frame (wall ms)": (
            lambda: (1000 * seconds_after_key([zuv, longest], env, [b"\x1b[F"], b"Q", b"Q"),),
            lambda: (1000 * seconds_after_key([args.nvim, "-n", "+set nowrap", longest], env, [b"A"], b"Q", b"Q"),),
            0),
    }
    results = {}
    for _ in range(args.runs):
        for name, pair in pairs.items():
            if pair is None or args.only not in name:
                continue
            z, n, field = pair
            results.setdefault(name, ([], []))
            zr, nr = (z() if callable(z) else timed(z, env)), (n() if callable(n) else timed(n, env))
            results[name][0].append(zr[field])
            results[name][1].append(nr[field])
            if "134 MB" in name:
                rss = results.setdefault("open the 134 MB file ... (peak RSS MiB)", ([], []))
                rss[0].append(zr[2])
                rss[1].append(nr[2])
        if args.only not in "bytes for the first frame, one-line scroll, page down":
            continue
        zt = terminal_bytes([zuv, big_c], env, dump and dump + ".zuv")
        nt = terminal_bytes([args.nvim, "-n", big_c], env, dump and dump + ".nvim")
        # Neovim's default screen has no line numbers and no current-line highlight; zuv
        # always draws both (and a gutter, borders and a scroll bar).
        like = terminal_bytes([args.nvim, "-n", "+set number cursorline", big_c], env, dump and dump + ".nvim-like")
        # A terminal without background erase (as tmux and screen), and one that answers
        # the query for its background with the default theme's.
        plain_env = dict(env, TERM="screen-256color")
        zp = terminal_bytes([zuv, big_c], plain_env, dump and dump + ".zuv-plain")
        np = terminal_bytes([args.nvim, "-n", big_c], plain_env)
        za = terminal_bytes([zuv, big_c], plain_env, dump and dump + ".zuv-answered", background="1f1f1f")
        na = terminal_bytes([args.nvim, "-n", big_c], plain_env, background="1f1f1f")
        for i, what in enumerate(["first frame", "one-line scroll", "page down"]):
            for label, z, n in ((f"bytes for the {what}", zt, nt),
                                (f"bytes for the {what}, Neovim with number and cursorline", zt, like),
                                (f"bytes for the {what}, TERM=screen-256color", zp, np),
                                (f"bytes for the {what}, screen-256color, background answered", za, na)):
                r = results.setdefault(label, ([], []))
                r[0].append(z[i])
                r[1].append(n[i])
    print(f"load average {os.getloadavg()[0]:.1f}, {args.runs} interleaved pairs, medians")
    print(f"{'workload':64} {'Neovim':>10} {'zuv':>10} {'zuv/Neovim':>11}  ranges: Neovim, zuv")
    for name, (z, n) in results.items():
        zm, nm = statistics.median(z), statistics.median(n)
        print(f"{name:64} {nm:10.3f} {zm:10.3f} {zm / nm if nm else float('inf'):10.2f}x"
              f"  {min(n):.3f}-{max(n):.3f}, {min(z):.3f}-{max(z):.3f}")
    print(f"file size {os.path.getsize(large) / 2**20:.1f} MiB")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
