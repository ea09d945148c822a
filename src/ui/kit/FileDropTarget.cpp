/*
 * Lets a control take dropped files by filtering its events. A drag that enters is judged once, by
 * the `takes` callback and the data it carries, and the outline's visibility then holds that
 * answer for the moves that follow. Leaving or dropping takes the outline down; a drop is judged
 * afresh and handed to DroppedFiles, which calls back with the files. They go to the stored
 * function first and out through the signal second.
 */
#include "ui/kit/FileDropTarget.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/DroppedFiles.h"
#include "ui/kit/Palette.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QWidget>

namespace qb {

// The capsule drawn round the control while a drag it takes is over it.
class DropOutline : public QWidget {
public:
    explicit DropOutline(QWidget *control) : QWidget(control)
    {
        // The outline covers the control as its child, so mouse events must pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = Palette::text.resolve(this);
        ink.setAlphaF(0.9);
        p.setPen(QPen(ink, 2));
        // The pen is 2 wide and centred on its path, so the path lies 1 inside the edge to keep
        // the stroke whole: a 100 by 30 control gives 98 by 28 and a radius of 14.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = r.height() / 2;
        p.drawRoundedRect(r, radius, radius);
    }
};

namespace {

bool hasDroppable(const QMimeData *mime)
{
    return mime && !DroppedFiles::items(mime, true).isEmpty();
}

} // namespace

FileDropTarget::FileDropTarget(QWidget *control, std::function<bool()> takes,
                               std::function<void(const QList<QUrl> &)> dropped)
    : QObject(control), m_control(control), m_takes(std::move(takes)), m_dropped(std::move(dropped))
{
    control->setAcceptDrops(true);
    control->installEventFilter(this);
    m_outline = new DropOutline(control);
}

bool FileDropTarget::showsOutline() const
{
    return m_outline && m_outline->isVisible();
}

void FileDropTarget::setOutlined(bool on)
{
    if (!m_outline || !m_control)
        return;
    if (on) {
        m_outline->setGeometry(m_control->rect());
        m_outline->raise();
    }
    m_outline->setVisible(on);
}

bool FileDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *e = static_cast<QDragEnterEvent *>(event);
        const bool takes = m_takes && m_takes() && hasDroppable(e->mimeData());
        if (takes)
            e->acceptProposedAction();
        else
            e->ignore();
        setOutlined(takes);
        return true;
    }
    case QEvent::DragMove: {
        auto *e = static_cast<QDragMoveEvent *>(event);
        // The data isn't read again for each move: a visible outline means the drag was taken on
        // entry.
        if (showsOutline())
            e->acceptProposedAction();
        else
            e->ignore();
        return true;
    }
    case QEvent::DragLeave:
        setOutlined(false);
        return true;
    case QEvent::Drop: {
        auto *e = static_cast<QDropEvent *>(event);
        setOutlined(false);
        // The setting is read again: it may have changed while dragging.
        if (!(m_takes && m_takes()) || !hasDroppable(e->mimeData())) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        // The files may come after this object has gone with its control, so the callback holds a
        // guarded pointer.
        QPointer<FileDropTarget> self(this);
        DroppedFiles::loadDroppedFiles(e->mimeData(), true, [self](const QList<QUrl> &files) {
            if (!self || files.isEmpty())
                return;
            if (self->m_dropped)
                self->m_dropped(files);
            emit self->filesDropped(files);
        });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace qb
