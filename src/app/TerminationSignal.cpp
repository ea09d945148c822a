#include "app/TerminationSignal.h"

#include "platform/base/Logging.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qb {

namespace {

std::atomic<int> writeEnd{-1};

void onSignal(int)
{
    const int saved = errno;
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject *parent) : QObject(parent)
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "app: no pipe for SIGTERM and SIGHUP; they end the program at once";
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignal::drain);
    writeEnd.store(m_fds[1]);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Logging out or closing the terminal hangs up: quit as for SIGTERM, so
    // the newest text of an open draft is kept.
    for (int signal : {SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    if (writeEnd.load() == m_fds[1]) {
        // Back to the default: a SIGTERM with no one to hear it ends the program.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGHUP})
            ::sigaction(signal, &action, nullptr);
        writeEnd.store(-1);
    }
    m_notifier.reset();
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void TerminationSignal::drain()
{
    char buffer[64];
    bool any = false;
    while (::read(m_fds[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        emit received();
}

} // namespace qb
