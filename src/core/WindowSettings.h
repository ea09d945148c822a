/*
 * Declares the settings of the window and its surroundings as a table of rows that the class and
 * its source file expand. Values that may be missing are optional and default to nullopt, which
 * keeps "nothing stored" apart from an empty string or a zero. The two shortcut rows work
 * together: shortcutScheme says which table applies, and customShortcuts holds the user's own,
 * which starts as a copy of the built-in keys. That row's reader also consults the separate key
 * customShortcutActions to tell new actions from ones the user left without keys.
 */
#pragma once

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"
#include "core/SettingsArea.h"
#include "platform/base/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The window and the desktop: its panes and their widths, the rail, the menu bar item, shortcuts, first start and the survey.
// One line each: X(type, name, Name, key, default, reader).
#define QB_WINDOW_SETTINGS(X)                                                                                                     \
    X(bool, hasCompletedOnboarding, HasCompletedOnboarding, "hasCompletedOnboarding", false, readBoolLenient)                     \
    X(bool, mailSidebarHidden, MailSidebarHidden, "mailSidebarHidden", false, readBoolLenient)                                    \
    X(bool, compactMode, CompactMode, "compactMode", false, readBoolLenient)                                                      \
    X(bool, compactShowsMailboxes, CompactShowsMailboxes, "compactShowsMailboxes", false, readBoolLenient)                        \
    X(bool, showsRawSource, ShowsRawSource, "showsRawSource", false, readBoolLenient)                                             \
    X(double, mailSidebarWidth, MailSidebarWidth, "mailSidebarWidth", 232, readDoubleStrictRounded)                               \
    X(double, mailListWidth, MailListWidth, "mailListWidth", 350, readDoubleStrictRounded)                                        \
    X(bool, railShowsEachAccount, RailShowsEachAccount, "railShowsEachAccount", false, readBoolLenient)                           \
    X(bool, railHidden, RailHidden, "railHidden", false, readBoolLenient)                                                         \
    X(QStringList, railHiddenAccounts, RailHiddenAccounts, "railHiddenAccounts", QStringList(), readStringList)                   \
    X(QStringList, railAddresses, RailAddresses, "railAddresses", QStringList(), readStringList)                                  \
    X(QStringList, railHiddenScreens, RailHiddenScreens, "railHiddenScreens", QStringList(), readStringList)                      \
    X(bool, showsMenuBarItem, ShowsMenuBarItem, "showsMenuBarItem", true, readBoolStrict)                                         \
    X(std::optional<QString>, menuBarCountAccountID, MenuBarCountAccountID, "menuBarCountAccountID", std::nullopt, readOptString) \
    X(bool, hidesDockIcon, HidesDockIcon, "hidesDockIcon", false, readBoolLenient)                                                \
    X(StringMap, accountMarks, AccountMarks, "accountMarks", StringMap(), readStringMap)                                          \
    X(bool, calendarPerAccount, CalendarPerAccount, "calendarPerAccount", false, readBoolLenient)                                 \
    X(bool, surveyDone, SurveyDone, "surveyDone", false, readBoolLenient)                                                         \
    X(qint64, surveyNotNowCount, SurveyNotNowCount, "surveyNotNowCount", 0, readIntLenient)                                       \
    X(std::optional<Date>, surveyEligibleFrom, SurveyEligibleFrom, "surveyEligibleFrom", std::nullopt, readOptDate)               \
    X(std::optional<Date>, surveyNotNowUntil, SurveyNotNowUntil, "surveyNotNowUntil", std::nullopt, readOptDate)                  \
    X(std::optional<QByteArray>, pendingSurvey, PendingSurvey, "pendingSurvey", std::nullopt, readOptData)                        \
    X(std::optional<QString>, lastSeenVersion, LastSeenVersion, "lastSeenVersion", std::nullopt, readOptString)                   \
    X(ShortcutScheme, shortcutScheme, ShortcutScheme, "shortcutScheme", ShortcutScheme::quillBox, readOption<ShortcutScheme>)     \
    X(ShortcutMap, customShortcuts, CustomShortcuts, "customShortcuts", builtInShortcuts(), readCustomShortcuts)                  

namespace qb {

// Construction reads every row from the given defaults. A custom shortcut table that is present
// but cannot be decoded is reported as unreadable and replaced in memory by the built-in keys, so
// the other settings still load.
class WindowSettings : public SettingsArea {
    // A row's reader must be visible in the source file before the constructor, where the table is
    // expanded for loading; readCustomShortcuts is defined there for that reason.
    QB_DECLARE_SETTINGS_AREA(WindowSettings, QB_WINDOW_SETTINGS)

public:
    // Flips the stored flag in place through its update function. The flag records hiding, not
    // showing, so from its default of false the first call sets it to true and hides the sidebar.
    void toggleMailSidebar();
};

} // namespace qb
