#pragma once

#include "ai/AITypes.h"
#include "platform/base/AsyncChannel.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

namespace qb {

class AIStream;

// The producing side of an AIStream. Every call after the stream ended
// (finished, failed or cancelled by its reader) does nothing.
class AIStreamSink {
public:
    void yield(QString piece) const;
    void finish() const;
    void fail(AIError error) const;
    bool isEnded() const;
    bool isCancelled() const;
    // Runs once when the reader cancels or drops the stream before it ended.
    void onCancel(std::function<void()> cancel) const;

private:
    friend class AIStream;
    struct State;
    explicit AIStreamSink(std::shared_ptr<State> s) : m(std::move(s)) {}
    std::shared_ptr<State> m;
};

// Text pieces from a language model, in order, ending with success or an
// AIError. The reader owns it: cancelling or dropping it cancels the work
// behind it (and its network transfer) at once, without an error.
class AIStream {
public:
    static std::pair<AIStream, AIStreamSink> create();
    static AIStream failing(AIError error);

    AIStream(AIStream &&) noexcept = default;
    AIStream &operator=(AIStream &&other) noexcept;
    AIStream(const AIStream &) = delete;
    AIStream &operator=(const AIStream &) = delete;
    ~AIStream();

    // The next piece, or nothing once the stream ended successfully or was
    // cancelled; throws AIFailure when it ended with an error.
    QCoro::Task<std::optional<QString>> next() const;
    // Every piece joined; throws AIFailure.
    QCoro::Task<QString> collect() const;
    void cancel();

private:
    explicit AIStream(std::shared_ptr<AIStreamSink::State> s) : m(std::move(s)) {}
    std::shared_ptr<AIStreamSink::State> m;
};

struct AIStreamSink::State {
    AsyncChannel<QString> channel;
    bool ended = false;
    bool cancelled = false;
    std::function<void()> cancelHook;
};

// Passes `inner` on to `sink`, piece by piece; cancelling `sink` cancels `inner`.
// Returns whether any piece came and, when it failed, its error.
struct RelayResult {
    bool yielded = false;
    std::optional<AIError> error;
    bool cancelled = false;
};
QCoro::Task<RelayResult> relay(AIStream inner, AIStreamSink sink, bool endSink = true);

} // namespace qb
