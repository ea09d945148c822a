/*
 * Gives the cache code one uniform set of free functions for reading a MailMessage, whether the
 * model offers a value as a method or as a field behind `->`. The id, subject and snippet come
 * back as values, while addresses, address lists and the account and folder ids come back as
 * references.
 */
#pragma once

// What the cache reads of a message, in one place.

#include "mail/model/MailMessage.h"

#include "platform/base/HTMLToText.h"

namespace qb::msg {

inline QString id(const MailMessage &m) { return m.id().text(); }
inline const QString &accountID(const MailMessage &m) { return m.accountID(); }
// A reference returned by these readers must not be kept longer than the message it was read from.
inline const QString &folderID(const MailMessage &m) { return m->folderID; }
inline std::optional<quint32> uid(const MailMessage &m) { return m->uid; }
inline Date date(const MailMessage &m) { return m->date; }
inline QString subject(const MailMessage &m) { return m->subject.text(); }
inline const MailAddress &from(const MailMessage &m) { return m->from; }
inline const QList<MailAddress> &to(const MailMessage &m) { return m->to; }
inline const QList<MailAddress> &cc(const MailMessage &m) { return m->cc; }
inline const QList<MailAddress> &bcc(const MailMessage &m) { return m->bcc; }
inline QString displaySnippet(const MailMessage &m) { return m->displaySnippet(); }

// The `qb::` prefix is needed: the bare name would find this very function and call it without
// end.
inline QString flatTextFromHTML(const QString &html) { return qb::flatTextFromHTML(html); }

} // namespace qb::msg
