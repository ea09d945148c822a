#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVariantAnimation;

namespace qb {

class AttachmentDownload;
class MotionGate;
class Spinner;

// The progress of an attachment download: a thin ring that fills clockwise,
// or a spinner while the size or the first bytes are not known.
class AttachmentProgress : public QWidget {
    Q_OBJECT
public:
    // `download` must outlive the view or be cleared with setDownload first.
    AttachmentProgress(AttachmentDownload *download, qreal side, QWidget *parent = nullptr);
    void setDownload(AttachmentDownload *download);

    // The filled fraction, or none while the spinner shows.
    static std::optional<double> fraction(const AttachmentDownload *download);
    std::optional<double> fraction() const { return fraction(m_download); }
    bool showsSpinner() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void received();
    void placeSpinner();
    AttachmentDownload *m_download = nullptr;
    qreal m_side;
    qreal m_shown = 0;
    Spinner *m_spinner;
    QVariantAnimation *m_progress;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The number of messages in a conversation with a stacked-files icon, on a
// grey capsule as tall as a segmented control.
class ConversationCount : public QWidget {
    Q_OBJECT
public:
    explicit ConversationCount(qint64 count, QWidget *parent = nullptr);
    void setCount(qint64 count);
    // The height of a standard segmented control; large sizes from 28 up.
    static int controlHeight();
    static bool isLarge() { return controlHeight() >= 28; }
    QString countText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_count;
};

// A text drawn with a rainbow gradient twice its width that slides once
// every 1.4 s, laid over text that is being checked. Still at phase 0 when
// animations are reduced.
class GrammarShimmer : public QWidget {
    Q_OBJECT
public:
    GrammarShimmer(const QString &text, const QFont &font, QWidget *parent = nullptr);

    static const QList<QColor> &colors();
    static const QList<QColor> &softColors();
    // The phase at a time in seconds since 2001-01-01.
    static double phaseAt(double referenceSeconds);
    // The gradient's start and end as fractions of the text's width.
    static std::pair<double, double> gradientSpan(double phase);
    double phase() const;
    bool isMoving() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QVariantAnimation *m_frames;
    MotionGate *m_gate;
};

} // namespace qb
