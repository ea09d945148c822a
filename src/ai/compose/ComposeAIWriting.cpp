/*
 * Turns a typed instruction and the current draft into one AI request and writes the answer back
 * into the compose model. draft() builds the request, starts the stream and hands it to runDraft,
 * a coroutine that gathers the whole text and then calls back once. The callback splits the text
 * and merges it into the draft, or puts the failure on the model. m_run and m_drafting tie the
 * callback to its run, so an answer that arrives after stop() changes nothing.
 */
#include "ai/compose/ComposeAIWriting.h"

#include "ai/FallbackAIClient.h"
#include "mail/compose/ComposeModel.h"
#include "platform/base/Logging.h"
#include "platform/base/Text.h"

#include <QCoreApplication>

namespace qb {

ComposeAIWriting::ComposeAIWriting(ComposeModel *model, AIStreamer stream, std::function<QString()> standing,
                                   QObject *parent)
    : QObject(parent), m_model(model), m_stream(std::move(stream)), m_standing(std::move(standing))
{
}

ComposeAIWriting::~ComposeAIWriting()
{
    // The coroutine holds its own reference to the stream, so dropping m_answer would not end it;
    // it has to be cancelled.
    if (m_answer)
        m_answer->cancel();
}

void ComposeAIWriting::setInstruction(const QString &text)
{
    // Stores the text before comparing, so listeners read the new one; setting the same text again
    // signals nothing.
    if (std::exchange(m_instruction, text) != text)
        Q_EMIT changed();
}

QString ComposeAIWriting::userMessage(const QString &body, const QString &instruction)
{
    const QString request = QStringLiteral("Request (what the email should say): ") + instruction;
    if (text::trimmedWhitespaceAndNewlines(body).isEmpty())
        return request;
    return QStringLiteral("The draft so far, which may quote the message being answered:\n\n") + body
        + QStringLiteral("\n\n---\n\n") + request;
}

AIRequest ComposeAIWriting::request(const Draft &draft, const QString &instruction, const QString &standing)
{
    const bool hasSubject = !draft.subject.trimmed().isEmpty();
    const QString prompt = draftSystemPrompt(true, !hasSubject);
    AIRequest r;
    r.system = instructionsAhead(prompt, standing);
    r.onDeviceSystem = instructionsAfter(prompt, standing);
    r.messages = {AIMessage{AIMessage::Role::user, userMessage(draft.body, instruction)}};
    const bool hasBody = !text::trimmedWhitespaceAndNewlines(draft.body).isEmpty();
    r.suitsOnDevice = answersInRequestLanguage(instruction, standing, hasBody ? std::optional<QString>(draft.body)
                                                                              : std::nullopt);
    return r;
}

Draft ComposeAIWriting::filled(Draft draft, const DraftParts &written, bool hadSubject)
{
    // The subject goes by hadSubject, noted when the run started, but To by the draft passed in;
    // an empty part of the answer never clears a field.
    if (!hadSubject && !written.subject.isEmpty())
        draft.subject = written.subject;
    if (draft.to.isEmpty() && !written.to.isEmpty())
        draft.to = written.to;
    return draft;
}

QString ComposeAIWriting::failureText(const AIError &error)
{
    //: Under the composer's AI write box; the reason follows
    return QCoreApplication::translate("ComposeAIWriting", "Couldn't draft the email: %1").arg(error.description());
}

namespace {

// Collects the whole answer; nothing of it shows while it streams.
QCoro::Task<void> runDraft(QPointer<ComposeAIWriting> self, std::shared_ptr<AIStream> answer,
                           std::function<void(std::optional<AIError>, QString)> done)
{
    QString text;
    std::optional<AIError> error;
    try {
        text = co_await answer->collect();
    } catch (const AIFailure &failure) {
        error = failure.error();
    }
    if (!self)
        co_return;
    done(std::move(error), std::move(text));
}

} // namespace

bool ComposeAIWriting::draft(std::function<void(const QString &body)> replaceWritten)
{
    const QString instruction = text::trimmedWhitespaceAndNewlines(m_instruction);
    if (instruction.isEmpty() || m_drafting || !m_model)
        return false;
    m_model->setError(std::nullopt);
    const Draft &current = m_model->draft();
    const bool hadSubject = !current.subject.trimmed().isEmpty();
    const AIRequest r = request(current, instruction, m_standing ? m_standing() : QString());
    // Without a streamer the request fails through the same path as a real error, so the callback
    // needs no special case.
    m_answer = std::make_shared<AIStream>(m_stream ? m_stream(r) : AIStream::failing(AIError::notConfigured()));
    m_drafting = true;
    // Numbers the run: if run 1 is stopped, m_run goes to 2 and the next draft is run 3, so a late
    // answer to run 1 no longer matches.
    const int run = ++m_run;
    Q_EMIT changed();

    QPointer<ComposeAIWriting> self(this);
    auto done = [self, run, hadSubject, replaceWritten](std::optional<AIError> error, QString text) {
        // A stopped draft, or one that a newer one replaced, changes nothing.
        if (!self || self->m_run != run || !self->m_drafting || !self->m_model)
            return;
        self->m_drafting = false;
        self->m_answer.reset();
        if (error) {
            self->m_model->setError(failureText(*error));
        } else {
            const DraftParts written = splitDraftText(text);
            // Reads the model's draft again, so edits made to other fields while the answer
            // streamed are kept.
            self->m_model->setDraft(filled(self->m_model->draft(), written, hadSubject));
            if (!written.body.isEmpty() && replaceWritten)
                replaceWritten(written.body);
            self->m_instruction.clear();
        }
        Q_EMIT self->changed();
    };
    runDraft(self, m_answer, std::move(done));
    return true;
}

void ComposeAIWriting::stop()
{
    if (!m_drafting)
        return;
    // The run is retired before the cancel, so if cancelling completes the answer at once, its
    // callback already finds itself outdated.
    ++m_run;
    m_drafting = false;
    if (auto answer = std::exchange(m_answer, nullptr))
        answer->cancel();
    Q_EMIT changed();
}

} // namespace qb
