#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace qb {

// The list inside the completion panel: one row per suggestion, the
// highlighted one marked; a click picks a row at once.
class CompletionList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 320;
    static constexpr int rowHeight = 28;
    static constexpr int padding = 4;

    explicit CompletionList(QWidget *parent = nullptr);
    void setContent(const QStringList &items, int highlighted, std::function<void(int)> pick);
    QStringList items() const { return m_items; }
    int highlighted() const { return m_highlighted; }
    QSize sizeHint() const override;
    // The row under a point, or -1.
    int rowAt(const QPoint &point) const;
    // A row's title: the same text as the pill that picking it makes.
    static QString titleFor(const QString &item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QStringList m_items;
    int m_highlighted = 0;
    std::function<void(int)> m_pick;
};

// The one floating completion panel of the application. It hangs under the
// text field of whichever recipient field shows completions, never takes the
// keyboard, and closes at a click or scroll anywhere else in the application.
class RecipientCompletions : public QObject
{
    Q_OBJECT
public:
    static RecipientCompletions &shared();

    // Shows or updates the panel under `anchor` (nothing when the anchor isn't
    // in a shown window). `pick` is called with a clicked row's index.
    void show(const QStringList &items, int highlighted, QWidget *anchor, std::function<void(int)> pick);
    void close();

    QWidget *owner() const { return m_owner; }
    // The panel window, made at the first show; for tests and placement checks.
    QWidget *panel() const { return m_panel; }
    bool isShowing() const;

    // Where a panel of `size` goes for an anchor with global rectangle
    // `anchor` on a screen whose free area is `visible` (empty: no screen).
    static QPoint placement(const QRect &anchor, const QSize &size, const QRect &visible);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    RecipientCompletions();
    void applicationStateChanged(Qt::ApplicationState state);

    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_panel;
    CompletionList *m_list = nullptr;
    bool m_monitoring = false;
    bool m_hiddenWhileInactive = false;
};

} // namespace qb
