// The mail window's taskbar entry on a real X server: a mail window of
// another process (the probe, on Qt's X11 platform) carries EWMH's
// _NET_WM_STATE_SKIP_TASKBAR while the setting asks, from before it first
// maps, and loses it when the setting is turned off.

#include "XvfbServer.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/window/DockIcon.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstring>
#include <xcb/xcb.h>

namespace qb::test {
namespace {

class TaskbarTest : public TempPathsTest {
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer;
        if (!server->start(&why)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        TempPathsTest::SetUp();
        if (!server)
            GTEST_SKIP() << why.toStdString();
        c = xcb_connect(server->display().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
    }
    void TearDown() override
    {
        if (probe.state() != QProcess::NotRunning) {
            probe.closeWriteChannel();
            if (!probe.waitForFinished(5000))
                probe.kill();
            probe.waitForFinished(5000);
        }
        if (c)
            xcb_disconnect(c);
        TempPathsTest::TearDown();
    }
    void startProbe(bool hides)
    {
        const QString file = QDir(root()).filePath("defaults.json");
        {
            UserDefaults defaults(file);
            defaults.set("hidesDockIcon", hides);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromUtf8(server->display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(qEnvironmentVariable("QB_TASKBAR_PROBE"), {file});
        ASSERT_TRUE(probe.waitForStarted(10000));
    }
    // Sends a command and waits for its answer: the window's id.
    xcb_window_t send(const QByteArray &command)
    {
        probe.write(command + '\n');
        probe.waitForBytesWritten(5000);
        while (!probe.canReadLine())
            if (!probe.waitForReadyRead(30000)) {
                ADD_FAILURE() << "no answer to " << command.toStdString() << ": " << probe.readAllStandardError().toStdString();
                return 0;
            }
        const QByteArray line = probe.readLine().trimmed();
        EXPECT_TRUE(line.startsWith("done ")) << line.toStdString();
        return xcb_window_t(line.mid(5).toULongLong());
    }
    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    // The atoms of the window's _NET_WM_STATE, by name.
    QStringList state(xcb_window_t w) const
    {
        QStringList out;
        xcb_get_property_reply_t *r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024), nullptr);
        if (r && r->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
            for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) {
                xcb_get_atom_name_reply_t *n = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
                if (n)
                    out << QString::fromLatin1(xcb_get_atom_name_name(n), xcb_get_atom_name_name_length(n));
                free(n);
            }
        }
        free(r);
        return out;
    }
    bool skips(xcb_window_t w) const
    {
        const QStringList s = state(w);
        return s.contains("_NET_WM_STATE_SKIP_TASKBAR") && s.contains("_NET_WM_STATE_SKIP_PAGER");
    }
    bool mapped(xcb_window_t w) const
    {
        xcb_get_window_attributes_reply_t *r = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool viewable = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        free(r);
        return viewable;
    }

    static inline XvfbServer *server = nullptr;
    static inline QString why;
    xcb_connection_t *c = nullptr;
    QProcess probe;
};

} // namespace

TEST_F(TaskbarTest, TheMailWindowLeavesTheTaskbarWhileTheSettingAsks)
{
    startProbe(true);
    // Given before the window first maps, and kept by Qt when it maps it.
    const xcb_window_t w = send("show");
    ASSERT_NE(w, xcb_window_t(0));
    EXPECT_TRUE(mapped(w));
    EXPECT_TRUE(skips(w)) << state(w).join(' ').toStdString();

    // Turned off and on while it shows (no window manager here: the state is the window's own).
    send("off");
    EXPECT_FALSE(state(w).contains("_NET_WM_STATE_SKIP_TASKBAR")) << state(w).join(' ').toStdString();
    EXPECT_FALSE(state(w).contains("_NET_WM_STATE_SKIP_PAGER"));
    send("on");
    EXPECT_TRUE(skips(w));

    // Hidden and shown again: still out of the taskbar.
    send("hide");
    EXPECT_FALSE(mapped(w));
    send("show");
    EXPECT_TRUE(mapped(w));
    EXPECT_TRUE(skips(w));
}

TEST_F(TaskbarTest, WithTheSettingOffTheWindowStaysInTheTaskbar)
{
    startProbe(false);
    const xcb_window_t w = send("show");
    ASSERT_NE(w, xcb_window_t(0));
    EXPECT_TRUE(mapped(w));
    EXPECT_FALSE(state(w).contains("_NET_WM_STATE_SKIP_TASKBAR")) << state(w).join(' ').toStdString();
    send("on");
    EXPECT_TRUE(skips(w));
}

} // namespace qb::test
