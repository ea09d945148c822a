/*
 * Keeps one line of recipients as a list of tokens, drawn as pills in a flow layout whose last
 * item is the line edit. Typed text passes through textChanged: finished recipients are split off
 * into tokens, and the rest is matched against the suggestions and offered in the completion
 * panel. The methods that change the tokens rebuild the pills before they emit tokensChanged, so a
 * listener finds pills and tokens in agreement. The panel is shared by the whole application, so a
 * field checks that it is the owner before closing it.
 */
#include "ui/compose/recipients/RecipientField.h"

#include "contacts/TypedRecipients.h"
#include "platform/base/Text.h"
#include "ui/compose/recipients/RecipientCompletions.h"
#include "ui/compose/recipients/RecipientFlow.h"
#include "ui/compose/recipients/RecipientPill.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace qb {

RecipientField::RecipientField(Suggestions suggestions, bool takesFocusOnAppear, const QColor &pillGround,
                               QWidget *parent)
    : RecipientField(std::move(suggestions), takesFocusOnAppear, DynamicColor{pillGround.rgba(), pillGround.rgba()},
                     parent)
{
}

RecipientField::RecipientField(Suggestions suggestions, bool takesFocusOnAppear, const DynamicColor &pillGround,
                               QWidget *parent)
    : QWidget(parent), m_suggestions(std::move(suggestions)), m_takesFocusOnAppear(takesFocusOnAppear),
      m_pillGround(pillGround)
{
    // A pill gets its ground as a resolved colour when it is made, so a change of appearance has
    // to make the pills again.
    followScheme(this, [this] { rebuildPills(); });
    m_flow = new RecipientFlow(4, 4, 120, this);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setFont(kitFont(13));
    m_edit->setFixedHeight(22);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->installEventFilter(this);
    m_flow->addWidget(m_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &RecipientField::textChanged);
}

RecipientField::~RecipientField()
{
    // The edit is a child and still alive here; it goes later, in the base destructor, when the
    // owner could no longer be compared with it.
    if (RecipientCompletions::shared().owner() == m_edit)
        RecipientCompletions::shared().close();
}

QString RecipientField::text() const
{
    return m_edit->text();
}

void RecipientField::setTokens(const QStringList &tokens)
{
    // An equal list emits nothing, so a listener that writes the tokens back doesn't start a loop.
    if (tokens == m_tokens)
        return;
    m_tokens = tokens;
    rebuildPills();
    emit tokensChanged(m_tokens);
}

void RecipientField::append(const QStringList &tokens)
{
    if (tokens.isEmpty())
        return;
    m_tokens.append(tokens);
    rebuildPills();
    emit tokensChanged(m_tokens);
}

void RecipientField::remove(int position)
{
    if (position < 0 || position >= m_tokens.size())
        return;
    m_tokens.removeAt(position);
    rebuildPills();
    emit tokensChanged(m_tokens);
}

void RecipientField::rebuildPills()
{
    // Pills are few and cheap; remade whole when the tokens change. The one
    // being clicked is deleted later, after its click returns.
    for (RecipientPill *pill : std::as_const(m_pills)) {
        // Taken out of the layout at once: until deleteLater runs, the old pill would still count
        // in the indexes used below.
        m_flow->removeWidget(pill);
        pill->hide();
        pill->deleteLater();
    }
    m_pills.clear();
    for (int i = 0; i < m_tokens.size(); ++i) {
        // The captured index stays right because each change of the tokens remakes all the pills
        // with fresh ones.
        auto *pill = new RecipientPill(m_tokens[i], m_pillGround.resolve(this), [this, i] { remove(i); }, this);
        // Inserting at i keeps the pills in token order and the edit last, where the flow gives it
        // the rest of the row.
        m_flow->insertWidget(i, pill);
        pill->show();
        m_pills.append(pill);
    }
    updateGeometry();
}

void RecipientField::textChanged(const QString &text)
{
    const TypedRecipients split = splitTypedRecipients(text);
    if (!split.complete.isEmpty()) {
        append(split.complete);
        // Runs these steps again on the rest.
        m_edit->setText(split.rest);
        return;
    }
    updateMatches();
}

