#!/usr/bin/env python3
"""Checks bench/make-corpus: every message parses cleanly, the Maildir is
well formed, the mix of message kinds is there, and two runs give the same
bytes.

    check_corpus.py --generator bench/make-corpus --work TMPDIR [--count N]
    check_corpus.py --dir CORPUS          (only validate an existing corpus)
"""

import argparse
import email
import email.policy
import email.utils
import json
import os
import re
import shutil
import subprocess
import sys

MAX_LINE = 998
MAX_SIZE = 2 * 1024 * 1024
MIN_SIZE = 1024
NAME_RE = re.compile(r"^\d+\.M\d+P\d+\.[\w.-]+,S=(\d+),W=(\d+)(:2,([A-Z]*))?$")

# Kinds of content common enough that 50 messages always contain them.
REQUIRED_FEATURES = ("text/plain", "text/html", "multipart/alternative", "multipart/mixed",
                     "quoted-printable", "base64", "legacy charset", "encoded-word header",
                     "reply", "list header")


class Failure(Exception):
    pass


def fail(path, why):
    raise Failure("%s: %s" % (path, why))


def check_raw(path, data):
    if not MIN_SIZE <= len(data) <= MAX_SIZE:
        fail(path, "size %d outside %d..%d" % (len(data), MIN_SIZE, MAX_SIZE))
    if b"\r\n\r\n" not in data:
        fail(path, "no blank line after the header")
    # CRLF everywhere: no bare LF, no bare CR.
    if data.count(b"\n") != data.count(b"\r\n") or data.count(b"\r") != data.count(b"\r\n"):
        fail(path, "line ending other than CRLF")
    if not data.endswith(b"\r\n"):
        fail(path, "does not end with CRLF")
    for n, line in enumerate(data.split(b"\r\n")):
        if len(line) > MAX_LINE:
            fail(path, "line %d longer than %d octets" % (n + 1, MAX_LINE))
    head = data[:data.index(b"\r\n\r\n")]
    if not head.isascii():
        fail(path, "8-bit octets in the header")
    for n, line in enumerate(head.split(b"\r\n")):
        if line[:1] in (b" ", b"\t"):
            continue
        if not re.match(rb"^[!-9;-~]+:", line):
            fail(path, "header line %d is not a field: %r" % (n + 1, line[:40]))


def check_message(path, data, features):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    for field in ("Date", "From", "Message-ID", "Subject", "MIME-Version"):
        if len(msg.get_all(field, [])) != 1:
            fail(path, "needs exactly one %s" % field)
    for field in ("From", "To", "Cc"):
        for v in msg.get_all(field, []):
            for addr in v.addresses:
                if "@" not in addr.addr_spec:
                    fail(path, "bad address in %s: %r" % (field, str(v)))
    if email.utils.parsedate_to_datetime(str(msg["Date"])) is None:
        fail(path, "unparsable Date")
    if not re.fullmatch(r"<[^<>@\s]+@[^<>@\s]+>", str(msg["Message-ID"]).strip()):
        fail(path, "bad Message-ID")
    if "=?" in data[:data.index(b"\r\n\r\n")].decode("ascii"):
        features.add("encoded-word header")
    subject = str(msg["Subject"])
    if "=?" in subject:
        fail(path, "Subject did not decode: %r" % subject)
    if msg["In-Reply-To"]:
        if not msg["References"] or str(msg["In-Reply-To"]).strip() not in str(msg["References"]):
            fail(path, "In-Reply-To not among References")
        features.add("reply")
    if msg["List-Id"]:
        if not msg["List-Unsubscribe"]:
            fail(path, "list mail without List-Unsubscribe")
        features.add("list header")
    parent = str(msg["In-Reply-To"]).strip() if msg["In-Reply-To"] else None
    for part in msg.walk():
        defects = [d for d in part.defects]
        if defects:
            fail(path, "defects in %s: %s" % (part.get_content_type(), defects))
        ctype = part.get_content_type()
        features.add(ctype)
        if ctype == "message/rfc822":
            cte = part.get("Content-Transfer-Encoding", "7bit").lower()
            if cte not in ("7bit", "8bit"):
                fail(path, "message/rfc822 with %s" % cte)
            continue
        if part.is_multipart():
            if not part.get_boundary():
                fail(path, "multipart without boundary")
            continue
        cte = part.get("Content-Transfer-Encoding", "7bit").lower()
        features.add(cte)
        payload = part.get_payload(decode=True)
        if cte == "7bit" and not payload.isascii():
            fail(path, "8-bit octets in a 7bit part")
        if part.get_content_maintype() == "text":
            charset = part.get_content_charset("us-ascii")
            if charset not in ("us-ascii", "utf-8"):
                features.add("legacy charset")
            try:
                payload.decode(charset)
            except (LookupError, UnicodeDecodeError) as e:
                fail(path, "text does not decode as %s: %s" % (charset, e))
        if part.get_content_disposition() == "attachment" and not part.get_filename():
            fail(path, "attachment without a file name")
        if part.get_filename() and "=?" in part.get_filename() and \
                not part.get_filename().startswith("=?"):
            fail(path, "file name half decoded: %r" % part.get_filename())
    return str(msg["Message-ID"]).strip(), parent


