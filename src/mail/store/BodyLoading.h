#pragma once

#include "mail/model/MailSession.h"
#include "mail/model/RemoteBody.h"

#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;

// The messages of one folder to ask its server about at once.
struct BodyBatch {
    std::shared_ptr<MailSession> session;
    QString path;
    QList<quint32> uids;   // in the order the messages were given
    QSet<QString> ids;
};

// Where one message can be fetched: its account's open session, its UID and
// its folder's server path.
struct BodyTarget {
    std::shared_ptr<MailSession> session;
    quint32 uid = 0;
    QString path;
};

// A body carried whole by a new-mail notification.
struct MailArrival {
    quint32 u = 0;
    std::optional<QString> x;   // text
    std::optional<QString> h;   // HTML
    RemoteBody body() const;
};

// Cuts a list into the requests that fetch it: up to 12 in one; from 13 on a
// small first request of 4 (the top of the list shows sooner), then 20 each.
template<typename T>
QList<QList<T>> bodyPieces(const QList<T> &items)
{
    QList<QList<T>> pieces;
    if (items.isEmpty())
        return pieces;
    if (items.size() < 13) {
        pieces.append(items);
        return pieces;
    }
    pieces.append(items.mid(0, 4));
    for (qsizetype at = 4; at < items.size(); at += 20)
        pieces.append(items.mid(at, 20));
    return pieces;
}

// Which of a folder's messages read-ahead fetches: `candidates` newest first;
// past the first 50 only unread ones; then at most `limit`.
QList<MailMessage> readAheadChoice(const QList<MailMessage> &candidates, int limit);

} // namespace qb
