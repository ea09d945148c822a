#pragma once

// Replies that the language model writes for arriving mail, when the user
// asked for AI reply drafts: the request built from the message alone, and
// the hook the mail store calls.

#include "ai/AIStream.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace qb {

class MailMessage;

namespace ReplyDrafting {

// The system text for writing a whole email from a few words (no subject line).
const QString &systemPrompt();
// The standing instructions put before the prompt; the prompt alone when they are blank.
QString instructionsAhead(const QString &prompt, const QString &instructions);
// The prompt with the standing instructions after it; none when they are blank.
std::optional<QString> instructionsAfter(const QString &prompt, const QString &instructions);
// The text of a message as the model sees it: its body, else its HTML as
// text, else its snippet.
QString messageText(const MailMessage &message);
// The request for the reply a message needs.
AIRequest request(const MailMessage &message, const QString &instructions);

// The reply text, or none when AI is off, the application is gone or the
// model failed (logged, never thrown). `isOn` and `instructions` are read
// when the hook runs.
QCoro::Task<std::optional<QString>> writeReply(QPointer<QObject> alive, std::function<bool()> isOn,
                                               std::function<QString()> instructions, AIStreamer stream,
                                               MailMessage message);

} // namespace ReplyDrafting

} // namespace qb
