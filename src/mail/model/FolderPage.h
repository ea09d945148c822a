#pragma once

#include "mail/model/RemoteMessage.h"

#include <QList>
#include <QStringList>
#include <map>
#include <optional>
#include <set>

namespace qb {

// One listing of a folder's newest messages.
struct FolderPage {
    QList<RemoteMessage> messages;
    qint64 total = 0;
    quint32 uidValidity = 0;
    bool takesKeywords = false;
    std::optional<quint64> highestModSeq;
    std::optional<std::set<quint32>> keywordsKnown;   // listed messages whose keywords were read
    // A page made of the changes since a known state: the known messages
    // and the new ones above this UID, not the newest messages alone.
    std::optional<quint32> listedAbove;

    friend bool operator==(const FolderPage &a, const FolderPage &b);
};

// The flags of one message.
struct MessageFlags {
    bool isUnread = false;
    bool isFlagged = false;
    QStringList keywords;

    friend bool operator==(const MessageFlags &a, const MessageFlags &b);
};

// What changed in a folder since a known state.
struct FolderChanges {
    QList<RemoteMessage> newMessages;        // "new": above the known highest UID
    std::map<quint32, MessageFlags> flags;   // current flags of known messages that changed
    QList<quint32> vanished;
    qint64 total = 0;
    bool takesKeywords = false;
    std::optional<quint64> highestModSeq;
    // The server's next UID, when it told it: nothing lies between the
    // highest UID asked above and it when no new message came.
    std::optional<quint32> uidNext;

    friend bool operator==(const FolderChanges &a, const FolderChanges &b);
};

// The counts of one folder.
struct FolderCounts {
    qint64 total = 0;
    qint64 unread = 0;
    std::optional<quint32> nextUID;

    friend bool operator==(const FolderCounts &, const FolderCounts &) = default;
};

size_t qHash(const FolderPage &p, size_t seed = 0);
size_t qHash(const MessageFlags &f, size_t seed = 0);
size_t qHash(const FolderChanges &c, size_t seed = 0);
size_t qHash(const FolderCounts &c, size_t seed = 0);

} // namespace qb
