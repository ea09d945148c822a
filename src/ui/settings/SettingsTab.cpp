/*
 * Holds the facts about the settings panes (order, identifiers, icons, tints, titles) and two
 * searches over their labels. The facts table is indexed by the enum's number, so table and enum
 * must keep one order, which walks over all() follow too. Titles and labels are fetched again on
 * each call, so the searches work in the current language. search() evens out British spellings
 * and falls back to looser matches, while the sidebar functions ignore accents and want every
 * word.
 */
#include "ui/settings/SettingsTab.h"

#include "ui/settings/SettingsLabels.h"

#include <QCoreApplication>

namespace qb {

namespace {

QString tr(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("Settings", text, comment);
}

struct TabFacts {
    SettingsTab tab;
    const char *raw;
    HugeIcon icon;
    int r, g, b;
};

// Keep one row per SettingsTab value, in the enum's order: factsOf() uses the enum's number as
// index, so sounds (2) reads the third row. A row moved or left out would give panes a wrong
// identifier, icon and tint without any error.
const TabFacts facts[] = {
    {SettingsTab::general, "general", HugeIcon::settings, 142, 142, 147},
    {SettingsTab::notifications, "notifications", HugeIcon::notifications, 239, 68, 68},
    {SettingsTab::sounds, "sounds", HugeIcon::sound, 249, 115, 22},
    {SettingsTab::appearance, "appearance", HugeIcon::appearance, 28, 28, 30},
    {SettingsTab::sidebar, "sidebar", HugeIcon::sidebar, 71, 85, 105},
    {SettingsTab::accounts, "accounts", HugeIcon::accounts, 63, 134, 247},
    {SettingsTab::workspaces, "workspaces", HugeIcon::workspace, 13, 148, 136},
    {SettingsTab::signatures, "signatures", HugeIcon::signature, 100, 116, 139},
    {SettingsTab::sync, "sync", HugeIcon::deviceSync, 20, 184, 166},
    {SettingsTab::reading, "reading", HugeIcon::mailOpen, 245, 158, 11},
    {SettingsTab::composing, "composing", HugeIcon::quillWrite, 37, 99, 235},
    {SettingsTab::smartInbox, "smartInbox", HugeIcon::smartInbox, 99, 102, 241},
    {SettingsTab::swipe, "swipe", HugeIcon::swipeActions, 14, 165, 233},
    {SettingsTab::privacy, "privacy", HugeIcon::privacy, 22, 163, 74},
    {SettingsTab::activity, "activity", HugeIcon::readReceipt, 239, 68, 68},
    {SettingsTab::ai, "ai", HugeIcon::ai, 139, 92, 246},
    {SettingsTab::aiTools, "aiTools", HugeIcon::mcp, 15, 118, 110},
    {SettingsTab::voice, "voice", HugeIcon::microphone, 236, 72, 153},
    {SettingsTab::shortcuts, "shortcuts", HugeIcon::keyboard, 142, 142, 147},
    {SettingsTab::about, "about", HugeIcon::about, 142, 142, 147},
};

// There is no range check, so the tab must be a real enum value, 0 to 19.
const TabFacts &factsOf(SettingsTab tab)
{
    return facts[int(tab)];
}

QString removing(QString text, QChar c)
{
    text.remove(c);
    return text;
}

// Lower-cased, without accents: the sidebar compares case- and diacritic-blind.
QString blind(const QString &text)
{
    // Decomposing splits é into e and a combining accent, which the loop can then drop; left
    // composed, é is one letter and would stay. "Résumé" ends as "resume".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            out.append(c);
    return out.toCaseFolded();
}

// Words may come in any order and match inside longer words: "box smart" is held by "Smart Inbox".
// An empty list counts as no match, not as a match of everything.
bool holdsEvery(const QString &text, const QStringList &words)
{
    if (words.isEmpty())
        return false;
    const QString t = blind(text);
    for (const QString &w : words)
        if (!t.contains(blind(w)))
            return false;
    return true;
}

} // namespace

namespace settingsTab {

const QList<SettingsTab> &all()
{
    static const QList<SettingsTab> tabs = [] {
        QList<SettingsTab> list;
        for (const auto &f : facts)
            list.append(f.tab);
        return list;
    }();
    return tabs;
}

const QList<QList<SettingsTab>> &groups()
{
    using T = SettingsTab;
    // Read one after the other, the groups give the order of all(). A new tab must be added here
    // too, or the sidebar won't list it although code that walks all() still meets it.
    static const QList<QList<SettingsTab>> g = {
        {T::general, T::notifications, T::sounds, T::appearance, T::sidebar, T::accounts, T::workspaces,
         T::signatures, T::sync},
        {T::reading, T::composing, T::smartInbox, T::swipe, T::privacy, T::activity, T::ai, T::aiTools, T::voice},
        {T::shortcuts, T::about},
    };
    return g;
}

QString rawValue(SettingsTab tab)
{
    return QString::fromLatin1(factsOf(tab).raw);
}

std::optional<SettingsTab> fromRaw(const QString &raw)
{
    for (const auto &f : facts)
        if (raw == QLatin1String(f.raw))
            return f.tab;
    return std::nullopt;
}

QString title(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general: return tr("General");
    case SettingsTab::notifications: return tr("Notifications");
    case SettingsTab::sounds: return tr("Sounds");
    case SettingsTab::appearance: return tr("Appearance");
    case SettingsTab::sidebar: return tr("Sidebar");
    case SettingsTab::accounts: return tr("Accounts");
    case SettingsTab::workspaces: return tr("Workspaces");
    case SettingsTab::signatures: return tr("Signatures");
    case SettingsTab::sync: return tr("Sync");
    case SettingsTab::reading: return tr("Reading");
    case SettingsTab::composing: return tr("Composing", "Settings: the pane of writing and sending mail.");
    case SettingsTab::smartInbox: return tr("Smart Inbox");
    case SettingsTab::swipe: return tr("Swipe Actions");
    case SettingsTab::privacy: return tr("Privacy");
    case SettingsTab::activity: return tr("Tracking & Activity");
    case SettingsTab::ai: return tr("AI");
    case SettingsTab::aiTools: return tr("MCP");
    case SettingsTab::voice: return tr("Voice");
    case SettingsTab::shortcuts: return tr("Shortcuts");
    case SettingsTab::about: return tr("About");
    }
    return {};
}

HugeIcon icon(SettingsTab tab)
{
    return factsOf(tab).icon;
}

QColor tint(SettingsTab tab)
{
    const auto &f = factsOf(tab);
    return QColor::fromRgb(f.r, f.g, f.b);
}

QStringList searchTerms(SettingsTab tab)
{
    return settingsLabels::of(tab);
}

std::optional<SettingsTab> named(const QString &text)
{
    // "Smart_Inbox" becomes "smartinbox" and "quick reply" becomes "quickreply". Other signs, such
    // as a hyphen, stay in.
    const QString n = removing(removing(text.toLower(), QLatin1Char('_')), QLatin1Char(' '));
    static const std::pair<const char *, SettingsTab> aliases[] = {
        {"mcp", SettingsTab::aiTools},         {"aitools", SettingsTab::aiTools},
        {"smartinbox", SettingsTab::smartInbox}, {"swipe", SettingsTab::swipe},
        {"swipeactions", SettingsTab::swipe},  {"tracking", SettingsTab::activity},
        {"activity", SettingsTab::activity},   {"composer", SettingsTab::composing},
        {"compose", SettingsTab::composing},   {"writing", SettingsTab::composing},
        {"sending", SettingsTab::composing},   {"quickreply", SettingsTab::composing},
    };
    // Aliases are tried first, so these words win over a localized title that happens to read the
    // same.
    for (const auto &[alias, tab] : aliases)
        if (n == QLatin1String(alias))
            return tab;
    // A pane is found by its raw value in any language and by its title in the current one. If two
    // tabs agree, the first in enum order wins.
    for (SettingsTab tab : all())
        if (n == rawValue(tab).toLower() || n == removing(title(tab).toLower(), QLatin1Char(' ')))
            return tab;
    return std::nullopt;
}

} // namespace settingsTab

