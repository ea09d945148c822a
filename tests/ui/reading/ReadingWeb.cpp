/*
 * Supplies the helpers that turn asynchronous web view work into plain waits, and a local server
 * whose log shows what a page tried to fetch. The server answers on signals from its sockets and
 * records under a mutex, which its readers take too. The waits run until a callback sets a flag or
 * the time is up.
 */
#include "ReadingWeb.h"

#include "support/TestSupport.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewHost.h"
#include "ui/web/MessageWebViewPool.h"

#include <gtest/gtest.h>

#include <QTcpSocket>

namespace qb::test {

namespace {

// The pool's web views end before the application object does.
class DrainPool : public ::testing::Environment {
public:
    void TearDown() override { MessageWebViewPool::shared().drain(); }
};
// GoogleTest takes ownership of the environment. Registering it from a static initialiser puts it
// in place before any test runs.
const auto *drainPool = ::testing::AddGlobalTestEnvironment(new DrainPool);

// A 1x1 transparent GIF.
const QByteArray kPixel = QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

} // namespace

RequestLogServer::RequestLogServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            {
                // Counted on acceptance and not on the first request, so a connection that never
                // sends anything is seen as well.
                QMutexLocker lock(&m_mutex);
                ++m_connections;
            }
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray head = socket->readAll();
                const QByteArray line = head.left(head.indexOf("\r\n"));
                {
                    QMutexLocker lock(&m_mutex);
                    m_requests.append(QString::fromLatin1(line));
                }
                // The announced length and the closed connection tell the client where the picture
                // ends, and make it connect again for the next one.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: "
                              + QByteArray::number(kPixel.size()) + "\r\nConnection: close\r\n\r\n" + kPixel);
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, so base() has to ask for it.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QString RequestLogServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QStringList RequestLogServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int RequestLogServer::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

void RequestLogServer::clear()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    m_connections = 0;
}

ReadingColumn::ReadingColumn(int width, int height)
    : m_window(std::make_unique<QWidget>())
{
    auto *outer = new QVBoxLayout(m_window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    m_area = new QScrollArea(m_window.get());
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget;
    m_column = new QVBoxLayout(inner);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch(1);
    m_area->setWidget(inner);
    outer->addWidget(m_area);
    m_window->resize(width, height);
    m_window->show();
}

ReadingColumn::~ReadingColumn() = default;

void ReadingColumn::clear()
{
    // The last item is the stretch added in the constructor, and it stays. takeAt() hands over the
    // item but not its widget, so both are deleted.
    while (m_column->count() > 1) {
        QLayoutItem *item = m_column->takeAt(0);
        delete item->widget();
        delete item;
    }
}

QVariant evaluate(MessageWebView *view, const QString &expression)
{
    bool done = false;
    QVariant answer;
    view->evaluate(expression, [&](const QVariant &v) {
        answer = v;
        done = true;
    });
    // Without an answer within ten seconds the result is an invalid QVariant.
    waitUntil([&] { return done; }, 10s);
    return answer;
}

bool waitPainted(MessageWebViewHost *host, int timeoutMs)
{
    // Only a painting after this call counts. `context` is destroyed before `painted`, which ends
    // the connection while the flag still exists.
    bool painted = false;
    QObject context;
    QObject::connect(host, &MessageWebViewHost::paintedPage, &context, [&] { painted = true; });
    return waitUntil([&] { return painted; }, std::chrono::milliseconds(timeoutMs));
}

} // namespace qb::test
