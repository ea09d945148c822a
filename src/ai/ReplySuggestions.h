#pragma once

#include "ai/AIStream.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>

namespace qb {

class MailMessage;
class AIService;

// Up to four one-line replies suggested for a message, kept per message id
// for the session. The memo is bounded: past `capacity` ids the oldest
// settled ones are forgotten (and would load again when asked).
class ReplySuggestions : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { ready, loading, failed };
        Kind kind = Kind::loading;
        QStringList suggestions;
        bool operator==(const State &) const = default;
    };
    using Streamer = std::function<AIStream(const AIRequest &)>;

    // `onLoadStarted` is called once for each load that starts (the usage event).
    explicit ReplySuggestions(int capacity = 500, std::function<void()> onLoadStarted = {}, QObject *parent = nullptr);

    std::optional<State> state(const QString &id) const;
    std::optional<QString> failure(const QString &id) const;

    // Loads the suggestions unless they are ready or loading; never fails.
    QCoro::Task<void> load(MailMessage message, std::optional<QString> text, QString instructions, const AIService &ai);
    QCoro::Task<void> load(MailMessage message, std::optional<QString> text, QString instructions, Streamer stream);

    static AIRequest request(const MailMessage &message, const std::optional<QString> &text, const QString &instructions);
    static QStringList parse(const QString &answer);

Q_SIGNALS:
    void changed(const QString &id);

private:
    void set(const QString &id, State state, std::optional<QString> failure);
    void prune();

    int m_capacity;
    std::function<void()> m_onLoadStarted;
    QHash<QString, State> m_states;
    QHash<QString, QString> m_failures;
    QStringList m_order; // ids, oldest first
};

} // namespace qb
