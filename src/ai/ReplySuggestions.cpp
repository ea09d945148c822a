/*
 * Asks the model for short replies to a message and remembers the result per message id. load()
 * marks the id as loading, streams the whole answer, parses it into a list and stores it as ready
 * or failed. All changes go through set(), which keeps states, failures and age order in step,
 * trims the memo and then emits changed. Calls are expected on one thread, as nothing here is
 * locked.
 */
#include "ai/ReplySuggestions.h"

#include "ai/AIService.h"
#include "ai/AISummaryRequest.h"
#include "ai/AITextHelpers.h"
#include "mail/model/MailMessage.h"
#include "platform/base/Logging.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace qb {

namespace {

// Used in the prompt, in the user message and as the limit in parse(), so the number asked for and
// the number kept stay equal.
constexpr int suggestionCount = 4;

QString replyPrompt()
{
    static const QString prompt = QStringLiteral(
        "You suggest replies to an email for the user of a Mac mail app, who picks one and sends it as it "
        "is. You get only the newest message of the conversation, from the other person, not the user: "
        "answer that message and nothing older. Each reply speaks to what the message actually says or asks, "
        "with its specifics (a time, a question, a request) where it has any: no empty pleasantries that "
        "would fit any email. Write ")
        + QString::number(suggestionCount)
        + QStringLiteral(
            " different replies, each one short sentence of at most twelve words, in the user's voice, ready to "
        "send: no greeting, no sign-off, no placeholders in brackets. Make them differ in what they say "
        "(yes, no or not now, a question back), as fits the message. ")
        + emailOnlyParagraph()
        + QStringLiteral(
            " Language: the one the user's standing instructions name, if any; else the language of the message. "
        "Output only the replies, one per line, without numbers, bullets or quotation marks.");
    return prompt;
}

// CR LF counts as two breaks; parse() drops the empty line this leaves between them.
bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029);
}

} // namespace

// A capacity of zero or less is raised to 1.
ReplySuggestions::ReplySuggestions(int capacity, std::function<void()> onLoadStarted, QObject *parent)
    : QObject(parent), m_capacity(std::max(1, capacity)), m_onLoadStarted(std::move(onLoadStarted))
{
}

// Gives nothing both for an id that was never loaded and for one that prune() has forgotten.
std::optional<ReplySuggestions::State> ReplySuggestions::state(const QString &id) const
{
    const auto it = m_states.constFind(id);
    return it == m_states.constEnd() ? std::nullopt : std::optional<State>(*it);
}

