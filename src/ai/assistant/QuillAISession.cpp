// The assistant's chat and its runs: turns of the agent, tool calls in the
// model's order, the paced reveal of answer text, and the cards' stages.

#include "ai/assistant/QuillAISession.h"

#include "settings/PreferencesStore.h"
#include "mail/model/Localized.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/MessageMoves.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/MessageActions.h"
#include "mail/text/ComposeHTML.h"
#include "platform/base/WorkPools.h"

#include <QCoro/QCoroFuture>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

namespace qb {

namespace {

// Runs the assistant's chat on two lists: m_items, the rows on screen, and m_history, the messages
// the model gets. send() and retry() call startRun(), which spawns perform(); each turn there
// sends the history, streams text into an answer row and passes tool calls to runTool(), and a
// turn without calls ends the run. revealStep() moves received text into view at its own pace.
// Actions on cards change their rows and can leave notes in m_aside for the next send(). clear()
// and the destructor raise m_generation, so that coroutines still waiting can tell that their chat
// is gone.
constexpr int lastTurn = 11;
constexpr int revealDivisor = 24;

// The measure that trimHistory() holds against historyBudget. It adds up string sizes, not tokens,
// and leaves out call ids. trimHistory() both adds and subtracts with it, so the running total
// stays exact.
qsizetype messageSize(const AgentMessage &m)
{
    qsizetype n = m.text.size() + m.content.size() + m.blocks.value_or(QString()).size();
    for (const AgentToolCall &c : m.calls)
        n += c.arguments.size() + c.name.size();
    return n;
}

bool isBreak(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\n'); }

// Steps over a surrogate pair as one, so that text is never cut inside an emoji. A high surrogate
// at the very end counts as one step. The result can lie past the end, so callers compare it with
// the size before they index.
qsizetype nextCharacter(const QString &text, qsizetype at)
{
    if (at < text.size() && text[at].isHighSurrogate() && at + 1 < text.size())
        return at + 2;
    return at + 1;
}

// Leaves out low surrogates, so a pair counts once: a letter and an emoji outside the basic plane
// take three code units and count as 2.
qsizetype characterCount(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text[i].isLowSurrogate())
            ++n;
    return n;
}

} // namespace

QuillAISession::QuillAISession(std::shared_ptr<QuillAIToolbox> toolbox, MakeAgent client, SystemPrompt system, QObject *parent)
    : QObject(parent), m_toolbox(std::move(toolbox)), m_client(std::move(client)), m_system(std::move(system))
{
    // A precise timer keeps the ticks even, where a coarse one may drift by some percent.
    // perform() starts it; it stops itself once revealStep() has nothing left to wait for.
    m_reveal.setTimerType(Qt::PreciseTimer);
    connect(&m_reveal, &QTimer::timeout, this, [this] {
        if (!revealStep())
            m_reveal.stop();
    });
}

QuillAISession::~QuillAISession()
{
    // Raised before the cancel: a QPointer to this object is still set during this destructor, so
    // for a run that resumes now, only the generation tells it to leave the members alone.
    ++m_generation;
    m_run.cancel();
}

// Rows come and go while coroutines wait, so they remember a row's id and look up its index again
// after each wait.
std::optional<qsizetype> QuillAISession::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].id == id)
            return i;
    return std::nullopt;
}

void QuillAISession::setInput(const QString &text)
{
    if (text == m_input)
        return;
    m_input = text;
    emit inputChanged();
}

void QuillAISession::setScope(std::optional<QString> scope)
{
    // Set before the comparison, so the toolbox gets the scope even when the session's own copy
    // already matches. scopeNote() reads m_scope on each turn, so a change during a run reaches
    // the model with the next turn.
    m_toolbox->scope = scope;
    if (scope == m_scope)
        return;
    m_scope = std::move(scope);
    emit scopeChanged();
}

// The signal goes out after the list has changed, so a listener can read the new row at the given
// index. The same holds for removing and replacing.
qsizetype QuillAISession::append(Item item)
{
    m_items.append(std::move(item));
    emit itemInserted(m_items.size() - 1);
    return m_items.size() - 1;
}

void QuillAISession::removeAt(qsizetype index)
{
    m_items.removeAt(index);
    emit itemRemoved(index);
}

void QuillAISession::replaceAt(qsizetype index, Item item)
{
    m_items[index] = std::move(item);
    emit itemChanged(index);
}

