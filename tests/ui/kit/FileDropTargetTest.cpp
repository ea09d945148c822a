/*
 * Sends made-up drag-enter and drop events to a button with a FileDropTarget on it and checks what
 * is accepted, outlined and handed over. Each case builds its own button, window and target, and
 * varies the answer of the target's callback and the data being dragged. The enter goes first and
 * the drop follows on the same button, then the URLs are awaited through the second callback.
 */
#include "KitTestSupport.h"
#include "ui/kit/FileDropTarget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qb;
using namespace qb::test;

namespace {

// The file is really written, so the URL names something on disk. It lasts only as long as dir,
// which deletes its contents when destroyed.
QUrl fileIn(const QTemporaryDir &dir, const QString &name)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    return QUrl::fromLocalFile(f.fileName());
}

} // namespace

using FileDropTargetTest = KitTest;

// While the control takes files a drag of them is outlined and the drop
// hands them over in drop order, folders left out; while it doesn't, the
// drag is refused with no outline, and so is a drag with nothing to attach.
TEST_F(FileDropTargetTest, TakesFilesOnlyWhileItSaysSo)
{
    QTemporaryDir dir;
    const QUrl a = fileIn(dir, "a.pdf"), b = fileIn(dir, "b.txt");
    QMimeData files;
    // With b ahead of a and the folder between them, the expected {b, a} would fail if the URLs
    // were sorted or the folder kept.
    files.setUrls({b, QUrl::fromLocalFile(dir.path()), a});
    QMimeData nothing;
    nothing.setText(QString());
    struct Case {
        const char *name;
        bool takes;
        const QMimeData *mime;
        bool accepted;
        QList<QUrl> dropped;
    } cases[] = {
        {"files, on", true, &files, true, {b, a}},
        {"files, off", false, &files, false, {}},
        {"nothing to attach", true, &nothing, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *button = new QPushButton("New Message");
        auto window = showIn(button);
        QList<QList<QUrl>> got;
        auto *target = new FileDropTarget(button, [&c] { return c.takes; }, [&got](const QList<QUrl> &f) { got << f; });
        QSignalSpy dropped(target, &FileDropTarget::filesDropped);

        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, c.mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        EXPECT_EQ(target->showsOutline(), c.accepted);

        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, c.mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        EXPECT_FALSE(target->showsOutline());
        if (c.accepted) {
            ASSERT_TRUE(waitUntil([&got] { return !got.isEmpty(); }));
            EXPECT_EQ(dropped.count(), 1);
            EXPECT_EQ(got, QList<QList<QUrl>>{c.dropped});
        } else {
            // Gives a late handover the chance to arrive, so that an empty list means something.
            QApplication::processEvents();
            EXPECT_TRUE(got.isEmpty());
        }
    }
}
