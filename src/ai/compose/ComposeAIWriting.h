#pragma once

// The composer's AI write box: the request built from the draft and what
// the user asked for, and the streamed answer read into subject, recipients
// and body, which go into the draft once the whole answer is in.

#include "ai/AIStream.h"
#include "ai/AITextHelpers.h"
#include "mail/model/Draft.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace qb {

class ComposeModel;

class ComposeAIWriting : public QObject {
    Q_OBJECT
public:
    // `stream` gives the AI service's answer to a request; `standing` reads
    // the user's standing instructions when a draft starts.
    ComposeAIWriting(ComposeModel *model, AIStreamer stream, std::function<QString()> standing,
                     QObject *parent = nullptr);
    ~ComposeAIWriting() override;

    // What the write box holds: what the email should say.
    QString instruction() const { return m_instruction; }
    void setInstruction(const QString &text);
    bool isDrafting() const { return m_drafting; }

    // Asks the model to write the email. When the answer is in, an empty
    // subject and an empty To are filled from it and `replaceWritten`
    // receives the body as plain text, for the editor to put above the
    // signature; the box empties. A failure goes to the compose model's
    // error and keeps the instruction. False when nothing started: a blank
    // instruction, or a draft already running.
    bool draft(std::function<void(const QString &body)> replaceWritten);
    // Stops a running draft; the draft and the instruction stay as they are.
    void stop();

    // The user's message: the draft so far (when it has text) and the request.
    static QString userMessage(const QString &body, const QString &instruction);
    static AIRequest request(const Draft &draft, const QString &instruction, const QString &standing);
    // The draft with the written subject and recipients, where it had none.
    static Draft filled(Draft draft, const DraftParts &written, bool hadSubject);
    // The line the composer shows for a failed draft.
    static QString failureText(const AIError &error);

Q_SIGNALS:
    void changed();

private:
    QPointer<ComposeModel> m_model;
    AIStreamer m_stream;
    std::function<QString()> m_standing;
    QString m_instruction;
    bool m_drafting = false;
    int m_run = 0;
    std::shared_ptr<AIStream> m_answer;
};

} // namespace qb