void QuillAISession::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
}

void QuillAISession::setFailure(std::optional<AIError> failure)
{
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    emit failureChanged();
}

// Files alone are enough to send. During a run nothing happens, and the typed text and the files
// stay where they are for later.
void QuillAISession::send()
{
    const QString text = trimmedBlank(m_input);
    if (text.isEmpty() && m_pending.isEmpty())
        return;
    if (m_running)
        return;
    setInput(QString());
    // Emptied before the signal, so listeners see no pending files, while the taken ones live on
    // in this local list.
    const QList<File> taken = std::exchange(m_pending, {});
    emit pendingChanged();
    Item request;
    request.kind = Kind::request;
    request.text = text;
    for (const File &f : taken)
        request.files.append(f.attachment.filename);
    append(std::move(request));
    // The toolbox must know the files before the run starts, since the message below gives the
    // model their ids to use in tool calls.
    for (const File &f : taken)
        m_toolbox->files.insert(f.id, f.attachment);
    // A file may carry words from anywhere.
    if (!taken.isEmpty())
        m_toolbox->noteOutsideText(QStringLiteral("your files"));
    // The row shows just the file names, but the model's message adds ids and sizes. For a third
    // file of 12,000 bytes the entry reads like "report.pdf (file_id f3, 12 kB)", with the number
    // written as the user's locale does.
    QString message = text;
    if (!taken.isEmpty()) {
        QStringList entries;
        for (const File &f : taken)
            entries.append(f.attachment.filename + QStringLiteral(" (file_id ") + f.id + QStringLiteral(", ")
                           + QLocale().formattedDataSize(f.attachment.data.size(), 0, QLocale::DataSizeSIFormat)
                           + QLatin1Char(')'));
        if (!message.isEmpty())
            message += QStringLiteral("\n\n");
        message += QStringLiteral("[The user attached: ") + entries.join(QStringLiteral(", ")) + QStringLiteral(".]");
    }
    // Tells the model what the user did on the cards since the last message, ahead of the new
    // text. The notes are cleared so that each is told once; retry() still repeats them, as they
    // are now part of the message in the history.
    if (!m_aside.isEmpty()) {
        message = QStringLiteral("(Since your last answer: ") + m_aside.join(QLatin1Char(' ')) + QStringLiteral(")\n\n") + message;
        m_aside.clear();
    }
    m_history.append(AgentMessage::user(message));
    startRun();
}

bool QuillAISession::attach(OutgoingAttachment attachment)
{
    // The limit is 25 × 1024 × 1024 bytes; a file of exactly that size is still accepted. The
    // caller learns of a refusal only from the false returned here.
    if (attachment.data.size() > 26214400)
        return false;
    // Neither removeFile() nor clear() lowers this count, so a later file doesn't take the id of
    // one the model may have read about.
    ++m_filesGiven;
    m_pending.append({QStringLiteral("f") + QString::number(m_filesGiven), std::move(attachment)});
    emit pendingChanged();
    return true;
}

// Reaches only files still waiting to be sent. Once send() has taken a file, it stays in the
// toolbox until clear().
void QuillAISession::removeFile(const QString &id)
{
    const auto removed = m_pending.removeIf([&](const File &f) { return f.id == id; });
    if (removed > 0)
        emit pendingChanged();
}

void QuillAISession::clear()
{
    // Raised first, so that a run resumed by the cancel already counts as stale and adds nothing
    // to the lists emptied below.
    ++m_generation;
    m_run.cancel();
    m_reveal.stop();
    m_items.clear();
    m_history.clear();
    m_aside.clear();
    m_pending.clear();
    m_toolbox->files.clear();
    m_toolbox->foundPaths.clear();
    // The marks of outside text belong to the conversation that read it, so they go together with
    // its history and files.
    m_toolbox->readOutsideText = false;
    m_toolbox->readFrom.clear();
    setFailure(std::nullopt);
    // Needed here because the old run skips its own setRunning(false) once the generation differs.
    setRunning(false);
    emit pendingChanged();
    emit itemsReset();
}

