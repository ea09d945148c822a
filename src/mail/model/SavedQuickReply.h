#pragma once

#include "mail/model/Draft.h"
#include "platform/base/Date.h"

#include <QJsonObject>
#include <QString>

namespace qb {

// The copy in Drafts of a reply written under a message, known as that
// reply's across quits, so that a reply sent to the message since ends it.
// Kept in the "later" table under "quickreply" while the copy is there.
struct SavedQuickReply {
    QString message;    // the store id of the message replied to
    QString answers;    // that message's Message-ID
    QString accountID;
    SavedDraft savedAs;
    Date since;

    QString rowID() const { return message; }
    // The draft whose discard removes the copy: found by its Message-ID
    // (new with every save) where it has one, as a UID taken in an earlier
    // run may name another message by then.
    Draft draft() const
    {
        Draft d;
        d.kind = Draft::Kind::reply;
        d.accountID = accountID;
        d.inReplyTo = answers;
        d.savedAs = savedAs;
        if (savedAs.messageID && !savedAs.messageID->isEmpty())
            d.savedAs->uid.reset();
        return d;
    }

    QJsonObject toJson() const;
    static SavedQuickReply fromJson(const QJsonObject &o);
    friend bool operator==(const SavedQuickReply &a, const SavedQuickReply &b)
    {
        return a.message == b.message && a.answers == b.answers && a.accountID == b.accountID && a.savedAs == b.savedAs
            && a.since == b.since;
    }
};

} // namespace qb
