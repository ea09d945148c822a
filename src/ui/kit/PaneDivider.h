#pragma once

#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

// An invisible vertical strip that resizes a pane: dragging right widens
// it, left narrows it; the width stays in its range and is written in whole
// points, live while the button is down.
class PaneDivider : public QWidget {
    Q_OBJECT
public:
    PaneDivider(std::function<double()> width, std::function<void(double)> setWidth, double lower, double upper,
                int thickness, QWidget *parent = nullptr);

    void setRange(double lower, double upper);
    // The width after a drag of `distance` from `start`.
    static double dragged(double start, double distance, double lower, double upper);
    bool isDragging() const { return m_start.has_value(); }
    QSize sizeHint() const override { return {m_thickness, 0}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<double()> m_width;
    std::function<void(double)> m_setWidth;
    double m_lower;
    double m_upper;
    int m_thickness;
    std::optional<std::pair<double, double>> m_start;
};

} // namespace qb
