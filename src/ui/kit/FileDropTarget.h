#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QWidget;

namespace qb {

class DropOutline;

// Makes a control take dropped files while `takes` says so: files, an
// attachment dragged out of a message or any data, which becomes a file
// of its own. An outline goes round the control while such a drag is over
// it; when `takes` says no, nothing can be dropped and no outline shows.
// `dropped` gets the files in drop order, on the GUI thread, once they are
// ready; a drop that gives no file calls nothing.
class FileDropTarget : public QObject {
    Q_OBJECT
public:
    FileDropTarget(QWidget *control, std::function<bool()> takes, std::function<void(const QList<QUrl> &)> dropped);

    bool showsOutline() const;

signals:
    // The files of a drop, as `dropped` got them.
    void filesDropped(const QList<QUrl> &files);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setOutlined(bool on);

    QPointer<QWidget> m_control;
    std::function<bool()> m_takes;
    std::function<void(const QList<QUrl> &)> m_dropped;
    DropOutline *m_outline = nullptr;
};

} // namespace qb
