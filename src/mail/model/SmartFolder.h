#pragma once

#include "mail/model/SmartRule.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <utility>

namespace qb {

class MailMessage;

// A named saved search. Its id is what the smart-folder mailbox refers to.
struct SmartFolder {
    QString id;               // lower-cased UUID text, never changed
    QString name;
    bool matchesAll = true;   // every complete rule must match, or any one
    QList<SmartRule> rules;   // in the user's order; may hold incomplete rules

    friend bool operator==(const SmartFolder &, const SmartFolder &) = default;

    QJsonObject toJson() const;
    static SmartFolder fromJson(const QJsonObject &o);

    // A new folder as the sidebar makes it: a fresh id, no name, all rules
    // must match, and one empty From rule.
    static SmartFolder makeNew();
    // A fresh lower-cased UUID text, for folders and rules.
    static QString newID();

    // The complete rules in order; a folder without any matches nothing.
    QList<SmartRule> completeRules() const;
    // Whether one message belongs to the folder. Defined with the message
    // rules in qb_mail_smart.
    bool matches(const MailMessage &message, const SmartRule::Context &context) const;

    // The stored list, read folder by folder. A folder this version cannot
    // read (a rule field of a newer version, say) costs only itself: its
    // JSON is kept with its place so that writing the list back keeps it.
    struct StoredList {
        QList<SmartFolder> folders;
        QList<std::pair<qsizetype, QJsonValue>> unreadable; // place in the stored array, element
        friend bool operator==(const StoredList &, const StoredList &) = default;
    };
    // Throws DecodingError only when the data is not a JSON array.
    static StoredList decodeList(const QByteArray &data);
    static StoredList decodeList(const QJsonValue &array);
    // The list as a JSON array, with the unreadable folders put back at
    // their places (or at the end when the list has become shorter).
    static QJsonArray encodeArray(const QList<SmartFolder> &folders,
                                  const QList<std::pair<qsizetype, QJsonValue>> &unreadable = {});
    static QByteArray encodeList(const QList<SmartFolder> &folders,
                                 const QList<std::pair<qsizetype, QJsonValue>> &unreadable = {});
};

size_t qHash(const SmartFolder &f, size_t seed = 0) noexcept;

} // namespace qb
