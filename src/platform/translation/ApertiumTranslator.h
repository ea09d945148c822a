#pragma once

#include "platform/translation/ApertiumModes.h"

#include <QObject>
#include <QString>
#include <QList>
#include <QStringList>
#include <memory>

class QThread;

namespace qb {

// One translation under way: each text's answer in order, then the end, or
// a failure. Signals come on the thread that started it, a few
// milliseconds' worth in a turn of its event loop: answers come back far
// faster than a window can take them all at once. Cancelling (or letting
// go of the job) kills its processes and nothing more comes.
class ApertiumJob : public QObject {
    Q_OBJECT
public:
    enum class Failure { couldNotStart, stopped };
    ~ApertiumJob() override;
    void cancel();
    quint64 id() const { return m_id; }
    // What the translator's thread reaches the job through (private to it).
    struct Channel;

signals:
    void answered(int index, const QString &text);
    void finished();
    // For the log: `detail` says how far it came and how it ended;
    // `errorOutput`, the command's last words, may quote the text.
    void failed(qb::ApertiumJob::Failure failure, const QString &detail, const QString &errorOutput);

private:
    friend class ApertiumTranslator;
    ApertiumJob(quint64 id, std::shared_ptr<Channel> channel);
    struct Event {
        enum Kind { answer, end, stop } kind = answer;
        int index = 0;
        QString text;
        Failure failure = Failure::stopped;
        QString errorOutput;
    };
    void deliver(Event event);
    void drain();
    QList<Event> m_pending;
    qsizetype m_next = 0;
    bool m_draining = false;
    quint64 m_id;
    std::shared_ptr<Channel> m_channel;
    bool m_over = false;
    bool m_cancelled = false;
};

// Apertium's `apertium` command run over texts, one process a mode of the
// chain (the one's output the next one's input), each in a process group
// of its own so that cancelling ends every stage of its pipeline. The
// processes are started and read on a thread of the translator's own; the
// texts go in at once in the stream format, each closed by a null
// character that makes every stage flush its answer.
class ApertiumTranslator {
public:
    explicit ApertiumTranslator(QString program = QStringLiteral("apertium"));
    ~ApertiumTranslator();
    ApertiumTranslator(const ApertiumTranslator &) = delete;
    ApertiumTranslator &operator=(const ApertiumTranslator &) = delete;

    // The program's path, found on PATH; empty when it isn't installed.
    QString programPath() const { return m_path; }

    std::shared_ptr<ApertiumJob> translate(const QList<ApertiumMode> &chain, const QStringList &texts);

private:
    QString m_path;
    QThread *m_thread = nullptr;
    std::shared_ptr<ApertiumJob::Channel> m_channel;
    quint64 m_nextID = 0;
};

} // namespace qb
