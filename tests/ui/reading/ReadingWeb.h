#pragma once

// What the web view tests share: one warm pool and profile for the whole
// executable, a reading column to put pages in, and a local HTTP server
// that notes every request it gets.

#include <QMutex>
#include <QScrollArea>
#include <QStringList>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <memory>

namespace qb {
class MessageWebView;
class MessageWebViewHost;
} // namespace qb

namespace qb::test {

// Answers every request with a small picture, and notes its request line.
class RequestLogServer : public QObject {
    Q_OBJECT
public:
    RequestLogServer();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString base() const;
    QStringList requests() const;
    // Connections opened, with a request or without one (a preconnect).
    int connections() const;
    void clear();

private:
    QTcpServer m_server;
    mutable QMutex m_mutex;
    QStringList m_requests;
    int m_connections = 0;
};

// A window with a scrolling column of the given width.
class ReadingColumn {
public:
    explicit ReadingColumn(int width = 600, int height = 700);
    ~ReadingColumn();
    QWidget *window() const { return m_window.get(); }
    QVBoxLayout *column() const { return m_column; }
    QScrollArea *area() const { return m_area; }
    // Removes and deletes what the column shows.
    void clear();

private:
    std::unique_ptr<QWidget> m_window;
    QScrollArea *m_area;
    QVBoxLayout *m_column;
};

// Runs an expression in our scripts' world and waits for its answer.
QVariant evaluate(MessageWebView *view, const QString &expression);

// Waits until the host has painted its page; false after `timeoutMs`.
bool waitPainted(MessageWebViewHost *host, int timeoutMs = 15000);

} // namespace qb::test
