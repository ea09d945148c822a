/*
 * Runs an Xvfb as a child process that lives no longer than its object. start() launches it, reads
 * the display number it chose from its standard output and keeps it as a name, so 5 becomes ":5".
 * If that fails, it returns false with the reason in why, and the destructor ends whatever is
 * still running.
 */
#include "XvfbServer.h"

namespace qb::test {

XvfbServer::~XvfbServer()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool XvfbServer::start(QString *why)
{
    m_process = std::make_unique<QProcess>();
    // Kept apart, so that messages on standard error can't be taken for the number.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server picks a free display and writes its number;
    // -noreset: it stays up between tests, when no client is connected.
    m_process->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                                              QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("1280x800x24")});
    if (!m_process->waitForStarted(10000)) {
        *why = QStringLiteral("Xvfb did not start (install xvfb)");
        return false;
    }
    // Waits for a whole line, and gives up when the server exits or sends nothing for 30 seconds.
    while (!m_process->canReadLine() && m_process->state() == QProcess::Running && m_process->waitForReadyRead(30000)) {
    }
    const QByteArray number = m_process->readLine().trimmed();
    if (number.isEmpty()) {
        *why = QStringLiteral("Xvfb named no display");
        return false;
    }
    m_display = ':' + number;
    return true;
}

} // namespace qb::test
