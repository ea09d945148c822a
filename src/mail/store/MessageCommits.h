#pragma once

// How an owner changes the stored messages. The store holds the table and
// commits every change of it itself (memos, revisions, the save, telling the
// views), and it builds the owners: so they call up to it through this, and
// the store implements it. An owner tested alone hands in a stand-in that
// edits its test's table.

#include "mail/store/ChangeHints.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace qb {

class ListState;
class MailMessage;
class StoredMessages;

class MessageCommits {
public:
    using Change = std::function<void(StoredMessages &table)>;
    // One commit of the stored messages: `change` edits the table, then the
    // change is told as `hints` say.
    virtual void changeMessages(store::ChangeHints hints, const Change &change) = 0;
    // The messages of `ids` leave the table, in one commit.
    virtual void removeStored(const QSet<QString> &ids) = 0;

protected:
    ~MessageCommits() = default;
};

// Mail a listing, a count or new mail brought that the table did not hold,
// stored in one commit (also when there is none), and mail the server says
// is gone taken out: quietly unless the selection holds one of them.
void commitArrived(MessageCommits &changes, const ListState &list, const QList<MailMessage> &messages);
void commitVanished(MessageCommits &changes, const ListState &list, const QSet<QString> &ids);

} // namespace qb
