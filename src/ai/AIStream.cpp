#include "ai/AIStream.h"

namespace qb {

void AIStreamSink::yield(QString piece) const
{
    if (!m->ended)
        m->channel.send(std::move(piece));
}

void AIStreamSink::finish() const
{
    if (m->ended)
        return;
    m->ended = true;
    m->cancelHook = nullptr;
    m->channel.finish();
}

void AIStreamSink::fail(AIError error) const
{
    if (m->ended)
        return;
    m->ended = true;
    m->cancelHook = nullptr;
    m->channel.fail(std::make_exception_ptr(AIFailure(std::move(error))));
}

bool AIStreamSink::isEnded() const { return m->ended; }
bool AIStreamSink::isCancelled() const { return m->cancelled; }

void AIStreamSink::onCancel(std::function<void()> cancel) const
{
    if (m->cancelled) {
        if (cancel)
            cancel();
        return;
    }
    if (!m->ended)
        m->cancelHook = std::move(cancel);
}

std::pair<AIStream, AIStreamSink> AIStream::create()
{
    auto state = std::make_shared<AIStreamSink::State>();
    return {AIStream(state), AIStreamSink(state)};
}

AIStream AIStream::failing(AIError error)
{
    auto [stream, sink] = create();
    sink.fail(std::move(error));
    return std::move(stream);
}

AIStream &AIStream::operator=(AIStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m = std::move(other.m);
    }
    return *this;
}

AIStream::~AIStream() { cancel(); }

void AIStream::cancel()
{
    if (!m || m->ended)
        return;
    m->ended = true;
    m->cancelled = true;
    m->channel.finish();
    if (auto hook = std::exchange(m->cancelHook, nullptr))
        hook();
}

QCoro::Task<std::optional<QString>> AIStream::next() const
{
    auto state = m;
    if (!state)
        co_return std::nullopt;
    if (state->cancelled)
        co_return std::nullopt;
    co_return co_await state->channel.next();
}

QCoro::Task<QString> AIStream::collect() const
{
    auto state = m;
    QString text;
    while (state && !state->cancelled) {
        auto piece = co_await state->channel.next();
        if (!piece)
            break;
        text += *piece;
    }
    co_return text;
}

QCoro::Task<RelayResult> relay(AIStream inner, AIStreamSink sink, bool endSink)
{
    RelayResult result;
    // The reader of `sink` may cancel while we wait on `inner`; the inner
    // stream lives here, so the hook reaches it through a shared handle.
    auto held = std::make_shared<AIStream>(std::move(inner));
    sink.onCancel([held] { held->cancel(); });
    try {
        while (auto piece = co_await held->next()) {
            if (sink.isCancelled())
                break;
            result.yielded = true;
            sink.yield(std::move(*piece));
        }
    } catch (const AIFailure &failure) {
        result.error = failure.error();
    }
    result.cancelled = sink.isCancelled();
    if (endSink && !result.cancelled) {
        if (result.error)
            sink.fail(*result.error);
        else
            sink.finish();
    }
    co_return result;
}

} // namespace qb
