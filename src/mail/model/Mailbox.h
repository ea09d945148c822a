#pragma once

#include "mail/model/MailFolder.h"

#include <QHash>
#include <QString>

namespace qb {

// What a message list shows. Not stored; used as a key of memo tables.
class Mailbox {
public:
    enum class Kind { allInboxes, starred, label, folder, all, scheduled, snoozed, vip, smartFolder };

    static Mailbox allInboxes() { return Mailbox(Kind::allInboxes); }
    static Mailbox starred() { return Mailbox(Kind::starred); }
    static Mailbox label(QString labelID) { return Mailbox(Kind::label, std::move(labelID)); }
    static Mailbox folder(QString folderID) { return Mailbox(Kind::folder, std::move(folderID)); }
    static Mailbox all(MailFolder::Role role) { Mailbox m(Kind::all); m.m_role = role; return m; }
    static Mailbox scheduled() { return Mailbox(Kind::scheduled); }
    static Mailbox snoozed() { return Mailbox(Kind::snoozed); }
    static Mailbox vip() { return Mailbox(Kind::vip); }
    static Mailbox smartFolder(QString smartFolderID) { return Mailbox(Kind::smartFolder, std::move(smartFolderID)); }

    Kind kind() const { return m_kind; }
    // The label, folder or smart folder id for those three kinds; empty otherwise.
    const QString &id() const { return m_id; }
    // The role of an `all` mailbox.
    MailFolder::Role role() const { return m_role; }

    friend bool operator==(const Mailbox &a, const Mailbox &b);

private:
    explicit Mailbox(Kind kind, QString id = {}) : m_kind(kind), m_id(std::move(id)) {}

    Kind m_kind;
    QString m_id;
    MailFolder::Role m_role = MailFolder::Role::custom;
};

size_t qHash(const Mailbox &m, size_t seed = 0);

} // namespace qb
