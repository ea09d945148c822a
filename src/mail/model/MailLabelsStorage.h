#pragma once

#include "mail/model/MailLabel.h"
#include "mail/model/MailLabelSync.h"

#include <QList>
#include <QStringList>
#include <map>
#include <optional>

namespace qb {

// Where the label store keeps its three settings: "mailLabels",
// "mailLabelAssignments" and "mailLabelSync". The preferences store
// implements it; each setter writes through to the user defaults.
class MailLabelsStorage {
public:
    virtual ~MailLabelsStorage() = default;

    // None when the setting holds nothing or does not decode.
    virtual std::optional<QList<MailLabel>> mailLabels() const = 0;
    virtual void setMailLabels(const std::optional<QList<MailLabel>> &labels) = 0;

    // Message key -> label ids; empty when missing or undecodable.
    virtual std::map<QString, QStringList> mailLabelAssignments() const = 0;
    virtual void setMailLabelAssignments(const std::map<QString, QStringList> &assignments) = 0;

    // None when the setting holds nothing or does not decode.
    virtual std::optional<MailLabelSync> mailLabelSync() const = 0;
    virtual void setMailLabelSync(const std::optional<MailLabelSync> &sync) = 0;
};

// Keeps the three settings in memory (tests, and a store without user defaults).
class MemoryMailLabelsStorage : public MailLabelsStorage {
public:
    std::optional<QList<MailLabel>> mailLabels() const override { return labels; }
    void setMailLabels(const std::optional<QList<MailLabel>> &v) override
    {
        labels = v;
        ++writes;
    }
    std::map<QString, QStringList> mailLabelAssignments() const override { return assignments; }
    void setMailLabelAssignments(const std::map<QString, QStringList> &v) override
    {
        assignments = v;
        ++writes;
    }
    std::optional<MailLabelSync> mailLabelSync() const override { return sync; }
    void setMailLabelSync(const std::optional<MailLabelSync> &v) override
    {
        sync = v;
        ++writes;
    }

    std::optional<QList<MailLabel>> labels;
    std::map<QString, QStringList> assignments;
    std::optional<MailLabelSync> sync;
    int writes = 0;
};

} // namespace qb
