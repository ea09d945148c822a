/*
 * Turns changes of the drag selection's owner into drag callbacks. start() subscribes to them and
 * watches the X socket; readEvents() passes a change to ownerChanged(), which asks the new owner
 * for its URI list without waiting for it. The reply, or the guard timer in its place, ends in
 * dataArrived(), which decides whether to follow the pointer. From then on followDrag() polls
 * until the button is up. m_awaitingData and m_isDragging mark the two stages, and a new owner
 * starts nothing while either is set.
 */
#include "platform/x11/X11DragWatcher.h"

#include "platform/x11/X11Display.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace qb {

namespace {

// A URI list's lines, without comments and blanks.
QList<QByteArray> uris(const QByteArray &list)
{
    QList<QByteArray> out;
    for (QByteArray line : list.split('\n')) {
        // Lines of a URI list end in CR LF; splitting at LF leaves the CR, which trimming removes.
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            out.append(line);
    }
    return out;
}

} // namespace

X11DragWatcher::X11DragWatcher(const QByteArray &display, QObject *parent)
    : QObject(parent), m_display(std::make_unique<X11Display>(display))
{
    m_follow = new QTimer(this);
    // Whole-number division gives 33 ms.
    m_follow->setInterval(1000 / 30);
    connect(m_follow, &QTimer::timeout, this, &X11DragWatcher::followDrag);
    m_dataGuard = new QTimer(this);
    m_dataGuard->setSingleShot(true);
    m_dataGuard->setInterval(1000);
    // A source that never answers counts as one without files.
    connect(m_dataGuard, &QTimer::timeout, this, [this] {
        dataArrived(false);
        readQueuedLater();
    });
}

X11DragWatcher::~X11DragWatcher()
{
    // The connection is still open here, since members go after this body runs. m_notifier is
    // declared after m_display and so is destroyed before it, and the socket is no longer watched
    // when it closes.
    if (m_display->isOpen() && m_window)
        XDestroyWindow(m_display->get(), m_window);
}

bool X11DragWatcher::start()
{
    // The notifier is made last, after all checks have passed, so having one means the listening
    // is set up.
    if (m_notifier)
        return true;
    if (!m_display->isOpen())
        return false;
    Display *d = m_display->get();
    int error = 0;
    // Extension event numbers are given out by the server; readEvents() adds XFixesSelectionNotify
    // to the base stored here.
    if (!XFixesQueryExtension(d, &m_xfixesEvent, &error))
        return false;
    m_selection = m_display->atom("XdndSelection");
    m_uriList = m_display->atom("text/uri-list");
    m_property = m_display->atom("QUILLBOX_DRAG_DATA");
    m_typeList = m_display->atom("XdndTypeList");
    // A window of ours that never shows, to receive the data.
    m_window = XCreateSimpleWindow(d, m_display->root(), -10, -10, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(d, m_display->root(), m_selection, XFixesSetSelectionOwnerNotifyMask);
    // A round trip, not a flush: a drag begun after start() returns is told.
    XSync(d, False);
    m_notifier = std::make_unique<QSocketNotifier>(m_display->fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11DragWatcher::readEvents);
    // The XSync above may already have moved events from the socket into Xlib's queue, and the
    // notifier would stay silent about those.
    if (XEventsQueued(d, QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11DragWatcher::readEvents);
    return true;
}

void X11DragWatcher::readEvents()
{
    Display *d = m_display->get();
    // XPending also sends our buffered requests and counts events that the handlers below bring
    // in, so the loop ends only with an empty queue.
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == m_xfixesEvent + XFixesSelectionNotify) {
            const auto *s = reinterpret_cast<XFixesSelectionNotifyEvent *>(&e);
            if (s->selection == m_selection)
                ownerChanged(s->owner, s->selection_timestamp);
        } else if (e.type == SelectionNotify && e.xselection.requestor == m_window && m_awaitingData) {
            // A property of None means the owner refused to convert its data. The m_awaitingData
            // test drops a reply that comes after the guard timer gave up.
            dataArrived(e.xselection.property != None);
        }
    }
    readQueuedLater();
}

void X11DragWatcher::readQueuedLater()
{
    // Replies to our own requests can bring events along into Xlib's queue,
    // where the socket no longer tells of them.
    if (XEventsQueued(m_display->get(), QueuedAlready) > 0)
        QTimer::singleShot(0, this, &X11DragWatcher::readEvents);
}

