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

Tooltips have no format of their own at all: a server's refusal or a
folder's name shown as one draws pictures and styles. Everywhere (the
folders given and those after --tooltips), the text of every tooltip
(setToolTip, setWhatsThis, QToolTip::showText, a model's Qt::ToolTipRole)
is our own words, literals or translations of literals, or goes through
plainToolTip() or plainWrappedToolTip():

    b->setToolTip(tr("Close"));
    b->setToolTip(plainToolTip(tr("Copy %1").arg(address)));

Usage: check_label_text_format.py FOLDER... [--tooltips FOLDER...]
       check_label_text_format.py --self-test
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


# ---- tooltips ----

def code_only(text):
    """The text with comments blanked (line breaks kept), string and
    character literals kept whole."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            end = text.find('\n', i)
            i = n if end < 0 else end
        elif text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append('\n' * text.count('\n', i, end))
            i = end
        elif c == 'R' and text.startswith('"', i + 1) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')
                                                            or text[i - 1] in 'uU8L'):
            open_at = text.find('(', i + 2)
            delim = text[i + 2:open_at] if open_at >= 0 else ''
            end = text.find(')' + delim + '"', open_at + 1) if open_at >= 0 else -1
            end = n if end < 0 else end + len(delim) + 2
            out.append(text[i:end])
            i = end
        elif c in '"\'':
            k = i + 1
            while k < n and text[k] != c and text[k] != '\n':
                k += 2 if text[k] == '\\' else 1
            out.append(text[i:k + 1])
            i = k + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def skip_literal(text, i):
    """Past the string or character literal at `i`."""
    quote = text[i]
    k = i + 1
    while k < len(text) and text[k] != quote:
        k += 2 if text[k] == '\\' else 1
    return k + 1


def balanced(text, open_at):
    """The index just past the bracket closing the one at `open_at`; -1 when
    it never closes."""
    depth = 0
    k = open_at
    while k < len(text):
        c = text[k]
        if c in '"\'':
            k = skip_literal(text, k)
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
            if depth == 0:
                return k + 1
        k += 1
    return -1


def top_level(text, wanted):
    """Indices of the characters in `wanted` outside brackets and literals;
    '::', '++', '+=', '->' and '<<' are no operators here."""
    found = []
    depth = 0
    k = 0
    while k < len(text):
        c = text[k]
        if c in '"\'':
            k = skip_literal(text, k)
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif depth == 0 and c in wanted:
            pair = text[k:k + 2]
            before = text[k - 1:k + 1] if k else ''
            if pair in ('::', '++', '+=') or before in ('::', '++'):
                k += 2 if pair in ('::', '++', '+=') else 1
                continue
            found.append(k)
        k += 1
    return found


def split_top(text, separator):
    cuts = top_level(text, separator)
    pieces, start = [], 0
    for cut in cuts:
        pieces.append(text[start:cut])
        start = cut + 1
    pieces.append(text[start:])
    return pieces


LITERAL = re.compile(r'\s*(?:(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"\s*)+(?:_s|_L1)?\s*', re.S)
NUMBER = re.compile(r'\s*(?:-?\d[\w.]*|nullptr|true|false)\s*')
CALL = re.compile(r'\s*([A-Za-z_][\w:]*)\s*(?:<[^<>()]*>)?\s*\(', re.S)
PLAIN_HELPERS = ('plainToolTip', 'plainWrappedToolTip', 'qb::plainToolTip', 'qb::plainWrappedToolTip')
EMPTY = re.compile(r'\s*(?:\{\s*\}|QString\s*(?:\(\s*\)|\{\s*\})|QVariant\s*(?:\(\s*\)|\{\s*\}))\s*')


def without_parens(expr):
    expr = expr.strip()
    while expr.startswith('(') and balanced(expr, 0) == len(expr):
        expr = expr[1:-1].strip()
    return expr


def is_literal_call(term):
    """A call of literals alone: tr("Close"), QStringLiteral("x"),
    QCoreApplication::translate("Ctx", "Text"), and a wrapper's own call."""
    m = CALL.match(term)
    if not m:
        return False
    close = balanced(term, m.end() - 1)
    if close < 0 or term[close:].strip():
        return False   # something follows the call: .arg(...), a member
    name, inner = m.group(1), term[m.end():close - 1]
    if name in PLAIN_HELPERS:
        return True
    if name == 'QVariant':
        return plain_text(inner)
    if not inner.strip():
        return name in ('QString', 'QVariant')
    return all(LITERAL.fullmatch(arg) or NUMBER.fullmatch(arg) for arg in split_top(inner, ','))


def plain_term(term):
    term = without_parens(term)
    return bool(LITERAL.fullmatch(term) or EMPTY.fullmatch(term) or is_literal_call(term))


def plain_text(expr):
    """Whether a tooltip's text is our own words or escaped for a tooltip."""
    expr = without_parens(expr)
    questions = top_level(expr, '?')
    if questions:
        q = questions[0]
        # The ":" that pairs with the first "?": later ones nest inside.
        depth = 0
        for colon in top_level(expr, '?:'):
            if colon <= q:
                continue
            if expr[colon] == '?':
                depth += 1
            elif depth:
                depth -= 1
            else:
                return plain_text(expr[q + 1:colon]) and plain_text(expr[colon + 1:])
        return False
    return all(plain_term(t) for t in split_top(expr, '+'))


TOOLTIP_SETTER = re.compile(r'(?:\.|->|\b)(?:setToolTip|setWhatsThis|setTabToolTip|setItemToolTip)\s*\(')
SHOW_TEXT = re.compile(r'\bQToolTip::showText\s*\(')
TOOLTIP_ROLE = re.compile(r'\bQt::ToolTipRole\b')


def arguments(text, open_at):
    close = balanced(text, open_at)
    if close < 0:
        return None
    return split_top(text[open_at + 1:close - 1], ',')


def returned_after(text, at):
    """The expression of the `return` statement that follows `at` directly
    (after a `case ...:` or an `if (...)`), or None."""
    m = re.compile(r'\s*(?:\)\s*)*(?::\s*)?(?:\{\s*)?return\b').match(text, at)
    if not m:
        return None
    end = m.end()
    depth = 0
    k = end
    while k < len(text):
        c = text[k]
        if c in '"\'':
            k = skip_literal(text, k)
            continue
        if c in '([{':
            depth += 1
        elif c in ')]}':
            depth -= 1
        elif c == ';' and depth == 0:
            return text[end:k]
        k += 1
    return None


def check_tooltips(text):
    """(line, why) of every tooltip whose text may be read as markup."""
    text = code_only(text)
    found = []
    for m in TOOLTIP_SETTER.finditer(text):
        args = arguments(text, m.end() - 1)
        if args is None:
            continue
        name = re.search(r'(\w+)\s*\($', m.group(0)).group(1)
        # setTabToolTip(index, text), setItemToolTip(index, text)
        value = args[-1] if name in ('setTabToolTip', 'setItemToolTip') else args[0]
        if not plain_text(value):
            found.append((line_of(text, m.start()), f'{name}({value.strip()}) may be read as markup: pass it through plainToolTip()'))
    for m in SHOW_TEXT.finditer(text):
        args = arguments(text, m.end() - 1)
        if args is None or len(args) < 2:
            continue
        if not plain_text(args[1]):
            found.append((line_of(text, m.start()),
                          f'QToolTip::showText(…, {args[1].strip()}) may be read as markup: pass it through plainToolTip()'))
    for m in TOOLTIP_ROLE.finditer(text):
        before = text[max(0, m.start() - 40):m.start()]
        value = None
        if re.search(r'\bcase\s*$', before) or re.search(r'==\s*$', before):
            value = returned_after(text, m.end())
            if value is None:
                found.append((line_of(text, m.start()), 'a tooltip role whose text this check cannot find: return it at once'))
                continue
        else:
            # setData(value, Qt::ToolTipRole), setItemData(index, value, Qt::ToolTipRole)
            call = re.search(r'\b(setData|setItemData|setHeaderData)\s*\(([^;]*)$', text[max(0, m.start() - 2000):m.start()])
            if not call:
                continue   # reading the role
            open_at = max(0, m.start() - 2000) + call.start(2) - 1
            args = arguments(text, open_at)
            if not args:
                continue
            role_at = next((i for i, a in enumerate(args) if 'Qt::ToolTipRole' in a), None)
            if role_at is None or role_at == 0:
                continue
            value = args[role_at - 1]
        if not plain_text(value):
            found.append((line_of(text, m.start()),
                          f'Qt::ToolTipRole gives {value.strip()}, which may be read as markup: pass it through plainToolTip()'))
    return found


def source_files(folders):
    seen = set()
    for folder in folders:
        for path in sorted(Path(folder).rglob('*')):
            if path.suffix in ('.cpp', '.h') and path.is_file() and path.resolve() not in seen:
                seen.add(path.resolve())
                yield path


def main(args):
    labels, tooltips = [], []
    target = labels
    for a in args:
        if a == '--tooltips':
            target = tooltips
        else:
            target.append(a)
    problems = 0
    for path in source_files(labels):
        if path.suffix != '.cpp':
            continue
        for line, why in check(path):
            print(f'{path}:{line}: {why}')
            problems += 1
    for path in source_files(labels + tooltips):
        for line, why in check_tooltips(path.read_text(encoding='utf-8', errors='replace')):
            print(f'{path}:{line}: {why}')
            problems += 1
    if problems:
        print(f'{problems} label(s), message box(es) or tooltip(s) without a text format: set Qt::PlainText on labels '
              '(Qt::RichText for markup of our own), pass message boxes to plainMessageBox() and tooltips of '
              'outside text to plainToolTip()')
        return 1
    return 0


# Planted faults and sound forms: (source, how many findings).
SELF_CASES = [
    # labels
    ('auto *l = new QLabel(name, this);', 1),
    ('auto *l = new QLabel(name, this);\nl->setTextFormat(Qt::PlainText);', 0),
    ('layout->addWidget(new QLabel(text));', 1),
    ('Title::Title() : m_title(new QLabel(this))\n{ m_title->setTextFormat(Qt::PlainText); }', 0),
    # message boxes
    ('QMessageBox::warning(this, title, text);', 1),
    ('auto *box = new QMessageBox(this);\nbox->setText(t);', 1),
    ('auto *box = new QMessageBox(this);\nbox->setText(t);\nplainMessageBox(box);', 0),
    # tooltips: our own words
    ('b->setToolTip(tr("Close"));', 0),
    ('b->setToolTip(localized("Ask (\\u21a9)"));', 0),
    ('setToolTip(QCoreApplication::translate("Settings", "Remove the shortcut"));', 0),
    ('b->setToolTip(running ? localized("Stop") : localized("Ask"));', 0),
    ('b->setToolTip(open ? tr("a") : closed ? tr("b") : QString());', 0),
    ('b->setToolTip(QStringLiteral("x") + tr("y"));', 0),
    ('b->setToolTip(tr("https://example.org/help"));  // a comment: with a (', 0),
    ('b->setToolTip(plainToolTip(tr("Copy %1").arg(address)));', 0),
    ('b->setToolTip(plainWrappedToolTip(text));', 0),
    ('setToolTipDuration(500);', 0),
    ('QToolTip::showText(pos, plainToolTip(e->tooltip), this, rect);', 0),
    ('QToolTip::showText(pos, tr("Remove from Desktop"), this);', 0),
    ('case Qt::ToolTipRole: return n->tip.isEmpty() ? QVariant() : QVariant(plainToolTip(n->tip));', 0),
    ('const QString t = index.data(Qt::ToolTipRole).toString();', 0),
    ('item->setData(plainToolTip(name), Qt::ToolTipRole);', 0),
    # tooltips: outside text as it came
    ('b->setToolTip(title);', 1),
    ('b->setToolTip(tr("Copy %1").arg(a.email));', 1),
    ('b->setToolTip(tr("New") + titleSuffix(shortcut));', 1),
    ('b->setToolTip(running ? tr("Stop") : name);', 1),
    ('b->setToolTip(QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"));', 1),
    ('m_tray->setWhatsThis(summary);', 1),
    ('tabs->setTabToolTip(i, folder.name);', 1),
    ('QToolTip::showText(help->globalPos(), at.data(SidebarModel::StatusMessageRole).toString(), viewport());', 1),
    ('case Qt::ToolTipRole: return n->tip.isEmpty() ? QVariant() : QVariant(n->tip);', 1),
    ('if (role == Qt::ToolTipRole)\n        return m_rows[index.row()].subject;', 1),
    ('case Qt::ToolTipRole: {\n const QString t = x; return t; }', 1),
    ('item->setData(name, Qt::ToolTipRole);', 1),
    ('model->setItemData(index, QVariant(name), Qt::ToolTipRole);', 1),
]


def self_test():
    import tempfile
    failed = 0
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / 'Case.cpp'
        for source, expected in SELF_CASES:
            path.write_text(source, encoding='utf-8')
            found = check(path) + check_tooltips(source)
            if len(found) != expected:
                failed += 1
                print(f'{source!r}: found {found}, expected {expected} finding(s)')
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:]))