// Goes back to the last user message and asks again from there. Of user, answer, user, tool call,
// tool result, the first three stay and the run starts anew from the third.
void QuillAISession::retry()
{
    if (m_running)
        return;
    qsizetype last = -1;
    for (qsizetype i = m_history.size() - 1; i >= 0; --i)
        if (m_history[i].kind == AgentMessage::Kind::user) {
            last = i;
            break;
        }
    if (last < 0)
        return;
    m_history.resize(last + 1);
    // Takes away only a failure row at the very end. Answers and cards from the failed run stay on
    // screen, though the model no longer has their messages.
    if (!m_items.isEmpty() && m_items.last().kind == Kind::failure)
        removeAt(m_items.size() - 1);
    startRun();
}

// Only asks the run to end. The generation stays the same, so perform() can still keep the partial
// text and fill in results for open tool calls, and startRun()'s coroutine then clears the running
// state.
void QuillAISession::stop()
{
    m_run.cancel();
}

void QuillAISession::startRun()
{
    setFailure(std::nullopt);
    setRunning(true);
    // Captured now, so this run can later tell whether clear() has come in between. A newer run
    // may then own the running state, and this one must not switch it off.
    const quint64 generation = m_generation;
    QPointer<QuillAISession> self(this);
    m_run = TaskHandle::spawn([self, generation](CancellationToken token) -> QCoro::Task<void> {
        co_await perform(self, generation, token);
        if (self && self->m_generation == generation) {
            self->setRunning(false);
            self->endStreaming();
        }
    });
}

// Settles answer rows that a stop or a failure left marked as streaming. A turn that completes has
// already cleared its own mark in perform().
void QuillAISession::endStreaming()
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].kind == Kind::answer && m_items[i].answer.isStreaming) {
            Item item = m_items[i];
            item.answer.isStreaming = false;
            replaceAt(i, std::move(item));
        }
}

// Records a failure twice: as state, and as a row in the chat. An error that isn't an AIFailure
// comes with no AIError, so only the row tells of it.
void QuillAISession::fail(const std::optional<AIError> &error, const QString &text)
{
    setFailure(error);
    Item row;
    row.kind = Kind::failure;
    row.text = text;
    append(std::move(row));
}

QString QuillAISession::trimmedNoticeText()
{
    return localized("The oldest messages of this chat were left out to make room.",
                     "The oldest messages of this chat were left out to make room.",
                     "A line in the assistant's chat: the model no longer sees the start of a long conversation.");
}

// Drops the oldest exchanges until the history fits historyBudget and returns whether any went. It
// runs before each turn, because tool results can make the history grow within one run.
bool QuillAISession::trimHistory()
{
    qsizetype size = 0;
    for (const AgentMessage &m : std::as_const(m_history))
        size += messageSize(m);
    bool trimmed = false;
    // Whole exchanges go, from a user message up to the next one, so that no
    // tool result is left without its call.
    while (size > historyBudget) {
        qsizetype next = -1;
        // Starts at 1 to find where the second exchange begins. With user, answer, user, next is 2
        // and the first two messages go. With one exchange left none is found, so the current
        // question stays even when it is over the budget.
        for (qsizetype i = 1; i < m_history.size(); ++i)
            if (m_history[i].kind == AgentMessage::Kind::user) {
                next = i;
                break;
            }
        if (next < 0)
            break;
        for (qsizetype i = 0; i < next; ++i)
            size -= messageSize(m_history[i]);
        m_history.remove(0, next);
        trimmed = true;
    }
    // One row tells the user, however many exchanges this call removed.
    if (trimmed) {
        Item notice;
        notice.kind = Kind::activity;
        notice.activity.title = trimmedNoticeText();
        append(std::move(notice));
    }
    return trimmed;
}

