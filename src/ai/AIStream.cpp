#include "ai/AIStream.h"

namespace qb {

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
