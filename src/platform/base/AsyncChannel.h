#pragma once

#include "platform/base/Error.h"
#include "platform/base/Wakeup.h"

#include <QCoro/QCoroTask>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

namespace qb {

enum class BufferPolicy {
    Unbounded,  // every value is kept until read
    NewestOnly, // an unread value is replaced by a newer one
};

// A stream of values from producers to one consumer on the same event loop,
// which reads them as they arrive:
//     while (auto event = co_await channel.next()) ...
// Copies share one channel.
template<typename T>
class AsyncChannel {
public:
    explicit AsyncChannel(BufferPolicy policy = BufferPolicy::Unbounded) : m(std::make_shared<State>())
    {
        m->policy = policy;
    }

    void send(T value) const
    {
        if (m->finished)
            return;
        if (m->policy == BufferPolicy::NewestOnly)
            m->buffer.clear();
        m->buffer.push_back(std::move(value));
        wakeReader();
    }
    // Ends the stream; values already sent are still read.
    void finish() const
    {
        m->finished = true;
        wakeReader();
    }
    // Ends the stream with an error, thrown to the reader after the buffered values.
    void fail(std::exception_ptr error) const
    {
        if (m->finished)
            return;
        m->error = error;
        m->finished = true;
        wakeReader();
    }
    bool isFinished() const { return m->finished; }
    std::size_t buffered() const { return m->buffer.size(); }

    // The next value, or nothing once the stream has ended. Cancelling
    // `token` ends the wait with CancelledError; unread values stay buffered.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) const
    {
        auto s = m;
        while (s->buffer.empty() && !s->finished) {
            token.throwIfCancelled();
            auto wakeup = Wakeup::create();
            wakeup->armCancellation(token);
            s->reader = wakeup;
            if (co_await wakeup->wait() == Wakeup::Reason::Cancelled) {
                if (s->reader == wakeup)
                    s->reader.reset();
                throw CancelledError();
            }
        }
        if (!s->buffer.empty()) {
            T value = std::move(s->buffer.front());
            s->buffer.pop_front();
            co_return std::optional<T>(std::move(value));
        }
        if (s->error)
            std::rethrow_exception(s->error);
        co_return std::nullopt;
    }

private:
    struct State {
        BufferPolicy policy = BufferPolicy::Unbounded;
        std::deque<T> buffer;
        bool finished = false;
        std::exception_ptr error;
        std::shared_ptr<Wakeup> reader;
    };

    void wakeReader() const
    {
        if (auto r = std::exchange(m->reader, {}))
            r->wake();
    }

    std::shared_ptr<State> m;
};

} // namespace qb
