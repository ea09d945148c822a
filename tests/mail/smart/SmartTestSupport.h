/*
 * Builders for the messages and addresses the smart folder tests work on: message() fills in a few
 * fields, changed() adjusts others afterwards, and addresses() makes a list without display names.
 */
#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/MailMessage.h"
#include "platform/base/Date.h"

#include <QString>

namespace qb::test {

// A message with the few fields a test sets; the rest as a listing leaves them.
inline MailMessage message(const QString &id, const QString &from, const QString &subject = QString(),
                           Date date = Date(700'000'000), const QString &accountID = QStringLiteral("A1"),
                           const QString &folderID = QStringLiteral("inbox"))
{
    MailMessageFields f(id, accountID);
    f.folderID = folderID;
    const qsizetype lt = from.indexOf(QLatin1Char('<'));
    if (lt >= 0)
        f.from = MailAddress(from.left(lt).trimmed(), from.mid(lt + 1).chopped(1));
    else
        f.from = MailAddress(QString(), from);
    f.subject = subject;
    f.date = date;
    return MailMessage(std::move(f));
}

template<typename Change>
MailMessage changed(MailMessage m, Change &&change)
{
    m.update(std::forward<Change>(change));
    return m;
}

inline QList<MailAddress> addresses(std::initializer_list<const char *> emails)
{
    QList<MailAddress> out;
    for (const char *e : emails)
        out.append(MailAddress(QString(), QString::fromUtf8(e)));
    return out;
}

} // namespace qb::test