// The agent's loop. It works through the QPointer and not through this, since the session can be
// deleted at any co_await; after each wait it checks alive() before touching members.
QCoro::Task<void> QuillAISession::perform(QPointer<QuillAISession> self, quint64 generation, CancellationToken token)
{
    // False once the session has been deleted or cleared. A plain stop leaves it true, so stopping
    // is checked on the token instead.
    auto alive = [&] { return self && self->m_generation == generation; };
    std::shared_ptr<const AgentClient> agent;
    try {
        agent = co_await self->m_client();
    } catch (const AIFailure &failure) {
        if (alive())
            self->fail(failure.error(), failure.error().description());
        co_return;
    } catch (const std::exception &error) {
        if (alive())
            self->fail(std::nullopt, QString::fromUtf8(error.what()));
        co_return;
    }
    if (!alive() || token.isCancelled() || !agent)
        co_return;
    for (int turn = 0;; ++turn) {
        self->trimHistory();
        AgentRequest request;
        // Asked for again on each turn, so a long run gets the current time and scope.
        request.system = (self->m_system ? self->m_system() : QString()) + self->scopeNote();
        request.messages = self->m_history;
        request.tools = quillAITools();
        request.maxTokens = 6000;
        AgentStream stream = agent->run(request);
        // The callback holds a reference to this turn's stream, so the registration is reset once
        // reading has ended or failed, and the stream isn't cancelled through it later.
        CancellationRegistration registration = token.onCancel([&stream] { stream.cancel(); });
        std::optional<QUuid> answerID;
        QString received;
        QList<AgentToolCall> calls;
        std::optional<QString> blocks;
        bool refused = false;
        try {
            while (auto event = co_await stream.next()) {
                if (!alive())
                    co_return;
                if (event->kind == AgentEvent::Kind::text) {
                    received += event->text;
                    // The row is made with the first piece of text, so a turn that only calls
                    // tools leaves no empty answer. The timer may still be running from an earlier
                    // answer, and then it simply goes on.
                    if (!answerID) {
                        Item row;
                        row.kind = Kind::answer;
                        row.answer.isStreaming = true;
                        answerID = row.id;
                        self->append(std::move(row));
                        if (!self->m_reveal.isActive())
                            self->m_reveal.start(self->revealTickMs);
                    }
                    // Stores the whole text so far, not just the new piece. The row is copied
                    // first, which keeps the part that revealStep() has already shown.
                    if (const auto at = self->indexOf(*answerID)) {
                        Item row = self->m_items[*at];
                        row.answer.received = received;
                        self->replaceAt(*at, std::move(row));
                    }
                } else if (event->kind == AgentEvent::Kind::finished) {
                    calls = event->calls;
                    blocks = event->blocks;
                } else {
                    // An event that is neither text nor finished counts as a refusal. Reading
                    // stops at once, which is why the stream is cancelled further down.
                    refused = true;
                    break;
                }
            }
        } catch (const AIFailure &failure) {
            registration.reset();
            if (alive())
                self->fail(failure.error(), failure.error().description());
            co_return;
        }
        registration.reset();
        if (!alive())
            co_return;
        // The refused turn adds nothing to the history, so its last message is still one the model
        // can answer on retry().
        if (refused) {
            stream.cancel();
            self->fail(AIError::refused(), AIError::refused().description());
            co_return;
        }
        // After a stop the partial text is kept, so the model knows what the user has read. The
        // calls are left out, because they won't run and a call without a result would spoil the
        // conversation.
        if (token.isCancelled()) {
            if (!received.isEmpty())
                self->m_history.append(AgentMessage::assistant(received, {}, std::nullopt));
            co_return;
        }
        // Goes in before the tools run, since runTool() appends each result and a result has to
        // follow the message that made the call.
        self->m_history.append(AgentMessage::assistant(received, calls, blocks));
        if (answerID)
            if (const auto at = self->indexOf(*answerID)) {
                Item row = self->m_items[*at];
                // Means that no more text will come, not that all of it is visible; revealStep()
                // goes on until shown has caught up.
                row.answer.isStreaming = false;
                self->replaceAt(*at, std::move(row));
            }
        if (calls.isEmpty())
            co_return;
        // One call at a time, so a later call sees what an earlier one changed, and the results
        // stand in the order of the calls.
        for (qsizetype i = 0; i < calls.size(); ++i) {
            co_await runTool(self, generation, calls[i]);
            if (!alive())
                co_return;
            // The call that was running has its result already, so filling in starts with the next
            // one: a stop during the first of three calls leaves two to fill.
            if (token.isCancelled()) {
                // Every call of the turn gets a result, or the provider
                // refuses every later request of this conversation.
                for (qsizetype j = i + 1; j < calls.size(); ++j)
                    self->m_history.append(AgentMessage::toolResult(calls[j].id, calls[j].name, stoppedResult(), true));
                co_return;
            }
        }
        // Turns count from 0, so with lastTurn at 11 the run ends after its twelfth turn if that
        // one still called tools. Its results are already in the history, so the user can carry on
        // with a new message.
        if (turn >= lastTurn) {
            Item row;
            row.kind = Kind::failure;
            row.text = localized("QuillAI stopped after many steps. Ask again, a little more narrowly.");
            self->append(std::move(row));
            co_return;
        }
    }
}

