/*
 * Turns an AI failure into a sentence for the user, compares failures, digs the message out of a
 * JSON error body and trims text. An AIError's kind decides which of its fields count:
 * description() picks the sentence by it, and operator== compares only what that kind carries. The
 * JSON readers never throw: they hand back nothing or the caller's fallback when the input has
 * another shape.
 */
#include "ai/AITypes.h"

#include "platform/base/Text.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>

namespace qb {

// Built on the first call and shared by every later one, so the reference stays good until the
// program exits.
const AIRequest &AIRequest::connectionTest()
{
    static const AIRequest request = [] {
        AIRequest r;
        r.messages = {AIMessage{AIMessage::Role::user, QStringLiteral("Reply with the single word OK.")}};
        r.suitsOnDevice = true;
        return r;
    }();
    return request;
}

// The unit changes at two minutes and at two hours, so no minute or hour count below 2 is ever
// said. Example: 119 gives "119 seconds", 121 gives (121 + 59) / 60 = 3 minutes, and 7200 gives
// (7200 + 3599) / 3600 = 2 hours. Zero and negative waits read as 1 second.
QString AIError::waitText(int seconds)
{
    // Rounded up: trying at the time said must not be too soon.
    const auto say = [](int n, const char *one, const char *many) {
        return QCoreApplication::translate("AIError", n == 1 ? one : many).arg(n);
    };
    if (seconds < 120)
        return say(std::max(1, seconds), "Try again in %1 second.", "Try again in %1 seconds.");
    if (seconds < 120 * 60)
        return say((seconds + 59) / 60, "Try again in %1 minute.", "Try again in %1 minutes.");
    return say((seconds + 3599) / 3600, "Try again in %1 hour.", "Try again in %1 hours.");
}

QString AIError::description() const
{
    switch (kind) {
    case Kind::server:
        // Only server errors mention a wait; retryAfter on another kind is not shown.
        if (retryAfter) {
            if (message.trimmed().isEmpty())
                return waitText(*retryAfter);
            // The server's words end as a sentence before ours begin: "Slow down (limit)." then the wait.
            QString said = message.trimmed();
            static const QString ends = QStringLiteral(".!?\u2026\u3002\uff01\uff1f");
            // back() needs a non-empty string, which the blank check above ensures. Example: "Slow
            // down" with a wait of 30 becomes "Slow down. Try again in 30 seconds."
            if (!ends.contains(said.back()))
                said += QLatin1Char('.');
            return said + QLatin1Char(' ') + waitText(*retryAfter);
        }
        return message;
    case Kind::network:
        return QCoreApplication::translate("AIError", "Couldn't reach the AI service. ") + message;
    case Kind::notConfigured:
        return QCoreApplication::translate("AIError", "AI isn't set up yet. Add an API key in Settings.");
    case Kind::unauthorized:
        return QCoreApplication::translate("AIError", "The API key was rejected. Check it in Settings.");
    case Kind::refused:
        return QCoreApplication::translate("AIError", "The model declined this request.");
    case Kind::keyringUnavailable:
        return QCoreApplication::translate(
            "AIError", "The API key couldn't be read from the keyring. Unlock the keyring and try again.");
    case Kind::noKeyStored:
        return QCoreApplication::translate(
            "AIError", "No API key is stored for the chosen AI provider. Add one in Settings, or choose another provider.");
    case Kind::insecureAddress:
        return QCoreApplication::translate(
            "AIError", "The key goes only over https, or over plain http to a server on this computer. Change the Base "
                       "URL in Settings.");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind lacks its sentence.
    return message;
}

// retryAfter takes no part: two server errors that differ only in their wait are equal. Kinds with
// a fixed sentence match on the kind alone.
bool AIError::operator==(const AIError &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::server:
        return status == other.status && message == other.message;
    case Kind::network:
        return message == other.message;
    default:
        return true;
    }
}

std::optional<QJsonObject> parseJSONObject(const QString &payload)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Example: {"error":{"message":"Busy"}} and {"error":"Busy"} both give "Busy", while an error
// object without a string message gives the fallback. An empty message string is still returned as
// it is.
QString errorMessage(const QByteArray &body, const QString &fallback)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fallback;
    const QJsonValue error = doc.object().value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QStringLiteral("message"));
        if (message.isString())
            return message.toString();
        return fallback;
    }
    if (error.isString())
        return error.toString();
    return fallback;
}

QString serviceReturnedText(int status)
{
    return QCoreApplication::translate("AIError", "The AI service returned %1.").arg(status);
}

QString serviceAtReturnedText(const QString &address, int status)
{
    // One arg() for both: an address may hold "%2" of its own.
    return QCoreApplication::translate("AIError", "The AI service at %1 returned %2.").arg(address, QString::number(status));
}

// Strips less than QString::trimmed(): a no-break space at either end stays. In a text of nothing
// but blanks, `from` reaches the end, the second loop does not run and the result is empty.
QString trimmedBlank(const QString &text)
{
    auto strip = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029);
    };
    qsizetype from = 0, to = text.size();
    while (from < to && strip(text.at(from)))
        ++from;
    while (to > from && strip(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QString trimmedSpacesTabs(const QString &text) { return text::trimmedAsciiSpacesAndTabs(text); }

} // namespace qb
