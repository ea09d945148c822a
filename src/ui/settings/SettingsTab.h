#pragma once

#include "ui/kit/HugeIcon.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// The panes of the settings window, in their fixed order: the order of the
// sidebar, the search, the catalogue and the pane-name parser.
enum class SettingsTab {
    general, notifications, sounds, appearance, sidebar, accounts, workspaces, signatures, sync,
    reading, composing, smartInbox, swipe, privacy, activity, ai, aiTools, voice,
    shortcuts, about
};

namespace settingsTab {

const QList<SettingsTab> &all();
// The three sidebar groups.
const QList<QList<SettingsTab>> &groups();
// The stable identifier: the case name.
QString rawValue(SettingsTab tab);
// Exactly a raw value (case counts), else none.
std::optional<SettingsTab> fromRaw(const QString &raw);
// Localized afresh on every call.
QString title(SettingsTab tab);
HugeIcon icon(SettingsTab tab);
QColor tint(SettingsTab tab);
// The labels of the pane's settings as the user sees them, localized afresh.
QStringList searchTerms(SettingsTab tab);
// A loosely written pane name ("Smart_Inbox", "MCP", "quick reply") as a pane.
std::optional<SettingsTab> named(const QString &text);

} // namespace settingsTab

// The settings search the assistant and the sidebar use.
namespace settingsSearch {

// Lower-cased with the British spellings of five words made American.
QString fold(const QString &text);
// "Title → Label" lines for the words of the query, at most 20.
QStringList search(const QString &query);
// One line per pane: "Title: label; label; …".
QString catalog();
// The result line of one label of a pane.
QString resultText(SettingsTab tab, const QString &label);

// The sidebar's rule: the query's words (split at any white space).
QStringList sidebarWords(const QString &query);
// Whether the sidebar is searching (the query has more than spaces and tabs).
bool isSearching(const QString &query);
// The pane's labels that hold every word (case- and accent-blind).
QStringList matchedLabels(SettingsTab tab, const QStringList &words);
// The pane has a matched label, or its title holds every word.
bool paneMatches(SettingsTab tab, const QStringList &words);

} // namespace settingsSearch

} // namespace qb