QCoro::Task<void> QuillAISession::runTool(QPointer<QuillAISession> self, quint64 generation, AgentToolCall call)
{
    auto alive = [&] { return self && self->m_generation == generation; };
    Item row;
    row.kind = Kind::activity;
    row.activity.title = QuillAIToolbox::activityTitle(call.name, call.arguments);
    row.activity.isRunning = true;
    const QUuid rowID = row.id;
    self->append(std::move(row));
    // A reference of its own keeps the toolbox alive while the tool runs, even if the session is
    // deleted meanwhile.
    const std::shared_ptr<QuillAIToolbox> toolbox = self->m_toolbox;
    const QuillAIOutcome outcome = co_await toolbox->run(call);
    if (!alive())
        co_return;
    // Comes before the row is looked up, so the call gets its result whether the row is still
    // there, is gone or gives way to a card.
    self->m_history.append(AgentMessage::toolResult(call.id, call.name, outcome.content, outcome.isError));
    const auto at = self->indexOf(rowID);
    if (!at)
        co_return;
    // The activity row gives way to an email card at the end of the chat. It holds the draft and
    // the model's own text apart, because changeAccount() builds the body again from that text.
    if (outcome.effect && outcome.effect->kind == QuillAIEffect::Kind::draft) {
        self->removeAt(*at);
        Item card;
        card.kind = Kind::email;
        card.email.draft = outcome.effect->draft;
        card.email.text = outcome.effect->text;
        card.email.fileFolders = outcome.effect->fileFolders;
        card.email.quote = outcome.effect->quote;
        card.email.answered = outcome.effect->answered;
        self->append(std::move(card));
        co_return;
    }
    // The card keeps the exact messages that the tool named, and confirmDeletion() acts on those
    // ids without searching again.
    if (outcome.effect && outcome.effect->kind == QuillAIEffect::Kind::trash) {
        self->removeAt(*at);
        Item card;
        card.kind = Kind::deletion;
        card.deletion.ids = outcome.effect->found;
        card.deletion.description = outcome.effect->text;
        self->append(std::move(card));
        co_return;
    }
    // The arguments are kept as they came, because openEvent() hands them to the host when the
    // user opens the card.
    if (outcome.effect && outcome.effect->kind == QuillAIEffect::Kind::event) {
        self->removeAt(*at);
        Item card;
        card.kind = Kind::event;
        card.event.arguments = outcome.effect->arguments;
        card.event.title = outcome.effect->text;
        card.event.when = outcome.effect->when;
        card.event.readFrom = outcome.effect->readFrom;
        self->append(std::move(card));
        co_return;
    }
    Item updated = self->m_items[*at];
    updated.activity.isRunning = false;
    updated.activity.isError = outcome.isError;
    updated.activity.note = outcome.note;
    // A change puts what was done in place of the tool's title and keeps what is needed to undo
    // it. Other effects only list the messages they found.
    if (outcome.effect && outcome.effect->kind == QuillAIEffect::Kind::change) {
        updated.activity.title = outcome.effect->text;
        updated.activity.change = outcome.effect->text;
        updated.activity.undo = outcome.effect->undo;
    } else if (outcome.effect) {
        updated.activity.found = outcome.effect->found;
    }
    // A step that succeeded and has nothing to show leaves no row behind. Errors, effects and
    // notes stay, and so does open_settings.
    if (!outcome.isError && !outcome.effect && !outcome.note && call.name != QLatin1String("open_settings"))
        self->removeAt(*at);
    else
        self->replaceAt(*at, std::move(updated));
}

