/*
 * Declares the sidebar's settings as a single table of rows, from which the class and its source
 * file are both generated. Each row ties a member to its storage key, its default and the function
 * that reads it, so a new setting needs one new row. Changing a key string leaves values stored
 * under the old key unread. Readers are only named here and looked up where the rows are expanded
 * for loading, which lets readHiddenUnifiedMailboxes stay local to the source file.
 */
#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the sidebar shows and folds.
// One line each: X(type, name, Name, key, default, reader).
#define QB_SIDEBAR_SETTINGS(X)                                                                                                                              \
    X(bool, sidebarShowsLabels, SidebarShowsLabels, "sidebarShowsLabels", true, readBoolStrict)                                                             \
    X(StringListMap, sidebarOrder, SidebarOrder, "sidebarOrder", StringListMap(), readStringListMap)                                                        \
    X(StringSet, foldedFolders, FoldedFolders, "foldedFolders", StringSet(), readStringSet)                                                                 \
    X(QStringList, pinnedFolders, PinnedFolders, "pinnedFolders", QStringList(), readStringList)                                                            \
    X(QStringList, unfoldedUnifiedMailboxes, UnfoldedUnifiedMailboxes, "unfoldedUnifiedMailboxes", QStringList(), readStringList)                           \
    X(QStringList, hiddenUnifiedMailboxes, HiddenUnifiedMailboxes, "hiddenUnifiedMailboxes", defaultHiddenUnifiedMailboxes(), readHiddenUnifiedMailboxes)   \
    X(bool, mailLabelsFolded, MailLabelsFolded, "mailLabelsFolded", false, readBoolStrict)                                                                  \
    X(bool, smartFoldersFolded, SmartFoldersFolded, "smartFoldersFolded", false, readBoolLenient)                                                           \
    X(bool, allInboxesUnfolded, AllInboxesUnfolded, "allInboxesUnfolded", false, readBoolLenient)                                                           \
    X(bool, mailAccountsFolded, MailAccountsFolded, "mailAccountsFolded", false, readBoolLenient)                                                           \
    X(bool, marksAllReadByClicks, MarksAllReadByClicks, "marksAllReadByClicks", true, readBoolStrict)                                                       \
    X(SidebarAccountStyle, sidebarAccountStyle, SidebarAccountStyle, "sidebarAccountStyle", SidebarAccountStyle::envelope, readOption<SidebarAccountStyle>) \
    X(FoldersAccountStyle, foldersAccountStyle, FoldersAccountStyle, "foldersAccountStyle", FoldersAccountStyle::name, readOption<FoldersAccountStyle>)     \
    X(QStringList, collapsedAccountGroups, CollapsedAccountGroups, "collapsedAccountGroups", QStringList(), readStringList)                                 

namespace qb {

class SidebarSettings : public SettingsArea {
    // Takes the same table that the constructor and the definitions in the source file expand, so
    // the three cannot list different settings.
    QB_DECLARE_SETTINGS_AREA(SidebarSettings, QB_SIDEBAR_SETTINGS)

public:
    // Folds the folder if its id is not in the set, and unfolds it otherwise; calling it twice
    // restores the earlier state.
    void toggleFoldedFolder(const QString &id);
    void togglePinnedFolder(const QString &id);

    // Static because the table uses it as a default value, which must not depend on a partly built
    // object. It includes archive, so a fresh store starts with that mailbox hidden.
    static QStringList defaultHiddenUnifiedMailboxes();
};

} // namespace qb
