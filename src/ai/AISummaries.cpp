/*
 * Turns a model's streamed answers into summaries that grow at a steady pace. summarize and retry
 * lead to start, which opens the stream; readInto passes arriving pieces on to be appended to
 * `text`, while a timer has reveal move `shown` towards it and emit changed. Both sides meet in
 * the m_summaries entry of one key, and m_work holds that key's stream and timer. Pieces may
 * arrive after an entry was restarted or forgotten, so the callbacks first check that their own
 * Work still exists.
 */
#include "ai/AISummaries.h"

#include "ai/AISummaryRequest.h"
#include "mail/model/MailMessage.h"

#include <QTimer>
#include <algorithm>

namespace qb {

// The running stream and reveal of one key; dropping it stops both.
struct AISummaries::Work {
    std::shared_ptr<AIStream> stream;
    std::unique_ptr<QTimer> timer;
    // The reading coroutine shares the stream, so releasing this pointer alone would not destroy
    // it; the explicit cancel ends the read.
    ~Work()
    {
        if (stream)
            stream->cancel();
    }
};

namespace {

QString storedForm(const SummaryLanguage &language)
{
    switch (language.kind) {
    case SummaryLanguage::Kind::mac:
        return {};
    case SummaryLanguage::Kind::message:
        return QStringLiteral("message");
    case SummaryLanguage::Kind::named:
        return language.code;
    }
    return {};
}

// Parameters are taken by value because the coroutine outlives the call in start. The callbacks
// hold a bare `this`, so the owner is checked after each wait before one is called.
QCoro::Task<void> readInto(QPointer<AISummaries> owner, std::shared_ptr<AIStream> stream,
                           std::function<void(const QString &)> piece, std::function<void(std::optional<AIError>)> end)
{
    std::optional<AIError> error;
    try {
        while (auto p = co_await stream->next()) {
            if (!owner)
                co_return;
            piece(*p);
        }
    } catch (const AIFailure &failure) {
        error = failure.error();
    }
    if (owner)
        end(error);
}

} // namespace

AISummaries::AISummaries(Streamer stream, std::function<QString()> instructions, std::function<SummaryLanguage()> language,
                         int capacity, QObject *parent)
    : QObject(parent), m_stream(std::move(stream)), m_instructions(std::move(instructions)), m_language(std::move(language)),
      m_capacity(std::max(1, capacity))
{
}

AISummaries::~AISummaries() = default;

// Sorting makes the order of the ids irrelevant, and the language suffix gives each language its
// own summary: ids b, a with the named language fr give "a\nb\n@fr".
QString AISummaries::key(QStringList ids) const
{
    std::sort(ids.begin(), ids.end());
    return ids.join(u'\n') + QStringLiteral("\n@") + storedForm(m_language());
}

std::optional<AISummaries::Summary> AISummaries::summary(const QStringList &ids) const
{
    const auto it = m_summaries.constFind(key(ids));
    return it == m_summaries.constEnd() ? std::nullopt : std::optional<Summary>(*it);
}

static QStringList idsOf(const QList<MailMessage> &messages)
{
    QStringList ids;
    for (const MailMessage &m : messages)
        ids.append(m.fields().id());
    return ids;
}

// A failed summary also counts as present here, so only retry starts it again.
void AISummaries::summarize(const QList<MailMessage> &messages)
{
    const QString k = key(idsOf(messages));
    if (!m_summaries.contains(k))
        start(k, messages);
}

void AISummaries::retry(const QList<MailMessage> &messages)
{
    const QString k = key(idsOf(messages));
    const auto it = m_summaries.constFind(k);
    if (it != m_summaries.constEnd() && it->error)
        start(k, messages);
}

void AISummaries::start(const QString &key, const QList<MailMessage> &messages)
{
    // A retried key keeps its old place in the order and is not listed twice.
    if (!m_summaries.contains(key))
        m_order.append(key);
    m_summaries.insert(key, Summary{});
    m_work.remove(key); // cancels an earlier start's stream and reveal
    auto work = std::make_shared<Work>();
    m_work.insert(key, work);
    // The new entry is already marked as streaming, so prune can't remove it.
    prune();
    Q_EMIT changed(key);

    work->stream = std::make_shared<AIStream>(m_stream(AISummaryText::request(messages, m_instructions(), m_language())));
    work->timer = std::make_unique<QTimer>();
    work->timer->setInterval(40);
    connect(work->timer.get(), &QTimer::timeout, this, [this, key] { reveal(key); });
    work->timer->start();

    // A strong reference in the callbacks would keep Work alive in the coroutine, and removing it
    // from m_work would no longer cancel the stream.
    std::weak_ptr<Work> weak = work;
    QPointer<AISummaries> self(this);
    readInto(
        self, work->stream,
        [this, key, weak](const QString &piece) {
            if (weak.expired() || !m_summaries.contains(key))
                return;
            m_summaries[key].text += piece;
        },
        [this, key, weak](std::optional<AIError> error) {
            auto w = weak.lock();
            if (!w || !m_summaries.contains(key))
                return;
            Summary &s = m_summaries[key];
            if (!error) {
                // The timer keeps running: reveal clears isStreaming once the rest of the text has
                // been shown.
                s.received = true;
                return;
            }
            // A failure skips the gradual reveal: whatever text arrived is shown at once, beside
            // the error.
            w->timer->stop();
            s.shown = s.text;
            s.isStreaming = false;
            s.error = error->description();
            Q_EMIT changed(key);
        });
}

void AISummaries::reveal(const QString &key)
{
    const auto it = m_summaries.find(key);
    if (it == m_summaries.end())
        return;
    if (it->shown.size() < it->text.size()) {
        it->shown = revealStep(it->shown, it->text);
        // Emitted last, since a slot may change the hash and invalidate `it`.
        Q_EMIT changed(key);
    } else if (it->received) {
        it->isStreaming = false;
        if (auto w = m_work.value(key))
            w->timer->stop();
        Q_EMIT changed(key);
    }
}

void AISummaries::prune()
{
    // Summaries still streaming are skipped, so the memo can exceed its capacity for a while. The
    // index moves only on a skip, because a removal shifts the next key into place.
    for (qsizetype i = 0; m_summaries.size() > m_capacity && i < m_order.size();) {
        const QString k = m_order.at(i);
        if (m_summaries.value(k).isStreaming) {
            ++i;
            continue;
        }
        m_summaries.remove(k);
        m_work.remove(k);
        m_order.removeAt(i);
    }
}

// Returns the next, longer prefix of `full`, cut just after a separator: from "" and "one two
// three" come "one ", then "one two ", then the whole text.
QString AISummaries::revealStep(const QString &shown, const QString &full)
{
    // Counted in UTF-16 units; a separator is never inside a surrogate pair.
    // A line feed right after a carriage return belongs to that line break,
    // which is one character of its own and no separator.
    const qsizetype n = full.size();
    const qsizetype s = shown.size();
    if (s >= n)
        return shown;
    const auto isSeparator = [&full](qsizetype i) {
        const QChar c = full.at(i);
        return c == u' ' || (c == u'\n' && (i == 0 || full.at(i - 1) != u'\r'));
    };
    qsizetype separators = 0;
    for (qsizetype i = s; i < n; ++i)
        if (isSeparator(i))
            ++separators;
    // A larger backlog is revealed faster: 40 waiting separators give one word a step, 41 give two
    // and 151 give four.
    int words = separators >= 151 ? 4 : separators >= 41 ? 2 : 1;
    // The last character is never a stopping point: it ends the text anyway.
    const qsizetype last = n >= 2 && full.at(n - 2) == u'\r' && full.at(n - 1) == u'\n' ? n - 2 : n - 1;
    for (qsizetype k = s; k < last; ++k) {
        if (isSeparator(k) && --words == 0)
            return full.left(k + 1);
    }
    return full;
}

} // namespace qb
