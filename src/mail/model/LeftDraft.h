#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace qb {

// A draft's copy in an account's Drafts folder that is to go once the
// server can take the deletion: the draft was sent or let go while the copy
// went up, or while the server was away. Found by its Message-ID alone (a
// UID taken earlier may name another message by then); kept in the "later"
// table until the copy is gone.
struct LeftDraft {
    QString accountID;
    QString messageID;
    // The kept draft the copy went up from, when it did.
    std::optional<QUuid> kept;

    QString rowID() const { return accountID + QLatin1Char('|') + messageID; }

    QJsonObject toJson() const;
    static LeftDraft fromJson(const QJsonObject &o);
    friend bool operator==(const LeftDraft &, const LeftDraft &) = default;
};

} // namespace qb
