#pragma once

#include "ui/kit/FormattingTextView.h"

#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

class GrowingTextFormatting;

// A multi-line input that grows with its text from `minLines` to `maxLines`
// and then scrolls. It can submit on Return (Shift-Return makes a new line or
// list item), carry a formatting model, take focus on request, report focus,
// end editing on a click outside it, hand pasted and dropped files to its
// owner and hide its text. Each field has its own undo history.
class GrowingTextView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QFont font;
        QColor color;
        int minLines = 1;
        int maxLines = 10;
        qreal lineSpacing = 0;
        bool submitsOnReturn = false;
        bool focusOnAppear = false;
        bool resignsOnOutsideClick = false;
        GrowingTextFormatting *formatting = nullptr;
    };

    explicit GrowingTextView(Options options, QWidget *parent = nullptr);

    FormattingTextView *textView() const { return m_view; }
    QString text() const;
    // From outside: replaces the content when it differs (the caret and the
    // styling stay when it is the same text).
    void setText(const QString &text);

    std::function<void()> onSubmit;
    std::function<void(bool)> onFocusChange;
    void setOnPaste(std::function<void(const PastedContent &)> onPaste);
    void setOnDropFiles(std::function<void(const QList<QUrl> &)> onDropFiles);
    void setOnDragFiles(std::function<void(bool)> onDragFiles);
    void setHidesText(bool hides);
    bool hidesText() const { return m_hidesText; }
    // Every change of the counter focuses the field.
    void setFocusRequest(int request);

    // The height for a width: the content's height held between the
    // minimum and maximum lines.
    static qreal fittingHeight(qreal contentHeight, qreal lineHeight, int minLines, int maxLines, qreal lineSpacing);
    qreal lineHeight() const;
    // The size for a proposed width (none: the current width, at least 40).
    QSizeF sizeThatFits(std::optional<qreal> proposedWidth) const;
    bool showsScroller() const;
    static int singleLineHeight();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text.
    void textEdited(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal contentHeight(qreal width) const;
    void applyLineSpacing();
    bool onReturn(QKeyEvent *event);
    void focusLater();
    void updateScroller();

    Options m_options;
    FormattingTextView *m_view;
    int m_focusRequest = 0;
    bool m_hidesText = false;
    bool m_appeared = false;
    bool m_settingText = false;
};

} // namespace qb
