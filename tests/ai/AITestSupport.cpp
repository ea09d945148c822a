/*
 * Lets plain test code use coroutine streams. A reader drains its stream inside one task, keeping
 * values in order and turning a thrown AIFailure into the result's error, so whatever came before
 * a failure is kept. The scripted client is the sending end and feeds its stream from timers.
 */
#include "AITestSupport.h"

#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QTimer>

namespace qb::test {

StreamResult readAll(AIStream stream)
{
    return runTask([](AIStream s) -> QCoro::Task<StreamResult> {
        StreamResult result;
        try {
            while (auto piece = co_await s.next())
                result.pieces.append(*piece);
        } catch (const AIFailure &failure) {
            result.error = failure.error();
        }
        co_return result;
    }(std::move(stream)));
}

RunResult readRun(AgentStream stream, int stopAfter)
{
    return runTask([](AgentStream s, int stopAfter) -> QCoro::Task<RunResult> {
        RunResult result;
        try {
            while (auto event = co_await s.next()) {
                result.events.append(*event);
                // The default of -1 never equals a size, so the stream is read to its end; with 1
                // it is cancelled after the first event.
                if (int(result.events.size()) == stopAfter) {
                    s.cancel();
                    break;
                }
            }
        } catch (const AIFailure &failure) {
            result.error = failure.error();
        }
        co_return result;
    }(std::move(stream), stopAfter));
}

QJsonObject bodyOf(const AIHTTPRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

AIStream ScriptedClient::stream(const AIRequest &) const
{
    ++calls;
    auto [stream, sink] = AIStream::create();
    int *cancels = &this->cancels;
    sink.onCancel([cancels] { ++*cancels; });
    int delay = 0;
    for (const QString &piece : m_pieces) {
        // Delays add up from one start: three pieces with a pause of 20 fire at 20, 40 and 60 ms,
        // the ending at 80.
        delay += m_pauseMs;
        QTimer::singleShot(delay, [sink, piece] { sink.yield(piece); });
    }
    QTimer::singleShot(delay + m_pauseMs, [sink, error = m_error, ended = m_ended] {
        ++*ended;
        if (error)
            sink.fail(*error);
        else
            sink.finish();
    });
    return std::move(stream);
}

} // namespace qb::test
