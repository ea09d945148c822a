#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qb {

// Watches the GUI thread from a thread of its own: the GUI thread's loop
// beats four times a second; when it has not beaten for `threshold`, the
// watch takes the GUI thread's stack (a signal handled on that thread
// records its return addresses) and, once the loop beats again, writes a
// hang record of this run ("hang-<run>-<n>.txt") that the next start reads.
class HangWatch : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::milliseconds()>;

    // Made on the GUI thread. `clock` is monotonic.
    HangWatch(QString folder, QString run, QString build, std::chrono::milliseconds threshold = std::chrono::seconds(2),
              Clock clock = {}, QObject *parent = nullptr);
    ~HangWatch() override;

    // The heartbeat timer and the watching thread.
    void start();
    void stop();

    // One beat of the GUI thread's loop.
    void beat();
    // One look of the watching thread; true when it wrote a record.
    bool check();

    int recordsWritten() const { return m_written; }

private:
    void sampleStack();
    bool writeRecord(std::chrono::milliseconds duration);

    QString m_folder;
    QString m_run;
    QString m_build;
    std::chrono::milliseconds m_threshold;
    Clock m_clock;
    QTimer m_heartbeat;
    std::atomic<qint64> m_lastBeat{0};
    // Watching thread only.
    bool m_inHang = false;
    qint64 m_hangFrom = 0;
    int m_written = 0;
    unsigned long m_guiThread = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

} // namespace qb