def check_tree(root):
    with open(os.path.join(root, "corpus.json"), encoding="utf-8") as fh:
        manifest = json.load(fh)
    features = set()
    ids = {}
    parents = []
    total = 0
    count = 0
    for acct in manifest["accounts"]:
        for folder, expected in acct["folders"].items():
            fdir = os.path.join(root, acct["dir"], folder)
            for sub in ("cur", "new", "tmp"):
                if not os.path.isdir(os.path.join(fdir, sub)):
                    fail(fdir, "missing %s/" % sub)
            if os.listdir(os.path.join(fdir, "tmp")):
                fail(fdir, "tmp/ is not empty")
            found = 0
            for sub in ("cur", "new"):
                for name in sorted(os.listdir(os.path.join(fdir, sub))):
                    path = os.path.join(fdir, sub, name)
                    m = NAME_RE.match(name)
                    if not m:
                        fail(path, "not a Maildir file name")
                    info = m.group(3)
                    if (sub == "new") != (info is None):
                        fail(path, "info part belongs in cur/ only")
                    flags = m.group(4) or ""
                    if flags != "".join(sorted(set(flags))) or not set(flags) <= set("DFPRST"):
                        fail(path, "flags not sorted or unknown")
                    if "F" in flags:
                        features.add("flagged")
                    if sub == "new":
                        features.add("new/")
                    with open(path, "rb") as fh:
                        data = fh.read()
                    if int(m.group(1)) != len(data) or int(m.group(2)) != len(data):
                        fail(path, "S=/W= do not match the size %d" % len(data))
                    check_raw(path, data)
                    mid, parent = check_message(path, data, features)
                    if mid in ids:
                        fail(path, "Message-ID %s used twice" % mid)
                    ids[mid] = True
                    if parent:
                        parents.append((path, parent))
                    found += 1
                    total += len(data)
            if found != expected:
                fail(fdir, "%d messages, corpus.json says %d" % (found, expected))
            count += found
    for path, parent in parents:
        if parent not in ids:
            fail(path, "replies to %s, which is not in the corpus" % parent)
    if count != manifest["count"] or total != manifest["total_bytes"]:
        fail(root, "totals differ from corpus.json")
    return count, features


def snapshot(root):
    """Every file with its bytes and mtime, for comparing two runs."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            with open(path, "rb") as fh:
                data = fh.read()
            st = os.stat(path)
            rel = os.path.relpath(path, root)
            out[rel] = (data, int(st.st_mtime) if rel != "corpus.json" else 0)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--generator")
    ap.add_argument("--work")
    ap.add_argument("--count", type=int, default=50)
    ap.add_argument("--dir")
    args = ap.parse_args()
    try:
        if args.dir:
            count, features = check_tree(args.dir)
            print("check_corpus: %d messages valid; features: %s" % (count, ", ".join(sorted(features))))
            return 0
        if not args.generator or not args.work:
            ap.error("--generator and --work, or --dir")
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        runs = []
        for n in (1, 2):
            out = os.path.join(args.work, "run%d" % n)
            subprocess.run([sys.executable, args.generator, "--out", out, "--count", str(args.count)],
                           check=True)
            runs.append(out)
        count, features = check_tree(runs[0])
        missing = [f for f in REQUIRED_FEATURES if f not in features]
        if missing:
            raise Failure("corpus lacks: " + ", ".join(missing))
        a, b = snapshot(runs[0]), snapshot(runs[1])
        if sorted(a) != sorted(b):
            raise Failure("two runs wrote different file names: %s" % sorted(set(a) ^ set(b))[:5])
        for rel in sorted(a):
            if a[rel] != b[rel]:
                raise Failure("two runs differ in %s" % rel)
        other = os.path.join(args.work, "seed2")
        subprocess.run([sys.executable, args.generator, "--out", other, "--count", str(args.count),
                        "--seed", "2"], check=True, stdout=subprocess.DEVNULL)
        if snapshot(other) == a:
            raise Failure("--seed has no effect")
        if subprocess.run([sys.executable, args.generator, "--out", runs[0]],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            raise Failure("writing into a non-empty folder was accepted")
        shutil.rmtree(args.work, ignore_errors=True)
        print("check_corpus: %d messages valid and deterministic" % count)
        return 0
    except Failure as e:
        print("check_corpus: FAILED: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
