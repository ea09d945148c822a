/*
 * Posts a JSON request and turns the server's event stream into an AIStream of text pieces.
 * streamServerEvents builds and posts the request, then leaves the reply to an EventReader. The
 * reader cuts the bytes into lines, passes the data payloads to the caller's readEvent and yields
 * to the sink or ends it. It owns the reply and deletes itself through end() or stop(). Failures,
 * including those from building the request, reach the caller through the stream.
 */
#include "ai/ServerEvents.h"

#include "platform/base/Logging.h"
#include "platform/network/HTTPClient.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

namespace qb {

namespace {

// Reads the header as a count of seconds or as an HTTP date: "120" gives 120, a date already past
// gives 0, and anything unreadable gives nothing.
std::optional<int> retryAfterSeconds(QNetworkReply *reply)
{
    const QByteArray value = reply->rawHeader("Retry-After").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int seconds = value.toInt(&ok);
    if (ok && seconds >= 0)
        return seconds;
    // An HTTP date ends in "GMT", which Qt's RFC 2822 reader does not take.
    QString date = QString::fromLatin1(value);
    // Turns "10:00:00 GMT" into "10:00:00 +0000".
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(4) + QStringLiteral(" +0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (when.isValid())
        return int(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when)));
    return std::nullopt;
}

// Reads one reply; lives until the stream ends or is cancelled.
class EventReader : public QObject {
public:
    EventReader(QNetworkReply *reply, AIStreamSink sink, MapAIError mapError, ReadAIEvent readEvent,
                UnfinishedBody unfinished)
        : m_reply(reply), m_sink(std::move(sink)), m_mapError(std::move(mapError)), m_readEvent(std::move(readEvent)),
          m_unfinished(unfinished)
    {
        // Deleting the reader now deletes the reply too.
        m_reply->setParent(this);
        connect(m_reply, &QNetworkReply::readyRead, this, &EventReader::read);
        connect(m_reply, &QNetworkReply::finished, this, &EventReader::finished);
        // The sink may outlive the reader, so the cancel callback holds a guarded pointer that
        // turns null once the reader is gone.
        m_sink.onCancel([self = QPointer<EventReader>(this)] {
            if (self)
                self->stop();
        });
    }

private:
    int status() const
    {
        const QVariant value = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Zero means that no HTTP status was received; finished() takes it for a broken
        // connection.
        return value.isValid() ? value.toInt() : 0;
    }

    void read()
    {
        if (m_sink.isEnded())
            return;
        const int code = status();
        if (code < 200 || code > 299) {
            // Never reads past the cap. A body that reaches it fails at once instead of waiting
            // for the rest of the transfer.
            m_errorBody += m_reply->read(maxErrorBody - m_errorBody.size());
            if (m_errorBody.size() >= maxErrorBody)
                failWithStatus(code);
            return;
        }
        m_buffer += m_reply->readAll();
        // A line ends at LF, CR or CR LF; a CR at the end of what came so far
        // may yet be followed by its LF.
        qsizetype start = 0;
        for (qsizetype i = 0; i < m_buffer.size(); ++i) {
            const char c = m_buffer.at(i);
            if (c != '\n' && c != '\r')
                continue;
            // For "data: a" CR LF the line is handled at the CR, and the LF then sits exactly at
            // the start of the next line and is skipped. This also works when the LF opens the
            // next batch of bytes, because the flag outlasts the call and the buffer then begins
            // at that LF.
            if (c == '\n' && m_afterCR && i == start) {
                m_afterCR = false;
                start = i + 1;
                continue;
            }
            m_afterCR = c == '\r';
            const QByteArray line = m_buffer.mid(start, i - start);
            start = i + 1;
            if (!handleLine(line, code)) {
                // The closing event can arrive while the connection is still open, so the transfer
                // is cut off here.
                stop();
                return;
            }
        }
        // Keeps just the unfinished last line for the next call.
        m_buffer.remove(0, start);
    }

    // False once the stream has ended.
    bool handleLine(const QByteArray &line, int code)
    {
        // Blank lines, comments and other fields are passed over, so each data line is taken as an
        // event of its own.
        if (!line.startsWith("data:"))
            return true;
        // Decoding waits for the full line, so a UTF-8 character split between two network reads
        // comes out whole.
        const QString payload = trimmedSpacesTabs(QString::fromUtf8(line.mid(5)));
        if (payload.isEmpty())
            return true;
        const AIStreamEvent event = m_readEvent(payload);
        switch (event.kind) {
        case AIStreamEvent::Kind::text:
            m_sink.yield(event.text);
            return true;
        case AIStreamEvent::Kind::failure:
            end(AIError::server(code, event.text));
            return false;
        case AIStreamEvent::Kind::done:
            end(std::nullopt);
            return false;
        case AIStreamEvent::Kind::refused:
            end(AIError::refused());
            return false;
        case AIStreamEvent::Kind::ignore:
            return true;
        }
        return true;
    }