namespace settingsSearch {

// Query and labels both pass through here, so either spelling finds the other: "Colours" and
// "colors" both become "colors". Lower-casing must come first, because the replacements match
// lower-case text only. Accents stay, unlike in the sidebar's matching.
QString fold(const QString &text)
{
    QString t = text.toLower();
    t.replace(QLatin1String("colour"), QLatin1String("color"));
    t.replace(QLatin1String("grey"), QLatin1String("gray"));
    t.replace(QLatin1String("favourite"), QLatin1String("favorite"));
    t.replace(QLatin1String("behaviour"), QLatin1String("behavior"));
    t.replace(QLatin1String("centre"), QLatin1String("center"));
    return t;
}

QString resultText(SettingsTab tab, const QString &label)
{
    return settingsTab::title(tab) + QStringLiteral(" → ") + label;
}

namespace {

// User-perceived characters: a base with its combining marks counts once.
qsizetype perceivedLength(const QString &word)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        // A character outside the basic plane takes two units; counting just its high surrogate
        // makes one emoji one character.
        if (c.isLowSurrogate())
            continue;
        const auto cat = c.category();
        if (n > 0 && (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Mark_SpacingCombining))
            continue;
        ++n;
    }
    return n;
}

} // namespace

// The first pass wants every word somewhere in the pane's title and label joined, so one word may
// hit the title and another the label. Only if that finds nothing is one word in a label enough.
// Results come in pane order, then label order, without ranking.
QStringList search(const QString &query)
{
    QStringList words;
    QString piece;
    const QString folded = fold(query);
    for (const QChar c : folded) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(',')) {
            // Drops lone characters and the empty pieces between two separators: "a dark, mode"
            // leaves "dark" and "mode".
            if (perceivedLength(piece) > 1)
                words.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (perceivedLength(piece) > 1)
        words.append(piece);
    // std::all_of is true for an empty list, so without this return a query with no usable word
    // would match every label.
    if (words.isEmpty())
        return {};

    QStringList results;
    for (SettingsTab tab : settingsTab::all()) {
        const QString title = settingsTab::title(tab);
        for (const QString &label : settingsTab::searchTerms(tab)) {
            const QString text = fold(title + QLatin1Char(' ') + label);
            if (std::all_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); }))
                results.append(resultText(tab, label));
        }
    }
    if (results.isEmpty()) {
        for (SettingsTab tab : settingsTab::all())
            for (const QString &label : settingsTab::searchTerms(tab)) {
                // The title is left out here, since a word found in a title would bring in all
                // labels of that pane.
                const QString text = fold(label);
                if (std::any_of(words.begin(), words.end(), [&](const QString &w) { return text.contains(w); }))
                    results.append(resultText(tab, label));
            }
    }
    // The cut falls at the end, so the later panes lose their results first.
    if (results.size() > 20)
        results.resize(20);
    return results;
}

