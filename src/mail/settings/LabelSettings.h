#pragma once

#include "core/SettingsArea.h"
#include "mail/model/MailLabel.h"
#include "mail/model/MailLabelSync.h"
#include "mail/model/MailLabelsStorage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The labels, their assignments and their sync with Gmail.
// One line each: X(type, name, Name, key, default, reader).
#define QB_LABEL_SETTINGS(X)                                                                                                    \
    X(std::optional<QList<MailLabel>>, mailLabels, MailLabels, "mailLabels", std::nullopt, readMailLabels)                      \
    X(StringListMap, mailLabelAssignments, MailLabelAssignments, "mailLabelAssignments", StringListMap(), readLabelAssignments) \
    X(std::optional<MailLabelSync>, mailLabelSync, MailLabelSync, "mailLabelSync", std::nullopt, readMailLabelSync)             \
    X(StringMap, gmailLabelTints, GmailLabelTints, "gmailLabelTints", StringMap(), readStringMap)                               

namespace qb {

class LabelSettings : public SettingsArea, public MailLabelsStorage {
    QB_DECLARE_SETTINGS_AREA(LabelSettings, QB_LABEL_SETTINGS)

    using SettingsArea::writeValue;
    void writeValue(const QString &key, const std::optional<QList<MailLabel>> &value);
    void writeValue(const QString &key, const std::optional<MailLabelSync> &value);
    // The assignments are a JSON setting.
    void writeValue(const QString &key, const StringListMap &value);
};

} // namespace qb