// One tick of the reveal: moves some whole words from received to shown in each answer that lags
// behind. Returns whether the timer should go on.
bool QuillAISession::revealStep()
{
    bool short_ = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].kind != Kind::answer)
            continue;
        const Answer &answer = m_items[i].answer;
        if (answer.shown.size() >= answer.received.size())
            continue;
        const QString rest = answer.received.mid(answer.shown.size());
        const qsizetype r = characterCount(rest);
        // The more text is waiting, the more words a tick shows: with 240 characters left it is
        // 240 / 24 = 10 words, with 48 it is 2, and below 24 it is still 1, so the end is always
        // reached.
        const qsizetype words = r < revealDivisor ? 1 : r / revealDivisor;
        qsizetype pos = 0;
        for (qsizetype w = 0; w < words && pos < rest.size(); ++w) {
            // Steps once before looking for a break, because the rest usually starts with the
            // break where the last tick ended. From "the mail is", one word gives "the"; the next
            // tick starts at " mail is" and gives " mail".
            pos = nextCharacter(rest, pos);
            while (pos < rest.size() && !isBreak(rest[pos]))
                pos = nextCharacter(rest, pos);
        }
        Item item = m_items[i];
        item.answer.shown += rest.left(pos);
        const bool still = item.answer.shown.size() < item.answer.received.size();
        replaceAt(i, std::move(item));
        if (!short_ && still)
            short_ = true;
    }
    // While a run is on, the timer goes on even when all text is shown. perform() starts it only
    // when it makes an answer row, so more text for the same row would otherwise stay hidden.
    return short_ || m_running;
}

// An addition to the system prompt, empty when no account is chosen, when there is no mail or when
// the directory doesn't find the account.
QString QuillAISession::scopeNote() const
{
    if (!m_scope || !m_toolbox->mail)
        return {};
    const auto account = m_toolbox->mail.directory->account(*m_scope);
    if (!account)
        return {};
    return QStringLiteral("\nThe user chose to work in one account only: ") + account->displayName() + QStringLiteral(" <")
           + account->address
           + QStringLiteral(">. Find, read, file and write in it alone; a new email goes from it unless the user says "
                            "otherwise. The tools show that account's mail only.");
}

// ---- cards ----

template<typename F>
void QuillAISession::changeEmail(const QUuid &id, F &&change)
{
    // Works on a copy, and change returns whether to keep it. On false the row stays as it was and
    // no signal goes out; an unknown id or another kind of row is ignored.
    const auto at = indexOf(id);
    if (!at || m_items[*at].kind != Kind::email)
        return;
    Item item = m_items[*at];
    if (change(item.email))
        replaceAt(*at, std::move(item));
}

// Takes edits only while the card is ready, so a draft being sent, already sent or open in the
// composer doesn't change underneath. setCc() and setSubject() keep the same rule.
void QuillAISession::setTo(const QUuid &id, const QStringList &to)
{
    changeEmail(id, [&](Email &e) {
        if (e.stage != Email::Stage::ready)
            return false;
        e.draft.to = to;
        return true;
    });
}

void QuillAISession::setCc(const QUuid &id, const QStringList &cc)
{
    changeEmail(id, [&](Email &e) {
        if (e.stage != Email::Stage::ready)
            return false;
        e.draft.cc = cc;
        return true;
    });
}

void QuillAISession::setSubject(const QUuid &id, const QString &subject)
{
    changeEmail(id, [&](Email &e) {
        if (e.stage != Email::Stage::ready)
            return false;
        e.draft.subject = subject;
        return true;
    });
}

void QuillAISession::setSending(const QUuid &id, bool sending)
{
    changeEmail(id, [&](Email &e) {
        e.stage = sending ? Email::Stage::sending : Email::Stage::ready;
        // Only a new attempt clears the old problem; going back to ready leaves it on the card.
        if (sending)
            e.problem.reset();
        return true;
    });
}

// Besides the stage, this leaves a note for the model, whose own history ends with the card being
// offered and says nothing of what the user did next.
void QuillAISession::emailSent(const QUuid &id)
{
    changeEmail(id, [&](Email &e) {
        e.stage = Email::Stage::sent;
        m_aside.append(QStringLiteral("The user sent the email \u201c") + e.draft.subject + QStringLiteral("\u201d to ")
                       + e.draft.to.join(QStringLiteral(", ")) + QLatin1Char('.'));
        return true;
    });
}

void QuillAISession::emailSaved(const QUuid &id)
{
    changeEmail(id, [&](Email &e) {
        e.stage = Email::Stage::saved;
        m_aside.append(QStringLiteral("The user saved the email \u201c") + e.draft.subject + QStringLiteral("\u201d in the Drafts folder."));
        return true;
    });
}

