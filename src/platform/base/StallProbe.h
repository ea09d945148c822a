#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class QCoreApplication;

namespace qb {

// Watches the thread's event loop for stalls: a fine heartbeat timer notices
// when the loop went quiet for longer than the threshold, and an application
// event filter tells which event took most of that time. Off unless asked
// for (QUILLBOX_STALL_MS or a test), since the filter sees every event.
class StallProbe : public QObject
{
    Q_OBJECT
public:
    struct Stall {
        qint64 milliseconds = 0;
        // The event that took most of the stall: its type and receiver.
        QString what;
        qint64 whatMilliseconds = 0;
    };

    explicit StallProbe(std::chrono::milliseconds threshold, QObject *parent = nullptr);
    ~StallProbe() override;

    // A probe on the application's loop when QUILLBOX_STALL_MS names a
    // threshold in milliseconds; nullptr otherwise.
    static StallProbe *fromEnvironment(QCoreApplication *app);

    void start();
    void stop();

    // The longest stall since start or the last reset, whether or not it
    // passed the threshold (benchmarks print it per step). A reset starts
    // measuring afresh: the time the loop was held before it counts nowhere.
    Stall longest() const { return m_longest; }
    void resetLongest();

    // Called for every stall over the threshold (after it has been logged).
    void setOnStall(std::function<void(const Stall &)> handler) { m_onStall = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void beat();
    static QString describe(QObject *receiver, QEvent *event);

    qint64 m_threshold;
    QTimer m_heartbeat;
    QElapsedTimer m_clock;
    qint64 m_lastBeat = 0;
    // The last reset, until the first beat after it (-1: none pending), and
    // when that beat was due.
    qint64 m_resetAt = -1;
    qint64 m_dueAfterReset = 0;
    qint64 m_lastEventAt = 0;
    QObject *m_lastReceiver = nullptr;
    int m_lastType = 0;
    QString m_lastReceiverClass;
    // The event that held the loop longest since the last beat.
    qint64 m_worstSinceBeat = 0;
    QString m_worstWhat;
    Stall m_longest;
    std::function<void(const Stall &)> m_onStall;
    bool m_running = false;
};

} // namespace qb
