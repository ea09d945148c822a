#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <memory>

namespace qb::test {

// An X server of the test's own: Xvfb on a free display, no network.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False with the reason when Xvfb is missing or did not come up.
    bool start(QString *why);
    // ":N"
    QByteArray display() const { return m_display; }

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_display;
};

} // namespace qb::test
