#include "ai/FallbackAIClient.h"

#include "platform/base/Logging.h"

namespace qb {

namespace {

QCoro::Task<void> runFallback(AIClientPtr primary, AIClientPtr fallback, AIRequest request, AIStreamSink sink)
{
    if (request.suitsOnDevice && primary) {
        const RelayResult first = co_await relay(primary->stream(request), sink, false);
        if (first.cancelled || sink.isCancelled())
            co_return;
        if (first.yielded) {
            if (first.error)
                sink.fail(*first.error);
            else
                sink.finish();
            co_return;
        }
        if (first.error) {
            // A server's message may echo the request, so it counts as personal.
            if (first.error->kind == AIError::Kind::server)
                qCInfo(lcAI).noquote() << "ai: On-device AI could not answer, asking the next:" << priv(first.error->description());
            else
                qCInfo(lcAI).noquote() << "ai: On-device AI could not answer, asking the next:" << first.error->description();
        }
    }
    co_await relay(fallback->stream(request), sink, true);
}

} // namespace

AIStream FallbackAIClient::stream(const AIRequest &request) const
{
    auto [stream, sink] = AIStream::create();
    runFallback(m_primary, m_fallback, request, sink);
    return std::move(stream);
}

QString baseLanguageCode(const QString &tag)
{
    qsizetype cut = tag.size();
    for (qsizetype i = 0; i < tag.size(); ++i)
        if (tag.at(i) == u'-' || tag.at(i) == u'_') {
            cut = i;
            break;
        }
    QString code = tag.left(cut).toLower();
    if (code == QLatin1String("nb") || code == QLatin1String("nn"))
        code = QStringLiteral("no");
    return code;
}

const QSet<QString> &onDeviceLanguages()
{
    static const QSet<QString> codes{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("it"),
                                     QStringLiteral("pt"), QStringLiteral("es"), QStringLiteral("ja"), QStringLiteral("ko"),
                                     QStringLiteral("zh"), QStringLiteral("da"), QStringLiteral("nl"), QStringLiteral("no"),
                                     QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("vi")};
    return codes;
}

} // namespace qb
