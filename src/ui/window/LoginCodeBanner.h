#pragma once

#include "ui/window/FrameTypes.h"
#include "ui/window/WebLinks.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QParallelAnimationGroup;
class QPropertyAnimation;

namespace qb {

class ClockTimer;

// One arriving code as the banner shows it: a 400 × 60 capsule with the
// code (or the host of the sign-in link), who sent it, and "Copy", "Copied"
// or "Open" at its end. A click runs the action.
class LoginCodeBannerView : public QWidget {
    Q_OBJECT
public:
    explicit LoginCodeBannerView(QWidget *parent = nullptr);

    void setArrival(const store::LoginCodeArrival &arrival, bool copied, std::function<void()> action);
    const store::LoginCodeArrival &arrival() const { return m_arrival; }
    bool showsCopied() const { return m_copied; }
    // The main text: the code, else "Sign-in link" with the link's host.
    QString headline() const;
    QString actionText() const;
    void click();

    QSize sizeHint() const override { return {400, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    store::LoginCodeArrival m_arrival;
    bool m_copied = false;
    std::function<void()> m_action;
};

// The floating banner that shows a sign-in code arriving while the
// application is in the background: bottom centre of the screen under the
// pointer, 28 points above its visible frame's bottom. A click copies the
// code or opens the link; it fades away 20 s after the latest code, or
// 1.2 s after a copy.
//
// The panel is a top-most tool window that takes no focus. Keeping it out
// of screen captures is not possible here; `showsInCaptures` is still asked.
class LoginCodeBanner : public QObject {
    Q_OBJECT
public:
    explicit LoginCodeBanner(QObject *parent = nullptr);
    ~LoginCodeBanner() override;

    std::function<bool()> showsInCaptures = [] { return false; };
    // Opens a clicked sign-in link; none: the desktop's browser.
    LinkOpener openLink;

    void show(const store::LoginCodeArrival &arrival);
    void hide();
    void scheduleHide(double seconds);
    void refresh(const store::LoginCodeArrival &arrival);
    // The banner's click action.
    void copyCode(const store::LoginCodeArrival &arrival);

    QWidget *panel() const { return m_panel; }
    LoginCodeBannerView *view() const { return m_view; }
    bool isCopied() const { return m_copied; }
    bool isShown() const;
    bool isFading() const;
    bool hasPendingHide() const;

    // The times shown after a show and after a copy (seconds; tests shorten them).
    double shownSeconds = 20;
    double copiedSeconds = 1.2;

signals:
    void hidden();

private:
    void makePanel();
    QPointer<QWidget> m_panel;
    LoginCodeBannerView *m_view = nullptr;
    ClockTimer *m_hideTimer;
    QParallelAnimationGroup *m_entrance = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    bool m_copied = false;
};

} // namespace qb
