#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

namespace qb {

struct AIMessage {
    enum class Role { user, assistant };
    Role role = Role::user;
    QString content;

    static QString roleName(Role role) { return role == Role::user ? QStringLiteral("user") : QStringLiteral("assistant"); }
    bool operator==(const AIMessage &) const = default;
};

// One request for text.
struct AIRequest {
    std::optional<QString> system;
    // Instructions the on-device model reads in place of `system`.
    std::optional<QString> onDeviceSystem;
    QList<AIMessage> messages;
    std::optional<int> maxTokens;
    bool suitsOnDevice = false;

    bool operator==(const AIRequest &) const = default;

    // The settings pane's check that the configured provider answers.
    static const AIRequest &connectionTest();
};

// Where text may come from.
enum class AIMode { off, proxy, byok, proxyWithBYOK };

// The failure of every AI client, with its sentence for the user.
struct AIError {
    enum class Kind {
        server,
        network,
        notConfigured,
        unauthorized,
        refused,
        // The keyring could not be read, so whether a key is stored is unknown.
        keyringUnavailable,
        // A provider of the user's own is chosen but no key is stored for it.
        noKeyStored,
        // The own server's address would carry the key in the clear to
        // another machine: plain http is for this computer only.
        insecureAddress,
    };
    Kind kind = Kind::notConfigured;
    int status = 0;
    QString message; // server: the message; network: the detail
    // Seconds the server asked us to wait (Retry-After on 429 and 503).
    std::optional<int> retryAfter;

    static AIError server(int status, QString message) { return {Kind::server, status, std::move(message), {}}; }
    static AIError network(QString detail) { return {Kind::network, 0, std::move(detail), {}}; }
    static AIError notConfigured() { return {Kind::notConfigured, 0, {}, {}}; }
    static AIError unauthorized() { return {Kind::unauthorized, 0, {}, {}}; }
    static AIError refused() { return {Kind::refused, 0, {}, {}}; }
    static AIError keyringUnavailable() { return {Kind::keyringUnavailable, 0, {}, {}}; }
    static AIError noKeyStored() { return {Kind::noKeyStored, 0, {}, {}}; }
    static AIError insecureAddress() { return {Kind::insecureAddress, 0, {}, {}}; }

    // With the wait the server asked for, when it said one.
    QString description() const;
    // "Try again in 30 seconds." and the like, for a wait in seconds.
    static QString waitText(int seconds);
    bool operator==(const AIError &other) const;
};

// An AIError thrown through coroutines and streams.
class AIFailure : public std::exception {
public:
    explicit AIFailure(AIError error) : m_error(std::move(error)) {}
    const AIError &error() const { return m_error; }
    const char *what() const noexcept override { return "AI request failed"; }

private:
    AIError m_error;
};

// What an event reader makes of one streamed payload.
struct AIStreamEvent {
    enum class Kind { text, failure, done, refused, ignore };
    Kind kind = Kind::ignore;
    QString text; // the piece, or the failure's message

    static AIStreamEvent piece(QString t) { return {Kind::text, std::move(t)}; }
    static AIStreamEvent failure(QString m) { return {Kind::failure, std::move(m)}; }
    static AIStreamEvent done() { return {Kind::done, {}}; }
    static AIStreamEvent refusal() { return {Kind::refused, {}}; }
    static AIStreamEvent ignore() { return {Kind::ignore, {}}; }
    bool operator==(const AIStreamEvent &) const = default;
};

// A payload as a JSON object; nothing for invalid JSON or another top level.
std::optional<QJsonObject> parseJSONObject(const QString &payload);
// The message an error body carries ("error": {"message": ...} or "error": "..."), else `fallback`.
QString errorMessage(const QByteArray &body, const QString &fallback);
// "The AI service returned <status>."
QString serviceReturnedText(int status);
// "The AI service at <address> returned <status>."
QString serviceAtReturnedText(const QString &address, int status);
// The ASCII space and tab off both ends.
QString trimmedSpacesTabs(const QString &text);
// Spaces, tabs and line breaks off both ends.
QString trimmedBlank(const QString &text);

} // namespace qb
