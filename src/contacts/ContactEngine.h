#pragma once

#include "contacts/Contact.h"
#include "contacts/ImportedContact.h"
#include "mail/model/MailFolder.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>
#include <vector>

namespace qb {

class MailMessage;

// The contacts kept up to date change by change: what one changed message
// adds to or takes from its correspondents is applied to them alone, and
// only their contacts are made again. Gives what ContactIndex::build gives
// for the same inputs. Keeps numbers per message, beside a reference to the
// message it shares with the store. Not thread-safe: one pass at a time
// (the contact book runs them in order on one worker).
class ContactEngine {
public:
    // One pass's inputs. `whole`: the stored messages are those of `table`
    // (its parts one after the other, each message's place its order), then
    // `messages` (one replaces an earlier message with its id), less
    // `removedIDs`. Else `messages` are those changed since the last pass,
    // with `removedIDs` gone. `orders`: each of `messages`' place in the
    // store's order.
    struct Delta {
        bool whole = true;
        std::vector<std::shared_ptr<const std::vector<MailMessage>>> table;
        QList<MailMessage> messages;
        QList<qint64> orders;
        QStringList removedIDs;
        QHash<QString, MailFolder::Role> folderRoles;
        QSet<QString> ownAddresses;
        QStringList recentRecipients;
        QList<ImportedContact> imported;
    };
    struct Result {
        bool changed = false;          // the contacts differ from the last result
        QList<Contact> contacts;       // sorted by id; empty when unchanged
        qsizetype messageCount = 0;
    };

    ContactEngine();
    ~ContactEngine();
    ContactEngine(const ContactEngine &) = delete;
    ContactEngine &operator=(const ContactEngine &) = delete;

    Result apply(const Delta &delta);
    qsizetype messageCount() const;
    // What its own structures hold, in bytes (the messages are the store's).
    std::size_t heldBytes() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace qb
