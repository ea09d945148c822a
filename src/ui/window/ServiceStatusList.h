#pragma once

#include "ui/window/ServiceStatus.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace qb {

class MailStore;

// The small dark card of the service-status knob: a headline about the
// user's services, one strip of history pills per service, the notes of
// services in trouble and when the status was last fetched. Clicking a row
// opens the service's status page (web pages only).
class ServiceStatusList : public QWidget {
    Q_OBJECT
public:
    struct Headline {
        QString text;
        QColor color;
    };

    ServiceStatusList(ServiceStatusMonitor *monitor, MailStore *store, QWidget *parent = nullptr);

    // Opens a status page; the default opens web links in the browser.
    void setOpenPage(std::function<void(const QUrl &)> open) { m_openPage = std::move(open); }

    static QList<ServiceStatusMonitor::Line> troubled(const QList<ServiceStatusMonitor::Line> &lines);
    static Headline headline(const QList<ServiceStatusMonitor::Line> &lines, ServiceStatus::State overall,
                             const std::optional<Date> &checkedAt);
    // The notes of the troubled lines: "<name>: <note or status label>".
    static QStringList notes(const QList<ServiceStatusMonitor::Line> &lines);
    // "Checked " and the time relative to now.
    static QString checkedText(Date checkedAt, Date now);
    static QColor pillColor(const ServiceStatus::Pill &pill);

    // The row of each line, in widget coordinates.
    QList<QRectF> rowRects() const;
    QList<ServiceStatusMonitor::Line> currentLines() const;
    // A click on a row: its page, when that is a web link.
    void openRow(int index);

    QSize sizeHint() const override;
    static constexpr int cardWidth = 340;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Layout;
    Layout layout() const;

    QPointer<ServiceStatusMonitor> m_monitor;
    QPointer<MailStore> m_store;
    std::function<void(const QUrl &)> m_openPage;
};

} // namespace qb
