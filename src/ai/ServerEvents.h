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

// Sends the request and reads the server-sent-event answer as it arrives:
// each "data:" line's payload goes to `readEvent`; a status outside 2xx ends
// the stream with `mapError` of at most the first 8192 bytes of the body.
// Returns at once; runs on the caller's (GUI) thread without blocking it.
AIStream streamServerEvents(MakeAIRequest makeRequest, MapAIError mapError, ReadAIEvent readEvent);

// A POST with a JSON body and the time-out of every AI request.
AIHTTPRequest jsonPost(const QUrl &url, const QJsonObject &body);

// The largest error body handed to an error mapper.
inline constexpr qsizetype maxErrorBody = 8192;

} // namespace qb
