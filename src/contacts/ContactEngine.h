#pragma once

#include "contacts/Contact.h"
#include "contacts/ContactIndex.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVarLengthArray>
#include <map>
#include <set>

namespace qb {

// The contacts kept up to date change by change: what one changed message
// adds to or takes from its correspondents is applied to them alone, and
// only their contacts are made again. Gives what ContactIndex::build gives
// for the same inputs. Not thread-safe: one pass at a time (the contact
// book runs them in order on one worker).
class ContactEngine {
public:
    // One pass's inputs. `whole`: `messages` is every stored message, else
    // only those changed since the last pass, with `removedIDs` gone. Each
    // message comes with its place in the store's order.
    struct Delta {
        bool whole = true;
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

    Result apply(const Delta &delta);
    qsizetype messageCount() const { return m_messages.size(); }

private:
    struct Message {
        MailMessage message;
        qint64 order = 0;
        std::optional<int> rank;   // none: never counts
        QString key;               // Message-ID, else id
    };
    // One counted message as one address met it.
    struct Involvement {
        Date date;
        qint64 order = 0;
        QString messageID;
        bool sent = false;
        QString name;
        QString written;
        QString accountID;
        bool unsubscribe = false;
    };
    struct Newest {
        bool operator()(const Involvement &a, const Involvement &b) const
        {
            if (a.date != b.date)
                return a.date > b.date;
            if (a.order != b.order)
                return a.order < b.order;
            return a.messageID < b.messageID;
        }
    };
    struct Recent {
        int rank = 0;
        QString email;
        QString name;
    };

    void reset(const Delta &delta);
    void upsert(const MailMessage &message, qint64 order);
    void remove(const QString &id);
    void addToGroup(const QString &key, const QString &id);
    void regroup(const QString &key);
    void count(const Message &m, bool adding);
    void setRecent(const QStringList &recent);
    void setImported(const QList<ImportedContact> &imported);
    std::optional<Contact> make(const QString &address) const;

    QHash<QString, MailFolder::Role> m_roles;
    QSet<QString> m_own;
    QStringList m_recentTexts;
    QList<ImportedContact> m_importedList;
    QHash<QString, Message> m_messages;                 // by id
    // key -> ids; nearly every group holds one message, so a list kept in
    // the entry rather than a set of its own
    QHash<QString, QVarLengthArray<QString, 1>> m_groups;
    QHash<QString, QString> m_chosen;                   // key -> id counted
    QHash<QString, std::set<Involvement, Newest>> m_involved;
    QHash<QString, QList<Recent>> m_recent;
    QHash<QString, QList<ImportedContact>> m_imported;
    QSet<QString> m_dirty;
    std::map<QString, Contact> m_contacts;
    bool m_started = false;
};

} // namespace qb
