#pragma once

// The quick reply's AI draft: the request built from the message being
// answered and the few words the user typed, and the streamed answer read
// as one line, for the field to show as it grows.

#include "ai/AIStream.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class MailMessage;

namespace QuickReplyDraft {

// The user message: the message being answered (at most 8,000 characters of
// its text) and the request.
QString userMessage(const MailMessage &message, const QString &ask);
// The whole request: the one-sentence prompt with the standing instructions
// ahead of it (after it for an on-device model), and whether a model on the
// device may answer it.
AIRequest request(const MailMessage &message, const QString &ask, const QString &instructions);

struct Outcome {
    // The reply as one line; empty unless the draft succeeded.
    QString text;
    // The line for under the field when nothing usable came back.
    std::optional<QString> failure;
    // The reader cancelled the stream: the field stays as it is.
    bool cancelled = false;
};

// Reads `answer` to its end: `progress` gets the one-line text so far after
// each piece. Cancelling the stream (the caller keeps it) ends the read
// with `cancelled` and no further progress.
QCoro::Task<Outcome> read(std::shared_ptr<AIStream> answer, std::function<void(const QString &)> progress);

QString emptyAnswerText();
QString failureText(const AIError &error);

} // namespace QuickReplyDraft

} // namespace qb
