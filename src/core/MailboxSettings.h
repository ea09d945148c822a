/*
 * Declares the settings area for mail listing, counting and filing from a single macro list. The
 * same list is expanded here for the class's declarations and in the source file for loading and
 * for the definitions, so a setting is added or removed by editing one line. The reader in the
 * last column decides what a missing or mistyped stored value becomes.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the store lists, counts and files: conversations, unread only, pins, reading marks, move choices, role folders.
// One line each: X(type, name, Name, key, default, reader).
#define QB_MAILBOX_SETTINGS(X)                                                                                                    \
    X(bool, groupsConversations, GroupsConversations, "groupsConversations", true, readBoolStrict)                                \
    X(bool, showsUnreadOnly, ShowsUnreadOnly, "showsUnreadOnly", false, readBoolLenient)                                          \
    X(bool, showsSnoozedInInbox, ShowsSnoozedInInbox, "showsSnoozedInInbox", false, readBoolStrict)                               \
    X(std::optional<QString>, startMailbox, StartMailbox, "startMailbox", std::nullopt, readOptString)                            \
    X(QStringList, pinnedMessages, PinnedMessages, "pinnedMessages", QStringList(), readStringList)                               \
    X(MarkReadPolicy, markReadPolicy, MarkReadPolicy, "markReadPolicy", MarkReadPolicy::whenSelected, readOption<MarkReadPolicy>) \
    X(bool, marksReadWhenFiled, MarksReadWhenFiled, "marksReadWhenFiled", true, readBoolStrict)                                   \
    X(bool, labelsReminderTasks, LabelsReminderTasks, "labelsReminderTasks", true, readBoolStrict)                                \
    X(QStringList, recentMoveFolders, RecentMoveFolders, "recentMoveFolders", QStringList(), readStringList)                      \
    X(StringSet, hiddenMoveFolders, HiddenMoveFolders, "hiddenMoveFolders", StringSet(), readStringSet)                           \
    X(StringMap, senderMoveFolders, SenderMoveFolders, "senderMoveFolders", StringMap(), readStringMap)                           \
    X(StringMap, chosenRoleFolders, ChosenRoleFolders, "chosenRoleFolders", StringMap(), readStringMap)                           \
    X(QStringList, unsubscribedSenders, UnsubscribedSenders, "unsubscribedSenders", QStringList(), readStringList)                \
    X(StringSet, sidebarHidden, SidebarHidden, "sidebarHidden", StringSet(), readStringSet)                                       \
    X(bool, sidebarShowsTotals, SidebarShowsTotals, "sidebarShowsTotals", false, readBoolLenient)                                 \
    X(SpamCount, spamCount, SpamCount, "spamCount", SpamCount::both, readOption<SpamCount>)                                       

namespace qb {

// The readBoolLenient entries in the list above have false as their default, and the switches that
// default to true go through readBoolStrict. Keep that pairing when adding a switch, since the
// reader has to yield true for a key that was never stored.
class MailboxSettings : public SettingsArea {
    // Expands the whole list, so the types it names must be known by this point.
    QB_DECLARE_SETTINGS_AREA(MailboxSettings, QB_MAILBOX_SETTINGS)
};

} // namespace qb
