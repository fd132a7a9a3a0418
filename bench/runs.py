# What the extraction benchmarks share: a program's peak resident memory
# and the order of a round's commands.
import subprocess


def peak_rss_kib(cmd, cwd):
    """The peak RSS in KiB of one run of cmd in cwd (/usr/bin/time -v), or -1."""
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in p.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split()[-1])
    return -1


def in_turn(items, r):
    """The round's commands: every other round in reverse order, so that none
    always comes first (after the previous round's clean-up)."""
    items = list(items)
    return items if r % 2 == 0 else items[::-1]
