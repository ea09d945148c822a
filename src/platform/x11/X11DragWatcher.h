#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QStringList>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace qb {

class X11Display;

// Follows file drags anywhere on the screen, over other programs too. A
// drag under X11 starts with its source taking the XdndSelection; XFixes
// tells us of every such change, so nothing runs while no drag is on. A new
// owner with the left button held whose data is files (a text/uri-list of
// file: URIs, or a promised file without a web link) starts following:
// the pointer is read thirty times a second until the button is up, then
// the end is told once.
class X11DragWatcher : public QObject {
    Q_OBJECT
public:
    // `display` empty: $DISPLAY.
    explicit X11DragWatcher(const QByteArray &display = {}, QObject *parent = nullptr);
    ~X11DragWatcher() override;

    // Told the pointer in root-window coordinates while a drag lasts.
    std::function<void(QPointF)> onDragMoved;
    std::function<void()> onDragEnded;

    // Starts listening; a second call does nothing. False without an X
    // server or XFixes.
    bool start();
    bool isDragging() const { return m_isDragging; }
    // Drags seen since the start, whether they carried files or not (tests).
    int changeCount() const { return m_changeCount; }

    // Whether a drag offering `types` (their names, in order) and the text
    // of its text/uri-list (empty when it has none) carries files.
    static bool carriesFiles(const QStringList &types, const QByteArray &uriList);
    // Whether a link's text is an http or https address.
    static bool holdsWebLink(const QByteArray &text);

private:
    void readEvents();
    void readQueuedLater();
    void ownerChanged(unsigned long owner, unsigned long time);
    void dataArrived(bool ok);
    void followDrag();
    void endDrag();
    bool leftButtonDown(QPointF *at) const;

    std::unique_ptr<X11Display> m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer *m_follow = nullptr;
    QTimer *m_dataGuard = nullptr;
    int m_xfixesEvent = -1;
    unsigned long m_window = 0;
    unsigned long m_selection = 0, m_uriList = 0, m_property = 0, m_typeList = 0;
    QStringList m_pendingTypes;
    bool m_awaitingData = false;
    bool m_isDragging = false;
    int m_changeCount = 0;
};

} // namespace qb