    void finished()
    {
        if (m_sink.isEnded())
            return;
        const int code = status();
        const auto error = m_reply->error();
        // Connection failures, time-outs, transfers cut off midway and bodies
        // that could not be decoded. Qt also reports failed HTTP statuses as
        // errors (from 201 up), so after one only connection failures count.
        const bool ok2xx = code >= 200 && code <= 299;
        // A 404 that Qt reports as ContentNotFoundError isn't broken and goes on to
        // failWithStatus; a 200 with RemoteHostClosedError is.
        const bool broken = code == 0
            || (error != QNetworkReply::NoError && (ok2xx || error < QNetworkReply::ContentAccessDenied));
        if (code >= 200 && code <= 299) {
            // Takes in bytes that no readyRead has handled yet; they may hold the closing event,
            // which ends the sink.
            read();
            if (m_sink.isEnded())
                return;
            // After a broken transfer the remainder may be half a line, so it isn't read as an
            // event.
            if (!broken && !m_buffer.isEmpty()) {
                // A last line without its line break still counts.
                const QByteArray line = std::exchange(m_buffer, {});
                if (!handleLine(line, code))
                    return;
            }
        }
        if (broken) {
            qCInfo(lcAI).nospace() << "ai: stream broke off, status " << code << ", error " << int(error);
            end(AIError::network(m_reply->errorString()));
            return;
        }
        if (code >= 200 && code <= 299) {
            // Reached only when no event ended the stream. The caller decides whether a clean
            // close without a closing event is an error or a normal end.
            if (m_unfinished == UnfinishedBody::fails) {
                qCInfo(lcAI).nospace() << "ai: stream ended without its closing event, status " << code;
                end(cutShortAnswer());
            } else {
                end(std::nullopt);
            }
            return;
        }
        m_errorBody += m_reply->read(maxErrorBody - m_errorBody.size());
        failWithStatus(code);
    }

    void failWithStatus(int code)
    {
        // The error goes to the sink through end() before stop() is called, because stop()
        // finishes the sink without one.
        AIError error = m_mapError(code, m_errorBody.left(maxErrorBody));
        if (code == 429 || code == 503)
            error.retryAfter = retryAfterSeconds(m_reply);
        qCInfo(lcAI).nospace() << "ai: stream answered with status " << code;
        end(error);
        stop();
    }

    void end(std::optional<AIError> error)
    {
        if (error)
            m_sink.fail(*error);
        else
            m_sink.finish();
        deleteLater();
    }

    // Aborts the transfer now and goes.
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        // abort() makes the reply emit finished; disconnecting first keeps that from running
        // finished() on a stream that is being stopped.
        disconnect(m_reply, nullptr, this, nullptr);
        // A reply that already reported an HTTP error may not report another;
        // deleting it (with this reader) ends its transfer just the same.
        if (!m_reply->isFinished() && m_reply->error() == QNetworkReply::NoError)
            m_reply->abort();
        m_sink.finish();
        deleteLater();
    }

    QNetworkReply *m_reply;
    AIStreamSink m_sink;
    MapAIError m_mapError;
    ReadAIEvent m_readEvent;
    UnfinishedBody m_unfinished;
    // Bytes received since the last line break.
    QByteArray m_buffer;
    // The body of an answer outside 2xx, gathered for mapError.
    QByteArray m_errorBody;
    bool m_stopped = false;
    // Whether the last line ended in a CR whose LF may still come.
    bool m_afterCR = false;
};

} // namespace

AIHTTPRequest jsonPost(const QUrl &url, const QJsonObject &body)
{
    AIHTTPRequest r;
    r.request = QNetworkRequest(url);
    r.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Ten minutes. Qt counts the time without any bytes moving, so a long answer that keeps
    // streaming isn't cut off.
    r.request.setTransferTimeout(600 * 1000);
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return r;
}

AIError cutShortAnswer()
{
    return AIError::network(QCoreApplication::translate("AIError", "The answer broke off before its end."));
}

AIStream streamServerEvents(MakeAIRequest makeRequest, MapAIError mapError, ReadAIEvent readEvent,
                            UnfinishedBody unfinished)
{
    auto [stream, sink] = AIStream::create();
    AIHTTPRequest request;
    try {
        request = makeRequest();
    } catch (const AIFailure &failure) {
        // Nothing has been posted yet; the caller gets a stream that has already failed instead of
        // an exception.
        sink.fail(failure.error());
        // A structured binding isn't moved implicitly on return, so the move has to be written
        // out.
        return std::move(stream);
    } catch (const std::exception &e) {
        sink.fail(AIError::network(QString::fromUtf8(e.what())));
        return std::move(stream);
    }
    // Qt would carry the key's header along to any server a redirect names.
    request.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    qCDebug(lcAI).nospace() << "ai: streaming from " << request.request.url().host();
    QNetworkReply *reply = threadNetworkManager().post(request.request, request.body);
    // No owner is kept: the reader lives on the reply's signals and deletes itself when the stream
    // ends.
    new EventReader(reply, sink, std::move(mapError), std::move(readEvent), unfinished);
    return std::move(stream);
}

} // namespace qb
