#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QVariantAnimation;

namespace qb {

class MotionGate;

// Text that is still arriving: every new word fades in over 0.45 s while
// rising 3 points. Words already shown keep their place and never fade
// again; a shorter text drops what is past its end at once.
class StreamingText : public QWidget {
    Q_OBJECT
public:
    explicit StreamingText(qreal size, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }

    // Lines at every line feed (kept empty); words at every space, each but
    // the last of its line followed by one space.
    static QList<QStringList> split(const QString &text);
    int wordCount() const;
    int fadingCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Word {
        QString text;
        qint64 appearedMs;
    };
    struct Placed {
        QRectF rect;
        const Word *word;
    };
    QList<Placed> layout(qreal width, qreal *height) const;
    qreal progress(const Word &word) const;

    qreal m_size;
    QString m_text;
    QList<QList<Word>> m_lines;
    QElapsedTimer m_clock;
    QVariantAnimation *m_frames;
    MotionGate *m_gate;
};

// The finished text: plain, selectable, wrapping in the width offered.
class SettledText : public QLabel {
    Q_OBJECT
public:
    SettledText(const QString &text, qreal size, QWidget *parent = nullptr);
};

// Three dots pulsing in a travelling wave while a model works.
class ThinkingDots : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingDots(QWidget *parent = nullptr);
    // Opacity and scale of dot `index` at `seconds`.
    static std::pair<qreal, qreal> dot(int index, double seconds);
    bool isMoving() const;
    QSize sizeHint() const override { return {28, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_frames;
    MotionGate *m_gate;
};

// A one-line placeholder that cycles through hints every 2.4 s, each sliding
// up and fading into the next; it waits while its window is inactive and
// never takes a click.
class RotatingPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit RotatingPlaceholder(const QStringList &texts, QWidget *parent = nullptr);
    int index() const { return m_index; }
    QString currentText() const { return m_slots[m_active].text; }
    bool isRotating() const { return m_timer.isActive(); }
    // Moves to the next hint (the timer does this every 2.4 s).
    void advance();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Slot {
        QString text;
        qreal offset;
        qreal opacity;
    };
    void refresh();

    QStringList m_texts;
    Slot m_slots[2];
    int m_active = 0;
    int m_index = 0;
    QTimer m_timer;
    QVariantAnimation *m_slide;
};

} // namespace qb
