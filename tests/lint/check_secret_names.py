#!/usr/bin/env python3
"""Finds secrets read, written or removed under a hand-typed name.

The keyring's item names are made in one place (SecretStore's
accountPasswordName, aliasSMTPPasswordName, aiKeyName, syncKeyName, ...):
a name typed out again beside a call keeps working until the day the one
place changes, and then the secret is silently not found (an alias's mail
goes out through the account's own server). Reported, for a secret store
(a name declared as a SecretStore or one of its kinds, in the file or in a
header under the folders checked, or an accessor returning one):

    secrets->read(QStringLiteral("alias-smtp-password.") + id)   // a literal in the name
    m_secrets.remove("sync.key")
    secrets->write(value, kLaterName)   // kLaterName set from a literal in this file

The name is the first argument of read, lookUp and remove, the second of
write.
"""
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from check_coroutine_temporaries import run_cases, strip_comments  # noqa: E402
from check_started_tasks import arguments  # noqa: E402

STORE_TYPE = r'\b\w*(?:SecretStore|KeychainStore)\b'
# `SecretStore &m_secrets;`, `std::shared_ptr<SecretStore> secrets =`,
# `const std::shared_ptr<SecretStore> &secrets() const`.
STORE_DECL = re.compile(STORE_TYPE + r'\s*>?\s*(?:const\s*)?[*&]*\s*(?:const\s*)?(\w+)\s*[;,=)({]')
CALL = re.compile(r'\b(\w+)\s*(?:\(\s*\))?\s*(?:->|\.)\s*(read|lookUp|write|remove)\s*\(')
LITERAL = re.compile(r'"|\bQStringLiteral\b|\bQLatin1String(?:View)?\b|\b_s\b')
# A name set from a literal: `const QString laterName = QStringLiteral("...")`.
CONSTANT = re.compile(r'\b(\w+)\s*(?:=|\{|\()\s*(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)?'
                      r'\s*\(?\s*u?"')


def stores_in(text):
    return {name for name in STORE_DECL.findall(text) if name not in ('const', 'override')}


def problems_in(raw, stores=(), where=''):
    text = strip_comments(raw)
    stores = set(stores) | stores_in(text)
    constants = set(CONSTANT.findall(text))
    found = []
    for m in CALL.finditer(text):
        if m.group(1) not in stores:
            continue
        args = arguments(text, m.end() - 1)
        index = 1 if m.group(2) == 'write' else 0
        if index >= len(args):
            continue
        name = args[index].strip()
        line = text.count('\n', 0, m.start()) + 1
        if LITERAL.search(name):
            found.append(f'{where}:{line}: a secret\'s name typed out in a call to {m.group(2)}: '
                         'make it with SecretStore\'s names')
        elif re.fullmatch(r'\w+', name) and name in constants:
            found.append(f'{where}:{line}: a secret\'s name set from a literal in this file ({name}): '
                         'make it with SecretStore\'s names')
    return found


def main(roots):
    paths = [p for root in roots for p in sorted(Path(root).rglob('*')) if p.suffix in ('.cpp', '.h')]
    stores = set()
    for path in paths:
        if path.suffix == '.h':
            stores |= stores_in(strip_comments(path.read_text(encoding='utf-8', errors='replace')))
    problems = []
    for path in paths:
        problems += problems_in(path.read_text(encoding='utf-8', errors='replace'), stores, str(path))
    for p in problems:
        print(p)
    print(f'{len(problems)} secrets named by hand found')
    return 1 if problems else 0


# (source, how many it reports)
SELF_CASES = [
    ('std::shared_ptr<SecretStore> secrets;\n'
     'auto s = co_await secrets->read(QStringLiteral("alias-smtp-password.") + acc.id + QLatin1Char(\'.\') + a);', 1),
    ('SecretStore &m_secrets;\nco_await m_secrets.remove("sync.key");', 1),
    ('SecretStore *secrets = nullptr;\nco_await secrets->write(value, QStringLiteral("imap-password.") + id);', 1),
    ('SecretStore *secrets = nullptr;\nco_await secrets->lookUp(u"aiAPIKey"_s);', 1),
    ('const std::shared_ptr<SecretStore> &store() const;\nco_await store()->read(QLatin1String("x"));', 1),
    ('const QString laterName = QStringLiteral("later-device-secret");\n'
     'std::shared_ptr<SecretStore> secrets;\nco_await secrets->read(laterName);', 1),
    # The value written may be anything; only the name counts.
    ('SecretStore *secrets;\nco_await secrets->write(QStringLiteral("value"), SecretStore::syncKeyName());', 0),
    ('std::shared_ptr<SecretStore> secrets;\n'
     'co_await secrets->read(SecretStore::aliasSMTPPasswordName(acc.id, message.from.email));', 0),
    ('SecretStore &m_secrets;\nco_await m_secrets.remove(name);', 0),
    # Not a secret store.
    ('QFile file;\nfile.read("header");\nsettings->remove(QStringLiteral("key"));', 0),
    ('// secrets->read(QStringLiteral("x"))\nstd::shared_ptr<SecretStore> secrets;', 0),
]


def self_test():
    failed = run_cases(SELF_CASES, problems_in)
    # A store declared in another file's header.
    if len(problems_in('co_await m_directory.secrets()->read("imap-password.a");', {'secrets'})) != 1:
        failed = 1
        print('a store named by a header\'s accessor was not taken for one')
    return failed


if __name__ == '__main__':
    if sys.argv[1:] == ['--self-test']:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:] or ['src']))
