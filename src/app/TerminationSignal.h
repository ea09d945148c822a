#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace qb {

// Turns SIGTERM and SIGHUP into a signal on the GUI thread: the handler only writes a
// byte into a pipe, and a socket notifier reads it on the event loop. One
// per process; a second one takes over from the first.
class TerminationSignal : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignal(QObject *parent = nullptr);
    ~TerminationSignal() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void received();

private:
    void drain();

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace qb
