// The X11 desktop against an Xvfb of the test's own: typing into another
// program's window, the drag and pointer watchers, the active window.
#include "platform/x11/X11DesktopWatch.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11DragWatcher.h"
#include "platform/x11/X11FieldFiller.h"
#include "support/TestSupport.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/dpms.h>

namespace qb::test {
namespace {

// One Xvfb serves the whole suite, while every test opens its own connection d. The tested classes
// connect separately by display name, so a request made through d has to be pushed out with XSync
// before they can be expected to see its effect.
class X11Test : public ::testing::Test {
protected:
    // A failed start leaves server null and the reason in why, which SetUp turns into a skip of
    // each test.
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
        // The skip returns before d is opened, yet gtest still runs TearDown, hence the null check
        // there.
        if (!server)
            GTEST_SKIP() << why.toStdString();
        d = XOpenDisplay(server->display().constData());
        ASSERT_TRUE(d);
        root = DefaultRootWindow(d);
    }
    void TearDown() override
    {
        // The server outlives the test, so a button left down or a focus left on a window would
        // leak into the next one. XCloseDisplay sends both queued requests before it disconnects.
        if (d) {
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
            XCloseDisplay(d);
        }
    }
    // False creates the atom if nobody has yet, so it doesn't matter which side names it first.
    Atom atom(const char *name) const { return XInternAtom(d, name, False); }
    void setCardinal(Window w, const char *property, Atom type, unsigned long value)
    {
        // Xlib takes format 32 data as an array of longs, even where a long has 64 bits, so the
        // address of an unsigned long is what it expects.
        XChangeProperty(d, w, atom(property), type, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&value), 1);
        XSync(d, False);
    }

    static inline XvfbServer *server = nullptr;
    static inline QString why;
    Display *d = nullptr;
    Window root = 0;
};

// Another program's window with the keyboard, reporting what it read.
class KeyReader {
public:
    explicit KeyReader(const QByteArray &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromUtf8(display));
        m_process.setProcessEnvironment(env);
        m_process.start(qEnvironmentVariable("QB_KEY_READER"), {});
    }
    // The reader loops over its events for ever once connected, so it has to be killed. The wait
    // lets the process end before its QProcess is destroyed.
    ~KeyReader()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The reader prints this line only after its XSync, so by then the server has handled its
    // focus request.
    bool ready() { return waitFor([](const QString &line) { return line.startsWith("ready "); }); }
    // The reader repeats its whole text after each key, so typing 48 gives "text 4" and then "text
    // 48". The text passed here must therefore hold everything typed since the reader started.
    bool reads(const QString &text)
    {
        return waitFor([&](const QString &line) { return line == "text " + text; });
    }
    // The last line the program printed, for a failure to show.
    std::string last() const { return m_last.toStdString(); }

private:
    bool waitFor(const std::function<bool(const QString &)> &match)
    {
        // Lines are consumed in order and those that don't match are dropped. A match stops the
        // reading, so later lines stay for the next call.
        return waitUntil([&] {
            while (m_process.canReadLine())
                if (match(m_last = QString::fromUtf8(m_process.readLine()).chopped(1)))
                    return true;
            return false;
        }, std::chrono::seconds(30));
    }
    QProcess m_process;
    QString m_last;
};

