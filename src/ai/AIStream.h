#pragma once

#include "ai/AITypes.h"
#include "platform/base/AsyncChannel.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace qb {

namespace detail {
template<typename T>
struct AIStreamState {
    AsyncChannel<T> channel;
    bool ended = false;
    bool cancelled = false;
    std::function<void()> cancelHook;
};
} // namespace detail

template<typename T>
class AIEventStream;

// The producing side of a stream. Every call after the stream ended
// (finished, failed or cancelled by its reader) does nothing.
template<typename T>
class AIEventSink {
public:
    void yield(T value) const
    {
        if (!m->ended)
            m->channel.send(std::move(value));
    }
    void finish() const
    {
        if (m->ended)
            return;
        m->ended = true;
        m->cancelHook = nullptr;
        m->channel.finish();
    }
    void fail(AIError error) const
    {
        if (m->ended)
            return;
        m->ended = true;
        m->cancelHook = nullptr;
        m->channel.fail(std::make_exception_ptr(AIFailure(std::move(error))));
    }
    bool isEnded() const { return m->ended; }
    bool isCancelled() const { return m->cancelled; }
    // Runs once when the reader cancels or drops the stream before it ended.
    void onCancel(std::function<void()> cancel) const
    {
        if (m->cancelled) {
            if (cancel)
                cancel();
            return;
        }
        if (!m->ended)
            m->cancelHook = std::move(cancel);
    }

private:
    friend class AIEventStream<T>;
    explicit AIEventSink(std::shared_ptr<detail::AIStreamState<T>> s) : m(std::move(s)) {}
    std::shared_ptr<detail::AIStreamState<T>> m;
};

// Values from a language model, in order, ending with success or an
// AIError. The reader owns it: cancelling or dropping it cancels the work
// behind it (and its network transfer) at once, without an error.
template<typename T>
class AIEventStream {
public:
    static std::pair<AIEventStream, AIEventSink<T>> create()
    {
        auto state = std::make_shared<detail::AIStreamState<T>>();
        return {AIEventStream(state), AIEventSink<T>(state)};
    }
    static AIEventStream failing(AIError error)
    {
        auto [stream, sink] = create();
        sink.fail(std::move(error));
        return std::move(stream);
    }

    AIEventStream(AIEventStream &&) noexcept = default;
    AIEventStream &operator=(AIEventStream &&other) noexcept
    {
        if (this != &other) {
            cancel();
            m = std::move(other.m);
        }
        return *this;
    }
    AIEventStream(const AIEventStream &) = delete;
    AIEventStream &operator=(const AIEventStream &) = delete;
    ~AIEventStream() { cancel(); }

    // The next value, or nothing once the stream ended successfully or was
    // cancelled; throws AIFailure when it ended with an error.
    QCoro::Task<std::optional<T>> next() const
    {
        auto state = m;
        if (!state || state->cancelled)
            co_return std::nullopt;
        co_return co_await state->channel.next();
    }
    // Every piece joined (text streams); throws AIFailure.
    QCoro::Task<QString> collect() const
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
    void cancel()
    {
        if (!m || m->ended)
            return;
        m->ended = true;
        m->cancelled = true;
        m->channel.finish();
        if (auto hook = std::exchange(m->cancelHook, nullptr))
            hook();
    }

private:
    explicit AIEventStream(std::shared_ptr<detail::AIStreamState<T>> s) : m(std::move(s)) {}
    std::shared_ptr<detail::AIStreamState<T>> m;
};

// Text pieces meant to be concatenated.
using AIStream = AIEventStream<QString>;
using AIStreamSink = AIEventSink<QString>;

// Gives the configured model's answer to a request (the AI service's
// client, made afresh for every request).
using AIStreamer = std::function<AIEventStream<QString>(const AIRequest &request)>;

// Passes `inner` on to `sink`, piece by piece; cancelling `sink` cancels `inner`.
struct RelayResult {
    bool yielded = false;
    std::optional<AIError> error;
    bool cancelled = false;
};
QCoro::Task<RelayResult> relay(AIStream inner, AIStreamSink sink, bool endSink = true);

} // namespace qb
