#pragma once

#include "ai/AITypes.h"
#include "mail/model/MailAddress.h"

#include <QStringList>

namespace qb {

// The standing instructions before the prompt (what network models read).
QString instructionsAhead(const QString &prompt, const QString &instructions);
// The prompt with the standing instructions after it (what the on-device
// model reads), or nothing when there are none.
std::optional<QString> instructionsAfter(const QString &prompt, const QString &instructions);
// The request of Fix Grammar.
AIRequest grammarRequest(const QString &text);
// The model's answer made fit to replace `input`: fences and wrapping quotes
// gone, `input`'s surrounding whitespace kept; `input` itself when nothing is left.
QString cleanedAIText(const QString &answer, const QString &input);

// The system prompt of the drafting features: a whole email (with a subject
// line when asked) or the one sentence of a quick reply.
QString draftSystemPrompt(bool wholeEmail, bool withSubject);
// Its rule that every answer is an email, shared with the reply suggestions.
QString emailOnlyParagraph();
// A quick reply's answer as one line: non-blank lines trimmed and joined by
// one space, straight and curly double quotes off both ends.
QString oneLine(const QString &text);

// An address as a message header gives it: the bare address, or the name
// (in quotes when it holds a comma, an at sign or the like) and the address.
QString mailboxText(const MailAddress &address);

struct DraftParts {
    QString subject;
    QString body;
    QStringList to;
};
// A model-written email read into recipients, subject and body.
DraftParts splitDraftText(const QString &text);

} // namespace qb