QString catalog()
{
    QStringList lines;
    for (SettingsTab tab : settingsTab::all())
        lines.append(settingsTab::title(tab) + QStringLiteral(": ") + settingsTab::searchTerms(tab).join(QStringLiteral("; ")));
    return lines.join(QLatin1Char('\n'));
}

// One-letter words are kept, unlike in search(), so the sidebar filters from the first letter
// typed. Runs of white space give no empty words.
QStringList sidebarWords(const QString &query)
{
    QStringList words;
    QString piece;
    for (const QChar c : query) {
        if (c.isSpace()) {
            if (!piece.isEmpty())
                words.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        words.append(piece);
    return words;
}

bool isSearching(const QString &query)
{
    for (const QChar c : query)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return true;
    return false;
}

// One label must hold all the words; spread over two labels they give nothing. The title isn't
// looked at, so a pane found by its title alone gets an empty list.
QStringList matchedLabels(SettingsTab tab, const QStringList &words)
{
    QStringList out;
    if (words.isEmpty())
        return out;
    for (const QString &label : settingsTab::searchTerms(tab))
        if (holdsEvery(label, words))
            out.append(label);
    return out;
}

// Label and title are tested apart: one word in the title and another in a label make no match
// here, though they do in search().
bool paneMatches(SettingsTab tab, const QStringList &words)
{
    if (words.isEmpty())
        return false;
    return !matchedLabels(tab, words).isEmpty() || holdsEvery(settingsTab::title(tab), words);
}

} // namespace settingsSearch

} // namespace qb