void X11DragWatcher::ownerChanged(unsigned long owner, unsigned long time)
{
    // A change is used up even when it starts nothing.
    ++m_changeCount;
    // The held button tells a drag from a selection taken for another reason, and an owner of None
    // means the selection was given up.
    if (m_isDragging || m_awaitingData || owner == None || !leftButtonDown(nullptr))
        return;
    Display *d = m_display->get();
    // The owner is another program's window and may vanish between its event and these requests.
    X11ErrorTrap trap(d);
    m_pendingTypes.clear();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Sources with more than three kinds of data list them on their window.
    if (XGetWindowProperty(d, owner, m_typeList, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data) {
        // Xlib hands out 32-bit property items as longs, the size of an Atom, so the cast fits on
        // 64-bit systems too. The read stops at 64 atoms.
        const auto *atoms = reinterpret_cast<Atom *>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (char *name = XGetAtomName(d, atoms[i])) {
                m_pendingTypes.append(QString::fromUtf8(name));
                XFree(name);
            }
        XFree(data);
    }
    // Removes what an earlier drag may have left, so that the property can hold only this answer.
    XDeleteProperty(d, m_window, m_property);
    // The time of the ownership change, not CurrentTime, ties the request to this owner.
    XConvertSelection(d, m_selection, m_uriList, m_property, m_window, time);
    XFlush(d);
    // readEvents() ignores the answer unless this is set. The guard allows the source one second.
    m_awaitingData = true;
    m_dataGuard->start();
    trap.failed();
}

void X11DragWatcher::dataArrived(bool ok)
{
    // The answer and the guard timer both lead here; the first one clears the flag and the second
    // does nothing.
    if (!m_awaitingData)
        return;
    m_awaitingData = false;
    m_dataGuard->stop();
    QByteArray list;
    if (ok) {
        Display *d = m_display->get();
        X11ErrorTrap trap(d);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        // The read length below counts 32-bit units: 64 * 1024 of them are 262144 bytes. Its True
        // deletes the property once it has been read to the end.
        unsigned char *data = nullptr;
        // Enough for the paths of a large drag; the rest is not needed to decide.
        if (XGetWindowProperty(d, m_window, m_property, 0, 64 * 1024, True, AnyPropertyType, &type, &format, &count,
                               &after, &data)
                == Success
            && data) {
            // Text comes as 8-bit items; with any other format the list stays empty.
            if (format == 8)
                list = QByteArray(reinterpret_cast<const char *>(data), int(count));
            XFree(data);
        }
    }
    // A source with three kinds of data or fewer may have listed none on its window, but a list
    // that arrived proves it offers text/uri-list.
    QStringList types = m_pendingTypes;
    if (!list.isEmpty() && !types.contains(QStringLiteral("text/uri-list")))
        types.prepend(QStringLiteral("text/uri-list"));
    // The button may have been released while we waited. Nothing was told yet, so there is no end
    // to tell either.
    if (!carriesFiles(types, list) || !leftButtonDown(nullptr))
        return;
    m_isDragging = true;
    m_follow->start();
}

void X11DragWatcher::followDrag()
{
    QPointF at;
    if (leftButtonDown(&at)) {
        if (onDragMoved)
            onDragMoved(at);
    } else {
        endDrag();
    }
    // The pointer query's reply may have carried events into the queue.
    readQueuedLater();
}

void X11DragWatcher::endDrag()
{
    m_follow->stop();
    if (!m_isDragging)
        return;
    // Cleared before the callback, so isDragging() is already false inside it.
    m_isDragging = false;
    if (onDragEnded)
        onDragEnded();
}

bool X11DragWatcher::leftButtonDown(QPointF *at) const
{
    Display *d = m_display->get();
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // This fails when the pointer is on another X screen than our root window; that counts as the
    // button being up, and `at` keeps its value.
    if (!XQueryPointer(d, m_display->root(), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false;
    if (at)
        *at = QPointF(rootX, rootY);
    return mask & Button1Mask;
}

// Only the first line that is neither blank nor a comment decides; a web link further down is not
// looked at.
bool X11DragWatcher::holdsWebLink(const QByteArray &text)
{
    const QList<QByteArray> lines = uris(text);
    if (lines.isEmpty())
        return false;
    const QUrl url(QString::fromUtf8(lines.first()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Two ways lead to true. One entry that is not a local file closes the first, so a file and a web
// page together depend on the promised types. There an empty list is enough, as it holds no web
// link.
bool X11DragWatcher::carriesFiles(const QStringList &types, const QByteArray &uriList)
{
    // The file URL type: a URI list of local files only.
    const QList<QByteArray> listed = uris(uriList);
    if (types.contains(QStringLiteral("text/uri-list")) && !listed.isEmpty()) {
        bool allFiles = true;
        for (const QByteArray &u : listed)
            allFiles = allFiles && QUrl(QString::fromUtf8(u)).isLocalFile();
        if (allFiles)
            return true;
    }
    // A file the source writes only once dropped (XDND's direct save).
    for (const QString &t : types)
        if (t.contains(QLatin1String("promise"), Qt::CaseInsensitive)
            || t.compare(QLatin1String("XdndDirectSave0"), Qt::CaseInsensitive) == 0)
            return !holdsWebLink(uriList);
    return false;
}

} // namespace qb
