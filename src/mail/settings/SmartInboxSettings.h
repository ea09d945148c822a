#pragma once

#include "core/SettingOptions.h"
#include "core/SettingsArea.h"
#include "mail/model/MailCategory.h"
#include "mail/model/SmartFolder.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The Smart Inbox: its categories, rules, VIPs, needs-reply marks and smart folders.
// One line each: X(type, name, Name, key, default, reader).
#define QB_SMART_INBOX_SETTINGS(X)                                                                                                    \
    X(bool, smartInbox, SmartInbox, "smartInbox", true, readBoolStrict)                                                               \
    X(SmartInboxLayout, smartInboxLayout, SmartInboxLayout, "smartInboxLayout", SmartInboxLayout::tabs, readOption<SmartInboxLayout>) \
    X(QList<SmartFolder>, smartFolders, SmartFolders, "smartFolders", QList<SmartFolder>(), readSmartFolders)                         \
    X(QStringList, smartCategoriesOff, SmartCategoriesOff, "smartCategoriesOff", QStringList(), readStringList)                       \
    X(QStringList, smartCategoriesUncounted, SmartCategoriesUncounted, "smartCategoriesUncounted", QStringList(), readStringList)     \
    X(StringMap, smartSenderRules, SmartSenderRules, "smartSenderRules", StringMap(), readStringMap)                                  \
    X(QStringList, vipSenders, VipSenders, "vipSenders", QStringList(), readStringList)                                               \
    X(QStringList, needsReplyDone, NeedsReplyDone, "needsReplyDone", QStringList(), readStringList)                                   \
    X(QStringList, needsReplyMarked, NeedsReplyMarked, "needsReplyMarked", QStringList(), readStringList)                             \
    X(bool, marksNeedsReply, MarksNeedsReply, "marksNeedsReply", true, readBoolStrict)                                                

namespace qb {

class SmartInboxSettings : public SettingsArea {
    QB_DECLARE_SETTINGS_AREA(SmartInboxSettings, QB_SMART_INBOX_SETTINGS)

    using SettingsArea::writeValue;
    // Puts back the folders this version could not read.
    void writeValue(const QString &key, const QList<SmartFolder> &value);

    // Stored smart folders this version cannot read; every write of the list
    // puts them back, so that a newer version's folders are never erased.
    QList<std::pair<qsizetype, QJsonValue>> m_unreadableSmartFolders;

public:
    // Primary first, then each other category not turned off, in case order.
    QList<MailCategory> smartCategories() const;
};

} // namespace qb
