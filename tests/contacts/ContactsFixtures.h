/*
 * Builds messages and index inputs for the contact tests out of plain strings. mail() makes one
 * message, and inputs() wraps a list of them with a fixed set of folder roles and one own address.
 * The two fit together through the folder ids: mail() files under "in" unless told otherwise,
 * which inputs() maps to the inbox role.
 */
#pragma once

#include "contacts/ContactIndex.h"
#include "mail/model/MailMessage.h"

#include <QRandomGenerator>

namespace qb::test {

// A message from `from` to `to` (each "Name <address>" or an address).
inline MailMessage mail(const QString &id, const QString &from, const QStringList &to, double date,
                        const QString &folder = QStringLiteral("in"), const QString &account = QStringLiteral("acct"),
                        std::optional<QString> messageID = std::nullopt)
{
    MailMessageFields f(id, account);
    f.folderID = folder;
    // A string that parse() turns down still gives a sender, with an empty name and the text
    // itself as the address.
    f.from = MailAddress::parse(from).value_or(MailAddress(QString(), from));
    for (const QString &t : to)
        f.to.append(MailAddress::parse(t).value_or(MailAddress(QString(), t)));
    f.date = Date(date);
    f.messageID = std::move(messageID);
    f.subject = QStringLiteral("Subject ") + id;
    return MailMessage(std::move(f));
}

inline ContactIndex::Inputs inputs(QList<MailMessage> messages)
{
    ContactIndex::Inputs in;
    in.messages = std::move(messages);
    in.folderRoles = {{QStringLiteral("in"), MailFolder::Role::inbox},   {QStringLiteral("sent"), MailFolder::Role::sent},
                      {QStringLiteral("arch"), MailFolder::Role::archive}, {QStringLiteral("trash"), MailFolder::Role::trash},
                      {QStringLiteral("drafts"), MailFolder::Role::drafts}, {QStringLiteral("spam"), MailFolder::Role::spam},
                      {QStringLiteral("work"), MailFolder::Role::custom}};
    in.ownAddresses = {QStringLiteral("me@home.example")};
    return in;
}

} // namespace qb::test
