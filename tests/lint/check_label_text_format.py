#!/usr/bin/env python3
"""Finds labels that take their text format from the text.

A QLabel shows rich text whenever its text looks like HTML (Qt::AutoText):
a sender's name or a subject such as `<b style="font-size:30pt">PayPal</b>`
or `<img src="file:///...">` then renders as markup, and a picture is read
from this computer. Every label made in the folders that show text from
mail, cards, feeds, agents or models says how its text is read:

    auto *name = new QLabel(sender, this);
    name->setTextFormat(Qt::PlainText);     // or Qt::RichText, built with escaping

A label made inline (`layout->addWidget(new QLabel(text))`) has no name to
set it on and is reported too.

Message boxes read their text the same way, and Qt 6.4 leaves the
informative text guessing whatever the box's own format: every QMessageBox
made there goes through plainMessageBox() (ui/kit/PlainText.h) once its
texts are set, and the static QMessageBox::question() and its kin, which
offer no such chance, are reported.

Usage: check_label_text_format.py FOLDER...
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_coroutine_temporaries import strip_comments  # noqa: E402

CREATION = re.compile(r'\bnew\s+QLabel\s*[({]|\bQLabel\s+(?P<stack>\w+)\s*[({]')


def line_of(text, at):
    return text.count('\n', 0, at) + 1


def check(path):
    text = strip_comments(path.read_text(encoding='utf-8', errors='replace'))
    found = check_boxes(text)
    for m in CREATION.finditer(text):
        name = m.group('stack')
        if not name:
            before = text[max(0, m.start() - 200):m.start()]
            # `auto *x = new QLabel`, `x = new QLabel`, or a member's initializer `m_x(new QLabel`.
            tail = re.search(r'(?:auto|QLabel)\s*\*\s*(\w+)\s*=\s*$|([\w.]+(?:->\w+)*)\s*=\s*$'
                             r'|[:,]\s*(m_\w+)\s*[({]\s*$', before)
            if not tail:
                found.append((line_of(text, m.start()), 'a label made inline has no text format'))
                continue
            name = tail.group(1) or tail.group(2) or tail.group(3)
        if not re.search(re.escape(name) + r'\s*(?:->|\.)\s*setTextFormat\s*\(', text):
            found.append((line_of(text, m.start()), f'`{name}` never gets a text format'))
    return found


BOX = re.compile(r'\bnew\s+QMessageBox\s*[({]|(?:\bstd::)?\bmake_unique\s*<\s*QMessageBox\s*>\s*[({]|\bQMessageBox\s+(?P<stack>\w+)\s*[({]')
STATIC_BOX = re.compile(r'\bQMessageBox::(?:question|warning|information|critical|about)\s*\(')


def check_boxes(text):
    found = []
    for m in STATIC_BOX.finditer(text):
        found.append((line_of(text, m.start()), 'a static message box shows its text as it guesses'))
    for m in BOX.finditer(text):
        name = m.group('stack')
        if not name:
            tail = re.search(r'(?:auto|QMessageBox)\s*\*\s*(\w+)\s*=\s*$|(\w+)\s*=\s*$', text[max(0, m.start() - 200):m.start()])
            if not tail:
                found.append((line_of(text, m.start()), 'a message box made inline'))
                continue
            name = tail.group(1) or tail.group(2)
        # ui/web, below the kit, sets every label of its one box itself.
        by_hand = re.search(re.escape(name) + r'\s*->\s*setTextFormat\s*\(\s*Qt::PlainText', text) and \
            re.search(r'findChildren\s*<\s*QLabel\s*\*\s*>[^;]*\n[^;]*setTextFormat\s*\(\s*Qt::PlainText', text)
        if not by_hand and not re.search(r'plainMessageBox\s*\(\s*&?\s*' + re.escape(name) + r'\s*(?:\.get\(\)\s*)?\)', text):
            found.append((line_of(text, m.start()), f'message box `{name}` never goes through plainMessageBox()'))
    return found


def main(folders):
    problems = 0
    for folder in folders:
        for path in sorted(Path(folder).rglob('*.cpp')):
            for line, why in check(path):
                print(f'{path}:{line}: {why}')
                problems += 1
    if problems:
        print(f'{problems} label(s) or message box(es) without a text format: set Qt::PlainText on labels '
              '(Qt::RichText for markup of our own), pass message boxes to plainMessageBox()')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