void QuillAISession::emailOpened(const QUuid &id)
{
    changeEmail(id, [&](Email &e) {
        // While the stage is editing, the card's own fields are locked. emailReturned() or
        // emailLeftComposer() ends it.
        e.stage = Email::Stage::editing;
        m_aside.append(QStringLiteral("The user opened the email \u201c") + e.draft.subject
                       + QStringLiteral("\u201d in the composer to finish it there."));
        return true;
    });
}

void QuillAISession::emailLeftComposer(const QUuid &id, Email::Stage stage)
{
    changeEmail(id, [&](Email &e) {
        // Counts only while the composer has the email. If emailReturned() has already made the
        // card ready again, a late call neither overrides that nor adds a second note.
        if (e.stage != Email::Stage::editing)
            return false;
        e.stage = stage;
        // The subject goes between did and what, so both must pick the same case: for a sent
        // email, "The user sent the email", the subject, then "from the composer." A stage other
        // than sent or saved is told as discarded.
        const QString what = stage == Email::Stage::sent    ? QStringLiteral("\u201d from the composer.")
                             : stage == Email::Stage::saved ? QStringLiteral("\u201d in Drafts from the composer.")
                                                            : QStringLiteral("\u201d in the composer: it was not sent.");
        const QString did = stage == Email::Stage::sent    ? QStringLiteral("The user sent the email \u201c")
                            : stage == Email::Stage::saved ? QStringLiteral("The user saved the email \u201c")
                                                           : QStringLiteral("The user discarded the email \u201c");
        m_aside.append(did + e.draft.subject + what);
        return true;
    });
}

// Takes over the composer's draft as a whole. Its body may have changed, so the quote found for
// the old one is looked for again.
void QuillAISession::emailReturned(const QUuid &id, const Draft &draft)
{
    changeEmail(id, [&](Email &e) {
        e.draft = draft;
        e.stage = Email::Stage::ready;
        m_aside.append(QStringLiteral("The user came back from the composer to this chat; the email \u201c") + draft.subject
                       + QStringLiteral("\u201d is a card here again, as they left it."));
        return true;
    });
    reviewQuote(id);
}

void QuillAISession::reviewQuote(const QUuid &id)
{
    const auto at = indexOf(id);
    if (!at || m_items[*at].kind != Kind::email)
        return;
    // Copies, because the work below runs on another thread while the row may change or go.
    const Draft draft = m_items[*at].email.draft;
    const QString own = m_items[*at].email.text;
    QPointer<QuillAISession> self(this);
    TaskHandle::spawn([self, id, draft, own](CancellationToken) -> QCoro::Task<void> {
        // Runs on the pool for long jobs, so a long email doesn't hold up the interface.
        QFuture<std::optional<DraftQuote>> looking = QtConcurrent::run(&longJobs(), [draft, own] { return DraftQuote::of(draft, own); });
        const std::optional<DraftQuote> quote = co_await looking;
        if (!self)
            co_return;
        // Only for the draft it looked at: a later change looks again itself.
        self->changeEmail(id, [&](Email &e) {
            // An unchanged quote sends no signal either. After clear() the id is no longer found,
            // so a late result has no effect.
            if (e.draft.body != draft.body || e.draft.html != draft.html || e.quote == quote)
                return false;
            e.quote = quote;
            return true;
        });
    });
}

void QuillAISession::emailFailed(const QUuid &id, const QString &reason)
{
    changeEmail(id, [&](Email &e) {
        // Back to ready, so the user can correct the card and send it again. The reason goes on
        // the card and also to the model.
        e.stage = Email::Stage::ready;
        e.problem = reason;
        m_aside.append(QStringLiteral("The email \u201c") + e.draft.subject + QStringLiteral("\u201d could not be sent: ") + reason);
        return true;
    });
}

void QuillAISession::setDeletionStage(const QUuid &id, Deletion::Stage stage)
{
    const auto at = indexOf(id);
    if (!at || m_items[*at].kind != Kind::deletion)
        return;
    Item item = m_items[*at];
    item.deletion.stage = stage;
    replaceAt(*at, std::move(item));
}

