#!/usr/bin/env python3
"""Finds plain QComboBox menus made in the views. A plain one changes its
choice under one wheel notch while the pointer only passes over it, which
inside a scrolling view has switched the account a mail went from. Views make
FormChoice (ui/kit/FormChoice.h), which takes the wheel only with the focus.
"""
import re
import sys
from pathlib import Path

MADE = re.compile(r'\bnew\s+QComboBox\b|\bQComboBox\s+\w+\s*[({;]')


def main(roots):
    problems = []
    for root in roots:
        for path in sorted(Path(root).rglob('*.cpp')):
            if path.name == 'FormChoice.cpp':
                continue
            text = path.read_text(encoding='utf-8', errors='replace')
            for m in MADE.finditer(text):
                line = text.count('\n', 0, m.start()) + 1
                problems.append(f'{path}:{line}: a plain QComboBox: make a FormChoice')
    for p in problems:
        print(p)
    print(f'{len(problems)} plain menus found')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or ['src/ui']))
