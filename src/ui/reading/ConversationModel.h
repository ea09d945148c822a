#pragma once

#include "mail/model/MailMessage.h"
#include "mail/store/ConversationThreads.h"

#include <QList>
#include <QSet>
#include <QString>

namespace qb {

// Threads for the reading views and the tools: a flat list of messages
// assembled into conversations (the `Conversation` value of the store).
namespace ConversationModel {

// The conversations of `messages` (any order), newest conversation first by
// its newest message; each holds its messages oldest first (equal dates by
// id) and is named by the first. Messages join when one replies to the
// other's Message-ID and the subjects agree (equal, one empty, or one
// containing the other), and, within one account, when they carry the same
// normalised subject and the people of one side (From, To, Cc without the
// user's own `ownAddresses`, lower case) are all among the people of the
// other side. Pure; any thread.
QList<Conversation> threads(const QList<MailMessage> &messages, const QSet<QString> &ownAddresses);

// The subject without reply and forward prefixes, words joined by single
// spaces, lower case; remembered for the process (at most 20,000 subjects,
// then the memory starts over). Any thread.
QString normalizedSubject(const QString &subject);
// How many subjects the memory holds now (for tests).
qsizetype rememberedSubjects();

// Whether `messages` keeps a conversation's order: oldest first, equal dates
// by id.
bool isConversationOrder(const QList<MailMessage> &messages);

} // namespace ConversationModel

size_t qHash(const Conversation &conversation, size_t seed = 0);

} // namespace qb
