/*
 * Takes snapshots of the machine's network state and reports them through pathChanged. Two routes
 * lead there: publish, run once after start and again on the change signals of
 * QNetworkInformation, reports whatever it finds, while poll, run by the timer, reports only a
 * snapshot that differs from m_last. Both store what they report in m_last, so a poll stays silent
 * about what a signal has already told.
 */
#include "platform/network/NetworkPathSource.h"

#include "platform/base/Logging.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QTimer>

namespace qb {

QString NetworkPath::statusName(Status s)
{
    switch (s) {
    case Status::satisfied: return QStringLiteral("satisfied");
    case Status::unsatisfied: return QStringLiteral("unsatisfied");
    case Status::requiresConnection: return QStringLiteral("requiresConnection");
    }
    return {};
}

QString NetworkPath::signature() const
{
    // Sorting a copy makes the system's listing order irrelevant: wlan0 and eth0 in either order
    // give "satisfied|eth0,wlan0".
    QStringList names = interfaces;
    names.sort(); // plain code-unit order
    return statusName(status) + QLatin1Char('|') + names.join(QLatin1Char(','));
}

SystemNetworkPathSource::SystemNetworkPathSource(QObject *parent, Reader reader)
    : NetworkPathSource(parent), m_reader(std::move(reader))
{
    m_poll = new QTimer(this);
    m_poll->setInterval(std::chrono::seconds(5));
    connect(m_poll, &QTimer::timeout, this, &SystemNetworkPathSource::poll);
}

void SystemNetworkPathSource::setPollInterval(std::chrono::milliseconds interval) { m_poll->setInterval(interval); }

void SystemNetworkPathSource::start()
{
    if (QNetworkInformation::loadDefaultBackend()) {
        auto *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemNetworkPathSource::publish);
        connect(info, &QNetworkInformation::isMeteredChanged, this, &SystemNetworkPathSource::publish);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemNetworkPathSource::publish);
    } else {
        qCInfo(lcNetwork) << "network: no reachability backend; treating the network as available";
    }
    // The first report waits for the event loop, so a receiver connected right after start returns
    // still gets it.
    QTimer::singleShot(0, this, &SystemNetworkPathSource::publish);
    m_poll->start();
}

NetworkPath SystemNetworkPathSource::current() const
{
    if (m_reader)
        return m_reader();
    NetworkPath path;
    // With no backend loaded instance() is null and the path keeps its defaults, satisfied and not
    // expensive; the interface names are gathered all the same.
    if (auto *info = QNetworkInformation::instance()) {
        switch (info->reachability()) {
        case QNetworkInformation::Reachability::Disconnected: path.status = NetworkPath::Status::unsatisfied; break;
        case QNetworkInformation::Reachability::Local: path.status = NetworkPath::Status::requiresConnection; break;
        // Site, Online and Unknown all land here, so a backend that cannot tell does not put the
        // application offline.
        default: path.status = NetworkPath::Status::satisfied; break;
        }
        path.isExpensive = info->isMetered();
    }
    for (const auto &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::IsRunning)
            && !(flags & QNetworkInterface::IsLoopBack))
            path.interfaces.append(iface.name());
    }
    return path;
}

void SystemNetworkPathSource::publish()
{
    m_last = current();
    emit pathChanged(*m_last);
}

void SystemNetworkPathSource::poll()
{
    const NetworkPath path = current();
    // The flags are compared beside the signature because that holds only status and names: a link
    // that merely turns metered would otherwise go unnoticed here.
    if (m_last && m_last->signature() == path.signature() && m_last->isExpensive == path.isExpensive
        && m_last->isConstrained == path.isConstrained)
        return;
    m_last = path;
    emit pathChanged(path);
}

} // namespace qb
