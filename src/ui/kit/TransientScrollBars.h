#pragma once

#include <QProxyStyle>
#include <chrono>

class QScrollBar;

namespace qb {

// Scroll bars that show only while scrolling: the application's style with
// every scroll bar laid over its view's edge, taking no room, drawn while
// its view scrolls or the pointer is on it, and fading out once the
// scrolling has settled. The desktop style draws the bar while it shows.
class TransientScrollBars : public QProxyStyle {
    Q_OBJECT
public:
    // Over `base` (the application's style when none); takes it.
    explicit TransientScrollBars(QStyle *base = nullptr);

    // How long a bar stays after the last scroll, and its fade.
    static constexpr std::chrono::milliseconds settle{900};
    static constexpr std::chrono::milliseconds fade{250};

    // Puts the application's style over this one, or back as it was; tells
    // whether the application's bars are now transient.
    static bool install(bool on);
    static bool isInstalled();

    // Whether `bar` is drawn now (any part of its fade included).
    static bool isShowing(const QScrollBar *bar);

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

private:
    // The base style draws a shown bar as its own, never as a transient one.
    mutable bool m_drawing = false;
};

} // namespace qb
