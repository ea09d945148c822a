#pragma once

#include "ai/AIStream.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <functional>

namespace qb {

// One HTTP request for a streamed answer.
struct AIHTTPRequest {
    QNetworkRequest request;
    QByteArray body;
};

using MakeAIRequest = std::function<AIHTTPRequest()>; // throws AIFailure or another error
using MapAIError = std::function<AIError(int status, const QByteArray &body)>;
using ReadAIEvent = std::function<AIStreamEvent(const QString &payload)>;

// What a 2xx body that ends before `readEvent` saw its `done` means: the
// answer was cut off (an error), or the caller judges the end itself.
enum class UnfinishedBody { fails, ends };

// Sends the request and reads the server-sent-event answer as it arrives:
// each "data:" line's payload goes to `readEvent`; a status outside 2xx ends
// the stream with `mapError` of at most the first 8192 bytes of the body.
// Returns at once; runs on the caller's (GUI) thread without blocking it.
AIStream streamServerEvents(MakeAIRequest makeRequest, MapAIError mapError, ReadAIEvent readEvent,
                            UnfinishedBody unfinished = UnfinishedBody::fails);

// The failure of an answer whose body ended before its closing event: a
// connection that broke off between two events looks like a complete body.
AIError cutShortAnswer();

// A POST with a JSON body and the time-out of every AI request.
AIHTTPRequest jsonPost(const QUrl &url, const QJsonObject &body);

// The largest error body handed to an error mapper.
inline constexpr qsizetype maxErrorBody = 8192;

} // namespace qb
