/*
 * Provides the text rules that contact search, sorting and address keys rest on. Each function
 * works on its arguments alone, except that the collator is kept per thread.
 */
#include "contacts/ContactText.h"

#include "platform/base/Text.h"

#include <QChar>
#include <QCollator>

namespace qb::contacts {

namespace {

// Folds one code point by taking it apart recursively: U+00C9 splits into "E", which becomes "e",
// and U+0301, a non-spacing mark, which is dropped.
void appendFolded(QString &out, char32_t c)
{
    if (c < 0x80) {
        out.append(QChar(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        return;
    }
    // The dotless i has no decomposition that leads to a plain i, so it is mapped by hand.
    if (c == 0x0131) {   // dotless i
        out.append(QLatin1Char('i'));
        return;
    }
    switch (QChar::decompositionTag(c)) {
    case QChar::Canonical:
    case QChar::Wide:
    case QChar::Narrow:
    case QChar::Compat:
    case QChar::Font:
    case QChar::Small:
    case QChar::Super:
    case QChar::Sub:
    case QChar::Circle:
    case QChar::NoBreak: {
        const QString d = QChar::decomposition(c);
        for (char32_t u : d.toUcs4())
            appendFolded(out, u);
        return;
    }
    default:
        break;
    }
    if (QChar::category(c) == QChar::Mark_NonSpacing || QChar::category(c) == QChar::Mark_Enclosing)
        return;
    const QString s = QString::fromUcs4(&c, 1).toCaseFolded();
    for (char32_t u : s.toUcs4())
        out.append(u == 0x0131 ? QString(QLatin1Char('i')) : QString::fromUcs4(&u, 1));
}

} // namespace

QString fold(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4())
        appendFolded(out, c);
    return out;
}

int compareLikeFiles(const QString &a, const QString &b)
{
    // Built on a thread's first call and then reused, so a later change of the default locale
    // doesn't reach it.
    thread_local QCollator collator = [] {
        // The C locale compares code points only: digit runs need a language.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        // Puts "img2" before "img10".
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

QString addressKey(const QString &address)
{
    return text::trimmedSpacesAndTabs(address).toLower();
}

QString normalizedSpaces(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool gap = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            // A gap counts only once something has been written, which drops leading space; a
            // trailing gap is never followed by a character and so never written. "  a   b " gives
            // "a b".
            gap = !out.isEmpty();
            continue;
        }
        if (gap) {
            out.append(QLatin1Char(' '));
            gap = false;
        }
        out.append(c);
    }
    return out;
}

QStringList splitSpaces(const QString &text)
{
    QStringList out;
    qsizetype start = -1;
    // Runs one step past the end, where the end counts as a space and closes the last piece. The
    // test for the end comes first, so `text[i]` is not read there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            out.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return out;
}

// "a@b" passes; "@b", "a@" and a lone "@" don't.
bool hasInnerAt(const QString &key)
{
    return key.contains(QLatin1Char('@')) && !key.startsWith(QLatin1Char('@')) && !key.endsWith(QLatin1Char('@'));
}

} // namespace qb::contacts
