#!/usr/bin/env python3
"""Checks that the store benchmark measures the same mail on every run: it
archives, marks and adds messages as it measures, and none of that may reach
the database it is given.

    check_store_bench.py --generator bench/make-corpus --bench-database BIN
                         --bench-store BIN --work TMPDIR [--count N]
"""

import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys

INBOX_ROW = re.compile(r"^\|\s+messages in All Inboxes\s+\|\s+(\d+)\s+\|", re.M)


def digest(folder):
    h = hashlib.sha256()
    for name in sorted(os.listdir(folder)):
        # The shared-memory index is SQLite's scratch space, not the data.
        if name.endswith("-shm"):
            continue
        h.update(name.encode())
        with open(os.path.join(folder, name), "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def run(cmd, missed_goal_ok=False):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # Exit status 1: a goal missed, which a corpus this small says nothing of.
    if result.returncode != 0 and not (missed_goal_ok and result.returncode == 1):
        sys.exit("failed (%d): %s\n%s" % (result.returncode, " ".join(cmd), result.stdout))
    return result.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--generator", required=True)
    ap.add_argument("--bench-database", required=True)
    ap.add_argument("--bench-store", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--count", type=int, default=120)
    args = ap.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    corpus = os.path.join(args.work, "corpus")
    stored = os.path.join(args.work, "stored")
    os.makedirs(stored)
    run([sys.executable, args.generator, "--out", corpus, "--count", str(args.count)])
    run([args.bench_database, corpus, "--work", stored, "--no-bodies", "--threads", "2"], missed_goal_ok=True)

    mail = os.path.join(stored, "Mail")
    before = digest(mail)
    inboxes = []
    for _ in range(2):
        out = run([args.bench_store, stored, os.path.join(corpus, "corpus.json")], missed_goal_ok=True)
        found = INBOX_ROW.search(out)
        if not found:
            sys.exit("no 'messages in All Inboxes' row in:\n" + out)
        inboxes.append(int(found.group(1)))
    failures = []
    if inboxes[0] == 0:
        failures.append("the corpus put no message in any inbox")
    if inboxes[0] != inboxes[1]:
        failures.append("the second run found %d messages in All Inboxes, the first %d" % (inboxes[1], inboxes[0]))
    if digest(mail) != before:
        failures.append("the runs changed the database they were given")
    leftovers = [n for n in os.listdir(stored) if n.startswith("run-")]
    if leftovers:
        failures.append("copies left behind: " + ", ".join(leftovers))
    if failures:
        sys.exit("\n".join(failures))
    print("store benchmark: both runs measured %d messages in All Inboxes; the database is unchanged" % inboxes[0])
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
