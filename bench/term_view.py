"""The moment a program on a pseudo-terminal shows a text: what a user at the terminal
sees, without the pauses a scripted run takes between its steps. The plain tools beside
it are timed the same way: from the start of the process, with nothing between."""
import fcntl
import os
import re
import select
import struct
import subprocess
import termios
import time


def wall_seconds(cmd, env, cwd=None):
    """Wall seconds of one whole process, its output thrown away."""
    t0 = time.perf_counter()
    subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t0


# A character followed by CSI n b: written once and repeated n times (terminfo's rep).
_REPEAT = re.compile(rb"([\x20-\x7e])\x1b\[(\d+)b")


def shown(data):
    """data with each repeated character written out, so that a text drawn with repeats
    (the 0000000 of f0000000.txt) is found as it shows."""
    return _REPEAT.sub(lambda m: m.group(1) * (1 + int(m.group(2))), data)


def chunks(fd, quiet=None, limit=30.0):
    """What the program writes to fd, piece by piece, until it ends or limit seconds have
    passed; with quiet, also once it has written nothing for that many seconds."""
    end = time.time() + limit
    while time.time() < end:
        ready, _, _ = select.select([fd], [], [], 0.05 if quiet is None else quiet)
        if not ready:
            if quiet is None:
                continue
            return
        try:
            data = os.read(fd, 65536)
        except OSError:
            return
        if not data:
            return
        yield data


def seconds_until_written(cmd, env, marker, cwd=None, keys=b"", ready=None, limit=30.0, rows=50, cols=200):
    """Seconds from the start of cmd on a rows x cols pseudo-terminal until marker has
    been written to it; the process is killed then. Keys are typed once ready has been
    written: by then the program has taken the terminal, so they arrive as keys and not
    as a line the terminal edits. The program is spawned as wall_seconds spawns the plain
    tools (a forked Python runs its own code before the exec, some milliseconds that no
    plain tool pays), with setsid making the terminal its controlling one: that one exec
    more is counted to the program."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    t0 = time.perf_counter()
    try:
        proc = subprocess.Popen(["setsid", "--ctty"] + cmd, env=env, cwd=cwd, stdin=slave, stdout=slave,
                                stderr=slave)
    finally:
        os.close(slave)
    got, seen, typed = b"", None, not keys
    try:
        for data in chunks(master, limit=limit):
            got += data
            if not typed and ready in shown(got):
                os.write(master, keys)
                typed = True
                got = b""  # the marker must come after the keys
            if typed and marker in shown(got):
                seen = time.perf_counter() - t0
                break
    finally:
        proc.kill()
        proc.wait()
        os.close(master)
    if seen is None:
        raise RuntimeError(f"{cmd[0]} never wrote {marker!r}")
    return seen
