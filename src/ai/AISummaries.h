#pragma once

#include "ai/AISettings.h"
#include "ai/AIStream.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;

namespace qb {

class MailMessage;

// Summaries of messages and conversations made during the run, revealed a
// few words every 40 ms. The memo is bounded: past `capacity` summaries the
// oldest settled ones are forgotten (and made again when asked).
class AISummaries : public QObject {
    Q_OBJECT
public:
    struct Summary {
        QString text;
        QString shown;
        bool received = false;
        bool isStreaming = true;
        std::optional<QString> error;
        bool operator==(const Summary &) const = default;
    };
    using Streamer = std::function<AIStream(const AIRequest &)>;

    AISummaries(Streamer stream, std::function<QString()> instructions, std::function<SummaryLanguage()> language,
                int capacity = 200, QObject *parent = nullptr);
    ~AISummaries() override;

    std::optional<Summary> summary(const QStringList &ids) const;
    void summarize(const QList<MailMessage> &messages);
    void retry(const QList<MailMessage> &messages);

    static QString revealStep(const QString &shown, const QString &full);
    QString key(QStringList ids) const;

Q_SIGNALS:
    void changed(const QString &key);

private:
    struct Work;
    void start(const QString &key, const QList<MailMessage> &messages);
    void reveal(const QString &key);
    void prune();

    Streamer m_stream;
    std::function<QString()> m_instructions;
    std::function<SummaryLanguage()> m_language;
    int m_capacity;
    QHash<QString, Summary> m_summaries;
    QHash<QString, std::shared_ptr<Work>> m_work;
    QStringList m_order; // keys, oldest first
};

} // namespace qb
