#pragma once

#include "mail/model/MailAddress.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

class QPainter;

namespace qb {

// What the panel's views take from the program around them. Without an
// application (the settings preview, tests) the flags read as unset: Return
// sends a quick reply and every picture is drawn.
struct NotchViewContext {
    bool hasAppState = false;
    std::function<bool()> returnSendsQuickReply;
    std::function<bool()> listShowsAvatars;
    // The sender's picture (the contact picture, site icon or avatar) in a
    // square; a letter avatar is drawn when none is given.
    std::function<void(QPainter &, const QRectF &, const MailAddress &)> paintPicture;
    std::function<QColor()> accentColor;
    QString appName = QStringLiteral("Quillbox");
    // Seconds on a steady clock; the views' motion follows it.
    std::function<double()> clock;
    // Types the alert's code into the focused field of the program in front
    // (the controller's fill); unset where the desktop offers no way to.
    std::function<void()> fillCode;
    // Motion stands still (the "reduce animations" setting).
    std::function<bool()> reducesAnimations;

    bool returnSends() const { return !hasAppState || !returnSendsQuickReply || returnSendsQuickReply(); }
    bool showsAvatars() const { return !hasAppState || !listShowsAvatars || listShowsAvatars(); }
};

// The notch's capsule button in its three looks.
struct NotchButtonStyle {
    enum class Look { normal, done, faded };
    bool prominent = false;
    Look look = Look::normal;
    std::optional<QColor> tint;

    // The tint shows when set and done, or normal while pressed; never faded.
    bool isTinted(bool pressed) const;
    QColor textColor(bool pressed) const;
    QColor fill(bool pressed) const;
    double opacity() const { return look == Look::faded ? 0.3 : 1.0; }
    static double scale(bool pressed) { return pressed ? 0.96 : 1.0; }
    static constexpr double horizontalInset = 11;
    static constexpr double verticalInset = 6;
    bool operator==(const NotchButtonStyle &) const = default;
};

// The circle buttons' style: the label only shrinks while pressed.
struct NotchPressStyle {
    static double scale(bool pressed) { return pressed ? 0.9 : 1.0; }
};

// Two faces of a control: `shown` slides up and out while `done` rises into
// place from below, through a window the size of the roll.
struct NotchRoll {
    static constexpr double offset = 18;
    // `progress` 0 shows `shown`, 1 shows `done`.
    static void paint(QPainter &p, const QRectF &rect, double progress,
                      const std::function<void(QPainter &, const QRectF &)> &shown,
                      const std::function<void(QPainter &, const QRectF &)> &done);
};

// The round sender picture with its unread dot.
struct NotchSenderPicture {
    enum class Form { picture, dot, nothing };
    static Form form(const NotchViewContext &context, bool isPerson, bool isRow);
    static void paint(QPainter &p, const QRectF &square, const NotchViewContext &context, const MailAddress &address,
                      bool unread, bool isRow, bool isPerson);
};

// Springs and eased moves of the views, keyed by what moves. A value starts
// where it is first asked for (or at `initial`) and moves to each new target
// with the timing given. GUI thread.
class NotchMotion {
public:
    enum class Curve { spring, linear, easeOut, easeIn, easeInOut };
    struct Timing {
        Curve curve = Curve::spring;
        double duration = 0.3;
        double response = 0.34;
        double damping = 0.86;
        double delay = 0;
    };
    static Timing spring(double response, double damping, double delay = 0)
    {
        return {Curve::spring, 0, response, damping, delay};
    }
    static Timing eased(Curve curve, double duration, double delay = 0) { return {curve, duration, 0, 0, delay}; }
    // The panel's shared spring (response 0.34 s, damping 0.86).
    static Timing notchSpring() { return spring(0.34, 0.86); }

    double value(const QString &key, double target, const Timing &timing, double now,
                 std::optional<double> initial = std::nullopt);
    bool isRunning(double now) const;
    // Forgets the values not asked for since the last call (views gone from
    // the screen start afresh when they come back).
    void prune();
    void clear() { m_tweens.clear(); }
    bool reduced = false;

    // The unit step response of a spring at `t` seconds.
    static double springAt(double t, double response, double damping);
    static double settleTime(const Timing &timing);

private:
    struct Tween {
        double from = 0, to = 0, start = 0;
        Timing timing;
        bool used = true;
    };
    static double progress(const Tween &tween, double now);
    QHash<QString, Tween> m_tweens;
};

} // namespace qb
