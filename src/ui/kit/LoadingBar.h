#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <optional>

class QVariantAnimation;

namespace qb {

class MotionGate;

// When the loading line shows: only once work has lasted 0.4 s (at once when
// `immediate`), hidden again after `limit` even if the work goes on, and
// re-armed by a change of `restart` while the work is under way.
class LoadingBarModel : public QObject {
    Q_OBJECT
public:
    explicit LoadingBarModel(QObject *parent = nullptr);

    static constexpr std::chrono::milliseconds appearDelay{400};

    void setImmediate(bool immediate) { m_immediate = immediate; }
    void setLimit(std::optional<std::chrono::milliseconds> limit) { m_limit = limit; }
    // Accepted and not drawn: the line always flows.
    void setProgress(std::optional<double> progress) { m_progress = progress; }
    std::optional<double> progress() const { return m_progress; }

    void setActive(bool active);
    bool isActive() const { return m_active; }
    // A new value (a different refresh under way) re-arms the delay and the
    // limit while active; an invalid QVariant is no value.
    void setRestart(const QVariant &restart);

    bool isShown() const { return m_shown; }
    bool isAppearing() const { return m_appearing.isActive(); }
    bool isLimiting() const { return m_limiting.isActive(); }

signals:
    void shownChanged(bool shown);

private:
    void show();
    void hide();
    void appear();
    void setShown(bool shown);

    bool m_active = false;
    bool m_immediate = false;
    bool m_shown = false;
    std::optional<std::chrono::milliseconds> m_limit;
    std::optional<double> m_progress;
    QVariant m_restart;
    QTimer m_appearing;
    QTimer m_limiting;
};

// The flowing band: six colours, one gradient period per 320 points,
// stretched from a process-wide cache of band images.
class LoadingLine {
public:
    static constexpr int tileWidth = 320;
    static constexpr int tilePixels = 384;
    // The band image of `tiles` periods: tiles x 384 pixels wide, 1 high.
    static QImage bandImage(int tiles);
    // Tiles for a width: width / 320 rounded up, at least 1.
    static int tilesFor(qreal width);
    static const QList<QRgb> &colours();
};

// A thin indeterminate progress line, 2 points high, over the edge of a
// pane. It fades in and out and flows while shown; the flow stands still
// while animations are reduced. Never takes a click.
class LoadingBar : public QWidget {
    Q_OBJECT
public:
    explicit LoadingBar(QWidget *parent = nullptr);

    LoadingBarModel &model() { return m_model; }
    // Opacity the line is fading towards: 0 hidden, 0.6 shown in dark, 1 in light.
    qreal targetOpacity() const;
    qreal opacity() const { return m_opacity; }
    bool isFlowing() const;

    QSize sizeHint() const override { return {100, 2}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fade();

    LoadingBarModel m_model;
    qreal m_opacity = 0;
    QVariantAnimation *m_fade;
    QVariantAnimation *m_flow;
    MotionGate *m_gate;
};

} // namespace qb