TEST_F(X11Test, TheCodeIsTypedIntoAnotherProgramsFocusedWindowAndNeverIntoOursOrNowhere)
{
    X11FieldFiller filler(server->display());
    // Nothing has the keyboard.
    XSetInputFocus(d, None, RevertToNone, CurrentTime);
    // The filler was given the display's name, not d, so the focus change must have reached the
    // server before it looks.
    XSync(d, False);
    EXPECT_EQ(filler.fill("481923"), FillOutcome::noField);

    // A window of this program has it.
    const Window ours = XCreateSimpleWindow(d, root, 0, 0, 50, 50, 0, 0, 0);
    // The process id marks the window as this program's own; the reader's window further down
    // carries another one.
    setCardinal(ours, "_NET_WM_PID", XA_CARDINAL, (unsigned long)QCoreApplication::applicationPid());
    XMapWindow(d, ours);
    XSync(d, False);
    // Focusing a window that isn't viewable is a BadMatch error, and Xlib's default handler would
    // end the test program.
    ASSERT_TRUE(waitUntil([&] {
        XWindowAttributes a;
        XGetWindowAttributes(d, ours, &a);
        return a.map_state == IsViewable;
    }));
    XSetInputFocus(d, ours, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    EXPECT_EQ(filler.fill("481923"), FillOutcome::noField);
    XDestroyWindow(d, ours);
    XSync(d, False);

    // Another program's: digits, a shifted letter, characters the keymap lacks.
    KeyReader reader(server->display());
    ASSERT_TRUE(reader.ready());
    EXPECT_GT(filler.focusedProcess(), 0);
    EXPECT_EQ(filler.fill("481923"), FillOutcome::filled);
    EXPECT_TRUE(reader.reads("481923")) << reader.last();
    // The reader accepts the euro sign only as the Unicode keysym 0x010020ac, which it masks to
    // 0x20ac. A plain keysym 0x20ac would fall through to its continue and print nothing.
    EXPECT_EQ(filler.fill(QString::fromUtf8("Ab-ß€é")), FillOutcome::filled);
    EXPECT_TRUE(reader.reads(QString::fromUtf8("481923Ab-ß€é"))) << reader.last();
    // The same rare characters again reuse their keys.
    EXPECT_EQ(filler.fill(QString::fromUtf8("€ß")), FillOutcome::filled);
    EXPECT_TRUE(reader.reads(QString::fromUtf8("481923Ab-ß€é€ß"))) << reader.last();
}

TEST_F(X11Test, WithoutAnXServerTheCodeGoesToTheClipboard)
{
    // The environment belongs to the whole process, so both values are kept and put back for the
    // tests that follow.
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QStringList copied;
    auto filler = makeFocusedFieldFiller([&](const QString &t) { copied << t; });
    EXPECT_EQ(filler->fill("481923"), FillOutcome::copied);
    EXPECT_EQ(copied, QStringList{"481923"});
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
}

TEST(X11DragKinds, FilesAreLocalURIsOrAPromiseWithoutAWebLink)
{
    // A single web link outweighs local files beside it and a promise type alike, also with
    // leading blanks or an upper-case scheme. A promise type with no URIs counts as files, and
    // plain text or no types at all doesn't.
    const struct {
        QStringList types;
        QByteArray uris;
        bool files;
    } rows[] = {
        {{"text/uri-list"}, "file:///home/ann/report.pdf\r\nfile:///home/ann/b.png\r\n", true},
        {{"text/uri-list"}, "# a comment\r\nfile:///tmp/a\r\n", true},
        {{"text/uri-list"}, "https://example.com/page\r\n", false},
        {{"text/uri-list"}, "file:///tmp/a\r\nhttps://example.com/\r\n", false},
        {{"text/plain", "UTF8_STRING"}, "", false},
        {{"XdndDirectSave0", "text/plain"}, "", true},
        {{"application/x-file-promise"}, "  HTTPS://example.com/x \n", false},
        {{"XdndDirectSave0", "text/uri-list"}, "http://example.com/", false},
        {{}, "", false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(X11DragWatcher::carriesFiles(row.types, row.uris), row.files) << row.uris.toStdString();
}

// A drag source: owns XdndSelection and answers for its data.
struct DragSource {
    Display *d;
    Window window;
    // Empty means that every request is refused.
    QByteArray uris;
    void serve()
    {
        // XPending doesn't block, so this can be called over and over from a waiting loop. Events
        // of other kinds are taken off the queue and dropped.
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent &r = e.xselectionrequest;
            XEvent answer{};
            answer.xselection.type = SelectionNotify;
            answer.xselection.requestor = r.requestor;
            answer.xselection.selection = r.selection;
            answer.xselection.target = r.target;
            answer.xselection.time = r.time;
            // None tells the requestor that the conversion was refused; it stays so unless there
            // is data to hand over.
            answer.xselection.property = None;
            if (!uris.isEmpty()) {
                // The data must be on the requestor's window before the notification goes out,
                // since that is its cue to read the property.
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(uris.constData()), int(uris.size()));
                answer.xselection.property = r.property;
            }
            // With an empty event mask the server delivers the event to the client that created
            // the requestor's window.
            XSendEvent(d, r.requestor, False, 0, &answer);
            XFlush(d);
        }
    }
};

TEST_F(X11Test, AFileDragIsFollowedUntilTheButtonIsUpAndOtherDragsAreNot)
{
    X11DragWatcher watcher(server->display());
    QList<QPointF> moves;
    int ended = 0;
    watcher.onDragMoved = [&](QPointF p) { moves << p; };
    watcher.onDragEnded = [&] { ++ended; };
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(watcher.start()) << "a second start changes nothing";

    DragSource source{d, XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0), {}};
    const Atom selection = atom("XdndSelection");
    // The button goes down before the selection changes hands, so that it is already held when the
    // watcher learns of the new owner.
    auto beginDrag = [&](const QByteArray &uris, bool buttonDown) {
        source.uris = uris;
        XTestFakeMotionEvent(d, 0, 100, 100, CurrentTime);
        if (buttonDown)
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
        // Giving the selection up first makes two owner changes of each call, even if the source
        // already owned it. The waits for seen + 2 count on both.
        XSetSelectionOwner(d, selection, None, CurrentTime);
        XSetSelectionOwner(d, selection, source.window, CurrentTime);
        XSync(d, False);
    };
    // Pumps the source while waiting, as its own program would.
    auto until = [&](const std::function<bool()> &condition) {
        return waitUntil([&] {
            source.serve();
            return condition();
        }, std::chrono::seconds(20));
    };

    // The button up: the change is counted and nothing followed.
    int seen = watcher.changeCount();
    beginDrag("file:///tmp/a.txt\r\n", false);
    ASSERT_TRUE(until([&] { return watcher.changeCount() >= seen + 2; }));
    // Plain text with the button down: nothing either.
    seen = watcher.changeCount();
    beginDrag({}, true);
    ASSERT_TRUE(until([&] { return watcher.changeCount() >= seen + 2; }));
    // A round trip through the source, so a late answer would have arrived.
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    seen = watcher.changeCount();
    XSetSelectionOwner(d, selection, None, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(until([&] { return watcher.changeCount() > seen; }));
    EXPECT_FALSE(watcher.isDragging());
    EXPECT_TRUE(moves.isEmpty());

    // Files with the button down: followed as the pointer moves, ended once.
    beginDrag("file:///tmp/a.txt\r\n", true);
    ASSERT_TRUE(until([&] { return watcher.isDragging(); }));
    XTestFakeMotionEvent(d, 0, 640, 12, CurrentTime);
    XSync(d, False);
    // Earlier positions, such as the starting point at 100, 100, may be reported first, so only
    // the last one is compared.
    ASSERT_TRUE(until([&] { return !moves.isEmpty() && moves.last() == QPointF(640, 12); }));
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(until([&] { return ended > 0; }));
    const qsizetype movesAtEnd = moves.size();
    // The follow timer has stopped: a later owner change with the button up starts nothing.
    seen = watcher.changeCount();
    beginDrag("file:///tmp/b.txt\r\n", false);
    ASSERT_TRUE(until([&] { return watcher.changeCount() >= seen + 2; }));
    // Checked only after the later owner change, so that a second end caused by it would show as
    // well.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(moves.size(), movesAtEnd);
    EXPECT_FALSE(watcher.isDragging());
}

TEST_F(X11Test, ThePointerMovingOverAnyWindowIsTold)
{
    X11PointerMonitor monitor(server->display());
    ASSERT_TRUE(monitor.start());
    QList<QPointF> seen;
    QObject::connect(&monitor, &X11PointerMonitor::moved, [&](QPointF p) { seen << p; });
    XTestFakeMotionEvent(d, 0, 321, 123, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last() == QPointF(321, 123); }));
}

