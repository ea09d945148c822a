#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

namespace qb {

class MailMessage;

// The key under which a message's labels are kept: account id, "|", then the
// Message-ID when the message has one, else its local id. Every copy of a
// message within one account shares it.
QString labelMessageKey(const QString &accountID, const std::optional<QString> &messageID, const QString &localID);

// Keyword bookkeeping of the label store, saved in the setting "mailLabelSync".
struct MailLabelSync {
    // message key -> label id -> wanted (true: must be on, false: must be off)
    std::map<QString, std::map<QString, bool>> pending;
    // keyword of an earlier name -> label id
    std::map<QString, QString> formerKeywords;
    // keyword of a deleted label -> message keys that carried it
    std::map<QString, std::set<QString>> retiredKeywords;

    QJsonObject toJson() const;
    static MailLabelSync fromJson(const QJsonObject &o);
    bool operator==(const MailLabelSync &) const = default;
};

// Keywords to add to and remove from one message on the server.
struct KeywordChanges {
    QStringList add;
    QStringList remove;

    bool isEmpty() const { return add.isEmpty() && remove.isEmpty(); }
    bool operator==(const KeywordChanges &) const = default;
};

} // namespace qb