void RecipientField::updateMatches()
{
    const QString typed = text::trimmedSpacesAndTabs(m_edit->text());
    m_matches.clear();
    if (!typed.isEmpty() && m_suggestions) {
        for (const QString &answer : m_suggestions(typed)) {
            // Skipped before counting: of eight answers with one already a token, six are still
            // offered.
            if (m_tokens.contains(answer))
                continue;
            m_matches.append(answer);
            if (m_matches.size() == maxMatches)
                break;
        }
    }
    // The highlight returns to the first row at each edit, so Return takes the best match and not
    // the typed text while there are matches.
    m_highlighted = 0;
    showCompletions();
}

void RecipientField::showCompletions()
{
    if (m_matches.isEmpty() || !m_edit->isVisible()) {
        dismissCompletions();
        return;
    }
    // The panel answers with a row number, which must be read against the list it was given, since
    // m_matches may have changed by the click.
    const QStringList shown = m_matches;
    QPointer<RecipientField> self(this);
    RecipientCompletions::shared().show(m_matches, m_highlighted, m_edit, [self, shown](int row) {
        if (self && row >= 0 && row < shown.size())
            self->pick(shown[row]);
    });
}

void RecipientField::dismissCompletions()
{
    m_matches.clear();
    // A panel another field owns is left alone.
    if (RecipientCompletions::shared().owner() == m_edit)
        RecipientCompletions::shared().close();
}

void RecipientField::commitText()
{
    const QString typed = text::trimmedSpacesAndTabs(m_edit->text());
    // Blank text makes no token, so leaving an empty field changes nothing.
    if (typed.isEmpty())
        return;
    append({typed});
    m_edit->setText(QString());
    dismissCompletions();
}

void RecipientField::pick(const QString &item)
{
    // The item may be a reference into m_matches, so it is appended before the text is cleared,
    // which empties that list.
    append({item});
    m_edit->setText(QString());
    dismissCompletions();
}

void RecipientField::moveHighlight(int step)
{
    // Stops at both ends: with three matches, row 2 and a step of 1 give min(3, 2) = 2. Without
    // matches this would be -1, so handleKey checks first.
    m_highlighted = std::min(std::max(m_highlighted + step, 0), int(m_matches.size()) - 1);
    showCompletions();
}

bool RecipientField::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return is consumed even when there is nothing to commit, so it doesn't travel on to the
        // window.
        if (m_highlighted >= 0 && m_highlighted < m_matches.size())
            pick(m_matches[m_highlighted]);
        else
            commitText();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_matches.isEmpty())
            return false;
        moveHighlight(event->key() == Qt::Key_Up ? -1 : 1);
        return true;
    case Qt::Key_Escape:
        if (m_matches.isEmpty())
            return false;
        dismissCompletions();
        return true;
    case Qt::Key_Backspace:
        if (!m_edit->text().isEmpty() || m_tokens.isEmpty())
            return false;
        remove(int(m_tokens.size()) - 1);
        return true;
    default:
        return false;
    }
}

bool RecipientField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            if (handleKey(static_cast<QKeyEvent *>(event)))
                return true;
        } else if (event->type() == QEvent::ShortcutOverride) {
            // Escape with completions open belongs to the field, not to a
            // window shortcut.
            auto *key = static_cast<QKeyEvent *>(event);
            // Accepting the override makes Qt send Escape as an ordinary key press, which
            // handleKey then uses to close the completions.
            if (key->key() == Qt::Key_Escape && !m_matches.isEmpty()) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Half-typed text becomes a token when the field loses the
            // keyboard; a context menu or another window taking it for a
            // while is not leaving the field.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                commitText();
                dismissCompletions();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecipientField::mousePressEvent(QMouseEvent *event)
{
    // The whole field, gaps between pills too, gives the text field the keyboard.
    m_edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void RecipientField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    if (m_takesFocusOnAppear) {
        QPointer<QLineEdit> edit(m_edit);
        // Waits for the next turn of the event loop, when showing is over. The edit may be gone by
        // then, hence the weak pointer.
        QTimer::singleShot(0, this, [edit] {
            if (edit)
                edit->setFocus(Qt::OtherFocusReason);
        });
    }
}

void RecipientField::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    dismissCompletions();
}

int RecipientField::heightForWidth(int width) const
{
    return m_flow->heightForWidth(width);
}

QSize RecipientField::sizeHint() const
{
    return m_flow->sizeHint();
}

QSize RecipientField::minimumSizeHint() const
{
    return m_flow->minimumSize();
}

} // namespace qb
