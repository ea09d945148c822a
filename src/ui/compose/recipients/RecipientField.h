#pragma once

#include "ui/kit/Appearance.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace qb {

class RecipientFlow;
class RecipientPill;

// One line of recipients (To, Cc or Bcc): tokens as pills followed by a text
// field. A comma or semicolon, Return, a pick from the completion panel and
// leaving the field turn typed text into tokens; Backspace in an empty field
// removes the last token. Tokens are never refused or merged: one that isn't
// an address only shows in red.
class RecipientField : public QWidget
{
    Q_OBJECT
public:
    using Suggestions = std::function<QStringList(const QString &)>;
    static constexpr int maxMatches = 6;

    // The pills' ground follows the appearance; a plain colour stays as given.
    RecipientField(Suggestions suggestions, bool takesFocusOnAppear, const DynamicColor &pillGround,
                   QWidget *parent = nullptr);
    RecipientField(Suggestions suggestions, bool takesFocusOnAppear, const QColor &pillGround,
                   QWidget *parent = nullptr);
    ~RecipientField() override;

    QStringList tokens() const { return m_tokens; }
    void setTokens(const QStringList &tokens);

    // The typed, unfinished text and the completions on offer.
    QString text() const;
    QStringList matches() const { return m_matches; }
    int highlighted() const { return m_highlighted; }
    QLineEdit *textField() const { return m_edit; }
    QList<RecipientPill *> pills() const { return m_pills; }

    void commitText();
    void dismissCompletions();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void tokensChanged(const QStringList &tokens);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void textChanged(const QString &text);
    void updateMatches();
    void showCompletions();
    void pick(const QString &item);
    void remove(int position);
    void moveHighlight(int step);
    void append(const QStringList &tokens);
    void rebuildPills();
    bool handleKey(QKeyEvent *event);

    Suggestions m_suggestions;
    bool m_takesFocusOnAppear;
    DynamicColor m_pillGround;
    QStringList m_tokens;
    QStringList m_matches;
    int m_highlighted = 0;
    RecipientFlow *m_flow = nullptr;
    QLineEdit *m_edit = nullptr;
    QList<RecipientPill *> m_pills;
    bool m_appeared = false;
};

} // namespace qb