TEST_F(X11Test, TheActiveWindowIsFollowedAndActivationIsAskedOfTheWindowManager)
{
    X11ActiveWindow active(server->display());
    ASSERT_TRUE(active.start());
    QList<X11ActiveWindow::Window> seen;
    QObject::connect(&active, &X11ActiveWindow::activated, [&](const X11ActiveWindow::Window &w) { seen << w; });

    // This test plays the window manager.
    XSelectInput(d, root, SubstructureRedirectMask);
    const Window other = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    setCardinal(other, "_NET_WM_PID", XA_CARDINAL, 4242);
    // Set after the process id, so that 4242 is already there when the watcher hears of the new
    // active window.
    setCardinal(root, "_NET_ACTIVE_WINDOW", XA_WINDOW, other);
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.last(), (X11ActiveWindow::Window{other, 4242}));
    EXPECT_TRUE(active.exists(other));
    // An id that no window has must give false, and not an X error that ends the program.
    EXPECT_FALSE(active.exists(other + 1000000));

    active.activate(other, 77);
    XEvent e{};
    // Creating the window and the like may queue other events first. These are skipped, and e is
    // left holding the message for the checks below.
    ASSERT_TRUE(waitUntil([&] {
        while (XPending(d)) {
            XNextEvent(d, &e);
            if (e.type == ClientMessage)
                return true;
        }
        return false;
    }));
    EXPECT_EQ(e.xclient.message_type, atom("_NET_ACTIVE_WINDOW"));
    // The message names the window to activate, although it is the root window's listener that
    // receives it.
    EXPECT_EQ(e.xclient.window, other);
    EXPECT_EQ(e.xclient.data.l[0], 1) << "a program hands the focus on";
    EXPECT_EQ(e.xclient.data.l[2], 77);
    XSelectInput(d, root, NoEventMask);
    XDestroyWindow(d, other);
    XSync(d, False);
}

TEST_F(X11Test, MonitorsInPowerSavingCountAsAsleep)
{
    X11Display display(server->display());
    int event = 0, error = 0;
    if (!DPMSQueryExtension(d, &event, &error) || !DPMSCapable(d))
        GTEST_SKIP() << "this X server has no DPMS";
    // Forcing a level while DPMS is disabled is a BadMatch error, so enabling comes first here and
    // disabling last below.
    DPMSEnable(d);
    DPMSForceLevel(d, DPMSModeOn);
    XSync(d, False);
    EXPECT_FALSE(display.screensAsleep());
    DPMSForceLevel(d, DPMSModeOff);
    XSync(d, False);
    EXPECT_TRUE(display.screensAsleep());
    DPMSForceLevel(d, DPMSModeOn);
    DPMSDisable(d);
    XSync(d, False);
    EXPECT_FALSE(display.screensAsleep()) << "switched off, DPMS never sleeps them";
}

} // namespace
} // namespace qb::test
