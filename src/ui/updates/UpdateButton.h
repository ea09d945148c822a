#pragma once

#include "ui/updates/UpdateManager.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace qb {

// The running line inside the update button while an update installs: a
// rounded groove in which a short pill slides from end to end and back.
// It takes no clicks; slow, each sweep takes 1.6 s instead of 0.5 s.
class UpdateLoadingLine : public QWidget {
    Q_OBJECT
public:
    explicit UpdateLoadingLine(QWidget *parent = nullptr);
    void setLook(const QColor &track, const QColor &part, bool slow);
    bool isRunning() const { return m_run.state() == QAbstractAnimation::Running; }
    int sweepMilliseconds() const { return m_slow ? 1600 : 500; }
    // The pill's left end at the animation's point now.
    QRectF pillRect() const;
    QSize sizeHint() const override { return {40, 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();

    QColor m_track;
    QColor m_part;
    bool m_slow = false;
    int m_playedWidth = -1;
    QVariantAnimation m_run;
};

// The running words of the ready button: one line that moves leftwards
// without end and enters again from the right, with soft edges.
class UpdateMarquee : public QWidget {
    Q_OBJECT
public:
    explicit UpdateMarquee(QWidget *parent = nullptr);
    void setWords(const QString &text, const QColor &color, const QFont &font, bool slow);
    bool isRunning() const { return m_run.state() == QAbstractAnimation::Running; }
    // Points a second.
    qreal speed() const;
    qreal step() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();

    QString m_text;
    QColor m_color;
    QFont m_font;
    bool m_slow = false;
    QSize m_playedSize{-1, -1};
    QVariantAnimation m_run;
};

// The pill in the title strip that tells about an update and acts on it:
// "Update available", "Installing" with the running line, or "Update
// installed · Click to restart" running along inside it. It keeps one
// width in all three stages.
class UpdateButton : public QAbstractButton {
    Q_OBJECT
public:
    UpdateButton(UpdateManager *manager, UpdateManager::ButtonStage stage, QWidget *parent = nullptr);

    UpdateManager::ButtonStage stage() const { return m_stage; }
    void setStage(UpdateManager::ButtonStage stage);
    // The user's "reducesAnimations" (the desktop has no reduced-motion switch to add).
    bool isSlow() const;
    UpdateLoadingLine *loadingLine() const { return m_line; }
    UpdateMarquee *marquee() const { return m_marquee; }

    struct Glass {
        QColor top, bottom, edge, shine, ink, drop, part;
    };
    static Glass glass(UpdateManager::ButtonStage stage);
    static QString words(UpdateManager::ButtonStage stage);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    void act();
    QFont labelFont() const;

    QPointer<UpdateManager> m_manager;
    UpdateManager::ButtonStage m_stage;
    UpdateManager::ButtonStage m_from;
    QVariantAnimation m_fade;
    UpdateLoadingLine *m_line;
    UpdateMarquee *m_marquee;
};

// Shows the update button while the manager has a stage for it.
class UpdateButtonHost : public QWidget {
    Q_OBJECT
public:
    explicit UpdateButtonHost(UpdateManager *manager, QWidget *parent = nullptr);
    UpdateButton *button() const { return m_button; }
    QSize sizeHint() const override;

private:
    void refresh();
    QPointer<UpdateManager> m_manager;
    UpdateButton *m_button = nullptr;
};

} // namespace qb
