#pragma once

#include "mail/text/FormattedParagraph.h"
#include "ui/kit/FormattingTextView.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace qb {

class FormattingTextView;

// The state behind the formatting controls of a growing field: whether the
// selection is bold, italic, underlined or struck through throughout, the
// list and alignment of the paragraph at its start; and the field's text as
// formatted paragraphs, kept when the field goes and put back later.
class GrowingTextFormatting : public QObject {
    Q_OBJECT
public:
    enum class Operation { bold, italic, underline, strikethrough, bulletList, numberList, clear, alignLeft,
                           alignCenter, alignRight };

    explicit GrowingTextFormatting(QObject *parent = nullptr);

    FormattingTextView *textView() const { return m_textView; }
    void setTextView(FormattingTextView *view);

    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }
    bool isUnderlined() const { return m_underlined; }
    bool isStruck() const { return m_struck; }
    std::optional<FormattedParagraph::List> list() const { return m_list; }
    FormattedParagraph::Alignment alignment() const { return m_alignment; }

    // Takes the six values from the text view's selection.
    void read();
    void rememberParagraphs();
    // The field's formatted paragraphs (none when it carries no formatting),
    // or after the field is gone the last ones remembered.
    std::optional<QList<FormattedParagraph>> paragraphs() const;
    // Puts paragraphs into the field, now or once it exists.
    void restore(const QList<FormattedParagraph> &paragraphs);
    void applyPendingRestore();
    bool hasPendingRestore() const { return m_pendingRestore.has_value(); }

    // What a formatting control does: focus the field, apply, read, remember.
    void apply(Operation operation);

    // Focuses the field and runs `action`. The desktop offers no character
    // palette of its own to open beside it.
    void openCharacterPalette(const std::function<void()> &action);

signals:
    void changed();

private:
    template<typename T>
    void assign(T &field, const T &value);

    QPointer<FormattingTextView> m_textView;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underlined = false;
    bool m_struck = false;
    std::optional<FormattedParagraph::List> m_list;
    FormattedParagraph::Alignment m_alignment = FormattedParagraph::Alignment::left;
    std::optional<QList<FormattedParagraph>> m_pendingRestore;
    std::optional<QList<FormattedParagraph>> m_lastParagraphs;
};

} // namespace qb