// Carries out a deletion that the user agreed to. Only a card still asking is accepted, and it
// turns to moving before the work starts, so a second press does nothing.
void QuillAISession::confirmDeletion(const QUuid &id)
{
    const auto at = indexOf(id);
    const AssistantMail mail = m_toolbox->mail;
    if (!at || !mail || m_items[*at].kind != Kind::deletion || m_items[*at].deletion.stage != Deletion::Stage::asking)
        return;
    const Deletion asked = m_items[*at].deletion;
    setDeletionStage(id, Deletion::Stage::moving);
    QPointer<QuillAISession> self(this);
    const quint64 generation = m_generation;
    TaskHandle::spawn([self, mail, id, asked, generation](CancellationToken) -> QCoro::Task<void> {
        if (mail)
            co_await mail.actions->perform(MessageAction::delete_, asked.ids);
        // The move itself isn't called back by clear(), but a cleared chat gets no stage change
        // and no note about it.
        if (!self || self->m_generation != generation)
            co_return;
        self->setDeletionStage(id, Deletion::Stage::moved);
        self->m_aside.append(QStringLiteral("The user said yes on the card: ") + asked.description + QLatin1Char('.'));
    });
}

// Works only while the card is asking, as confirmDeletion() does, so whichever answer comes first
// shuts out the other. The note also asks the model not to bring it up again.
void QuillAISession::keepMessages(const QUuid &id)
{
    const auto at = indexOf(id);
    if (!at || m_items[*at].kind != Kind::deletion || m_items[*at].deletion.stage != Deletion::Stage::asking)
        return;
    const qsizetype count = m_items[*at].deletion.ids.size();
    setDeletionStage(id, Deletion::Stage::kept);
    m_aside.append(QStringLiteral("The user said no on the card: the ") + QString::number(count)
                   + QStringLiteral(" messages stay where they are. Don't ask again unless they do."));
}

void QuillAISession::openEvent(const QUuid &id)
{
    const auto at = indexOf(id);
    if (!at || m_items[*at].kind != Kind::event)
        return;
    Item item = m_items[*at];
    // The host may offer no editor at all; that is treated like an editor that couldn't open, and
    // the card says so. In both failing cases the stage stays as it was.
    const auto offer = m_toolbox->host.openEvent ? m_toolbox->host.openEvent(item.event.arguments) : std::nullopt;
    if (!offer) {
        item.event.problem = localized("The calendar isn\u2019t available here.", "The calendar isn\u2019t available here.",
                                       "The assistant's event card: its editor couldn't open.");
    } else if (offer->problem) {
        item.event.problem = *offer->problem;
    } else {
        item.event.problem.reset();
        // Checked before the stage is set, so opening the same event again doesn't tell the model
        // twice.
        if (item.event.stage != EventProposal::Stage::opened)
            m_aside.append(QStringLiteral("The user opened the event \u201c") + item.event.title
                           + QStringLiteral("\u201d in the calendar's editor from its card."));
        item.event.stage = EventProposal::Stage::opened;
    }
    replaceAt(*at, std::move(item));
}

void QuillAISession::changeAccount(const QUuid &id, const QString &accountID)
{
    const AssistantMail &mail = m_toolbox->mail;
    if (!mail)
        return;
    const auto account = mail.directory->account(accountID);
    if (!account)
        return;
    // Without preferences the signature is added.
    const bool signs = !m_toolbox->preferences || m_toolbox->preferences->addsSignature();
    changeEmail(id, [&](Email &e) {
        Draft &d = e.draft;
        if (d.accountID == accountID)
            return false;
        // A reply or forward that already has an account keeps its body, since that holds more
        // than the model's text. Only the account changes, and the sender is reset because it
        // belonged to the old one.
        if (d.kind != Draft::Kind::newMessage && !d.accountID.isEmpty()) {
            d.accountID = accountID;
            d.from.reset();
            return true;
        }
        // Otherwise the draft is built anew, so the signature is that of the new account. Kind,
        // recipients, subject and attachments are carried over; a field added to Draft that should
        // survive the switch has to be copied here too.
        Draft fresh = Compose::newMessage(account, signs, mail.drafting->appIdentity());
        fresh.kind = d.kind;
        fresh.to = d.to;
        fresh.cc = d.cc;
        fresh.bcc = d.bcc;
        fresh.subject = d.subject;
        fresh.attachments = d.attachments;
        // The model's text goes before what the new draft brings along. The HTML form, when there
        // is one, gets the same text in front, so that both forms say the same.
        fresh.body = e.text + fresh.body;
        if (fresh.html)
            fresh.html = ComposeHTML::htmlFromPlainText(e.text) + *fresh.html;
        d = fresh;
        return true;
    });
}

} // namespace qb
