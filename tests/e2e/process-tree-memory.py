#!/usr/bin/env python3
"""Prints the memory a process and all its descendants hold (its WebKit processes, say).

    process-tree-memory.py PID LABEL

One line: "memory LABEL: N processes, RSS x MiB, PSS y MiB, private z MiB (name, name...)".
RSS counts the pages shared between the processes once per process; PSS shares them out
among every process that maps them, so it adds up to what the tree costs the machine, and
moves with what else runs (a library that other programs map too costs the tree less);
private counts only the pages no other process maps, the same whatever else runs. A
measurement, not a check: exits 0 whenever the process exists.
"""
import os
import sys


def parents():
    """Each process's parent, from /proc/*/stat."""
    found = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # The name is in parentheses and may hold spaces: the fields follow its last ")".
        fields = stat[stat.rindex(')') + 2:].split()
        found[int(entry)] = int(fields[1])
    return found


def kib(path, *keys):
    """The sum of the fields `keys` (each in kB) of a /proc file."""
    total = 0
    try:
        with open(path) as f:
            for line in f:
                if line.split(':')[0] in keys:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def main():
    root, label = int(sys.argv[1]), sys.argv[2]
    if not os.path.exists('/proc/%d' % root):
        print('memory %s: process %d is gone' % (label, root))
        return 1
    parent_of = parents()
    tree, grew = {root}, True
    while grew:
        more = {pid for pid, parent in parent_of.items() if parent in tree} - tree
        tree |= more
        grew = bool(more)
    rss = sum(kib('/proc/%d/status' % pid, 'VmRSS') for pid in tree)
    pss = sum(kib('/proc/%d/smaps_rollup' % pid, 'Pss') for pid in tree)
    private = sum(kib('/proc/%d/smaps_rollup' % pid, 'Private_Clean', 'Private_Dirty') for pid in tree)
    names = []
    for pid in sorted(tree):
        try:
            with open('/proc/%d/comm' % pid) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    print('memory %s: %d processes, RSS %.1f MiB, PSS %.1f MiB, private %.1f MiB (%s)'
          % (label, len(tree), rss / 1024, pss / 1024, private / 1024, ', '.join(names)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