std::optional<QString> ReplySuggestions::failure(const QString &id) const
{
    const auto it = m_failures.constFind(id);
    return it == m_failures.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// An id enters the order only once and keeps its place, so age counts from its first load and not
// from its last change. Leaving out the failure clears an earlier one, as when a failed id is
// loaded again.
void ReplySuggestions::set(const QString &id, State state, std::optional<QString> failure)
{
    if (!m_states.contains(id))
        m_order.append(id);
    m_states.insert(id, std::move(state));
    if (failure)
        m_failures.insert(id, *failure);
    else
        m_failures.remove(id);
    prune();
    Q_EMIT changed(id);
}

void ReplySuggestions::prune()
{
    // Oldest settled entries go first; a running load keeps its entry.
    for (qsizetype i = 0; m_states.size() > m_capacity && i < m_order.size();) {
        const QString id = m_order.at(i);
        if (m_states.value(id).kind == State::Kind::loading) {
            ++i;
            continue;
        }
        m_states.remove(id);
        m_failures.remove(id);
        m_order.removeAt(i);
    }
}

QCoro::Task<void> ReplySuggestions::load(MailMessage message, std::optional<QString> text, QString instructions,
                                         const AIService &ai)
{
    // The coroutine keeps only this pointer, so the service has to outlive the load.
    const AIService *service = &ai;
    Streamer stream = [service](const AIRequest &request) { return service->stream(request); };
    co_await load(std::move(message), std::move(text), std::move(instructions), std::move(stream));
}

QCoro::Task<void> ReplySuggestions::load(MailMessage message, std::optional<QString> text, QString instructions, Streamer stream)
{
    const QString id = message.fields().id();
    // Ready and loading ids return before the usage callback and without a signal; a failed one
    // may be tried again. The loading state is set before the first co_await, so a second call
    // made while the answer streams in stops here.
    if (const auto current = state(id); current && current->kind != State::Kind::failed)
        co_return;
    if (m_onLoadStarted)
        m_onLoadStarted();
    set(id, State{State::Kind::loading, {}}, std::nullopt);
    AIStream answerStream = stream(request(message, text, instructions));
    QString answer;
    try {
        // Pieces can end in the middle of a line, so nothing is parsed until the stream is over.
        while (auto piece = co_await answerStream.next())
            answer += *piece;
    } catch (const AIFailure &failure) {
        const QString description = failure.error().description();
        // A server's message may echo the request, so it counts as personal.
        if (failure.error().kind == AIError::Kind::server)
            qCCritical(lcAI).noquote() << "ai: suggestions:" << priv(description);
        else
            qCCritical(lcAI).noquote() << "ai: suggestions:" << description;
        set(id, State{State::Kind::failed, {}}, description);
        co_return;
    }
    const QStringList list = parse(answer);
    // An answer with no usable line is stored as failed, which lets a later load() ask again.
    if (list.isEmpty())
        set(id, State{State::Kind::failed, {}}, QCoreApplication::translate("AIError", "The AI sent no replies."));
    else
        set(id, State{State::Kind::ready, list}, std::nullopt);
    qCInfo(lcAI).nospace() << "ai: suggestions: " << list.size() << " from " << answer.size() << " characters for " << priv(id);
}

AIRequest ReplySuggestions::request(const MailMessage &message, const std::optional<QString> &text, const QString &instructions)
{
    // Text passed in wins over the message's own, unless it is missing or only white space.
    QString answered = text && !text->trimmed().isEmpty() ? *text : AISummaryText::messageText(message);
    answered = answered.left(3000);
    const MailMessageFields &f = message.fields();
    const QString user = QStringLiteral("The message, from ") + mailboxText(f.from) + QStringLiteral(" (subject: ") + f.subject
        + QStringLiteral("):\n\n") + answered + QStringLiteral("\n\n---\n\nWrite the ") + QString::number(suggestionCount)
        + QStringLiteral(" replies I could send back to this message, one per line.");
    AIRequest r;
    r.system = instructionsAhead(replyPrompt(), instructions);
    r.onDeviceSystem = instructionsAfter(replyPrompt(), instructions);
    r.messages = {AIMessage{AIMessage::Role::user, user}};
    r.maxTokens = 1500;
    r.suitsOnDevice = true;
    return r;
}

// Splits the answer into lines, cleans each one and keeps the first four that qualify. The lines
// "1. Yes." and "yes." followed by a quoted "No." give two replies, Yes. and No., since the second
// line repeats the first.
QStringList ReplySuggestions::parse(const QString &answer)
{
    // Matches one leading list marker, such as "2)" or a bullet, with the space after it.
    static const QRegularExpression marker(QStringLiteral("^(\\d+[.)]|[-\u2022*])\\s*"));
    QStringList lines;
    QString line;
    for (QChar c : answer) {
        if (isBreak(c)) {
            if (!line.isEmpty())
                lines.append(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);

    // White space and quotation marks are stripped from both ends together, in whatever order they
    // are mixed.
    auto isTrimmed = [](QChar c) { return c.isSpace() || c == u'"' || c == QChar(0x201C) || c == QChar(0x201D) || c == u'\''; };
    QStringList kept;
    QStringList seen;
    for (const QString &raw : std::as_const(lines)) {
        QString text = raw.trimmed();
        const QRegularExpressionMatch match = marker.match(text);
        if (match.hasMatch())
            text.remove(0, match.capturedLength());
        qsizetype from = 0, to = text.size();
        while (from < to && isTrimmed(text.at(from)))
            ++from;
        while (to > from && isTrimmed(text.at(to - 1)))
            --to;
        text = text.mid(from, to - from);
        // Repeats are found without regard to case, and the first spelling is kept. Skipped lines
        // don't count towards the limit, so a later line can fill their place.
        if (text.isEmpty() || text.size() > 120 || seen.contains(text.toLower()))
            continue;
        seen.append(text.toLower());
        kept.append(text);
        if (kept.size() == suggestionCount)
            break;
    }
    return kept;
}

} // namespace qb
