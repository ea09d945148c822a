/*
 * Shows one rule of the folder being edited: a first line with the field, the way of matching and
 * a remove button, and a second line whose control depends on the field. The row keeps the rule's
 * id and not the rule, looks it up in the model when refreshing, and sends each user change to the
 * model under that id. refresh() is the way back: it selects the current choices, replaces the
 * second line if the field has changed, then fills in the value. Updates from the model are made
 * with signals blocked, so they are not reported as edits.
 */
#include "ui/smart/SmartRuleRow.h"

#include "ui/kit/FormChoice.h"
#include "mail/model/Localized.h"
#include "mail/smart/SmartFolderEditorModel.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Observe.h"
#include "ui/kit/Palette.h"
#include "ui/smart/FormRows.h"
#include "ui/kit/WheelGuard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qb {

namespace {

using Field = SmartRule::Field;

// The borderless remove button: the "cancel-01" icon in a square of 14
// points times the text scale, red while the pointer is over it.
class RemoveRuleButton : public QAbstractButton {
public:
    explicit RemoveRuleButton(QWidget *parent) : QAbstractButton(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Reached with Tab but not focused by a click, so clicking it does not pull the focus out
        // of a field.
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; the colour chosen by
        // underMouse() in paintEvent() needs that.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        followTextScale(this);
        followPaletteChoices(this);
    }
    QSize sizeHint() const override
    {
        // The icon's side rounded up, plus 4 on each side: an icon of 14 gives a button of 22.
        const int side = int(std::ceil(scaled(14))) + 8;
        return {side, side};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) {
            QPainterPath ground;
            ground.addRoundedRect(QRectF(rect()), 5, 5);
            p.fillPath(ground, Palette::selectedFill.resolve(this));
        }
        const qreal side = scaled(14);
        const QPointF c = QRectF(rect()).center();
        const QColor ink = underMouse() || isDown() ? Palette::danger() : Palette::secondaryText.resolve(this);
        IconSet::paint(p, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), HugeIcon::remove, ink);
    }
};

QComboBox *menu(QWidget *parent)
{
    auto *box = new FormChoice(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// Puts `items` (value, title) in `box` unless it holds them already, and
// selects `value`; a value with no entry selects nothing.
void fillChoices(QComboBox *box, const QList<SmartFolderEditorModel::LabelChoice> &items, const QString &value)
{
    // Reads back what the box holds. Qt stores a separator as an item of its own, marked by this
    // role, and it must be skipped or the lists would never match.
    QList<SmartFolderEditorModel::LabelChoice> shown;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator"))
            continue;
        shown.append({box->itemData(i).toString(), box->itemText(i), false});
    }
    // The list read back has no dividers, so they are cleared in this copy too. The comparison
    // then rests on values and titles, while the filling below still uses `items` with its
    // dividers.
    QList<SmartFolderEditorModel::LabelChoice> wanted = items;
    for (auto &w : wanted)
        w.dividerBefore = false;
    const QSignalBlocker block(box);
    // Refilling an unchanged box would be wasted work and would disturb a list the user has open.
    if (shown != wanted) {
        box->clear();
        for (const auto &item : items) {
            if (item.dividerBefore)
                box->insertSeparator(box->count());
            box->addItem(item.title, item.value);
        }
    }
    box->setCurrentIndex(box->findData(value));
}

} // namespace

DaysStepper::DaysStepper(QWidget *parent) : QSpinBox(parent)
{
    setRange(int(SmartFolderEditorModel::minDays), int(SmartFolderEditorModel::maxDays));
    setSingleStep(1);
    setAccelerated(true);
    // Without this, typing 30 would report 3 on the way; now the value is reported once the entry
    // is finished.
    setKeyboardTracking(false);
    // The rules scroll: passing over the stepper must not change the days.
    WheelGuard::guard(this);
}

QString DaysStepper::textFromValue(int value) const { return SmartFolderEditorModel::daysText(value); }

// Takes the leading digits and ignores the rest, so "14 days" gives 14. With no leading digit, or
// a number too large for an int, toInt() fails and the present value stays. Other numbers are
// clamped to the range.
int DaysStepper::valueFromText(const QString &text) const
{
    QString digits;
    for (const QChar c : text.trimmed()) {
        if (!c.isDigit())
            break;
        digits.append(c);
    }
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? std::clamp(n, minimum(), maximum()) : value();
}

// Text without a leading digit is Intermediate and not Invalid, so the user can clear the field
// before typing a number. Anything may follow the first digit, which lets the unit's words stand;
// the range is left to valueFromText().
QValidator::State DaysStepper::validate(QString &input, int &) const
{
    const QString t = input.trimmed();
    if (t.isEmpty() || !t.front().isDigit())
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

SmartRuleRow::SmartRuleRow(SmartFolderEditorModel &model, const QString &ruleID, QWidget *parent)
    : QWidget(parent), m_model(model), m_ruleID(ruleID)
{
    m_lines = new QVBoxLayout(this);
    m_lines->setContentsMargins(0, 2, 0, 2);
    m_lines->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    m_field = menu(this);
    m_field->setAccessibleName(localized("Field"));
    // The field's number travels as item data, so the handlers and refresh() do not depend on the
    // order of the entries.
    for (Field f : SmartRule::allFields())
        m_field->addItem(SmartRule::title(f), int(f));
    m_way = menu(this);
    m_way->setAccessibleName(localized("Way"));
    m_remove = new RemoveRuleButton(this);
    m_remove->setAccessibleName(localized("Remove Rule"));
    m_remove->setToolTip(localized("Remove Rule"));
    first->addWidget(m_field);
    first->addWidget(m_way);
    first->addStretch(1);
    first->addWidget(m_remove);
    m_lines->addLayout(first);

    // Only the user's choice of a field clears the value.
    connect(m_field, &QComboBox::activated, this,
            [this](int index) { m_model.setRuleField(m_ruleID, Field(m_field->itemData(index).toInt())); });
    // Index 1 is the negated form, in the order in which fillWay() adds the two.
    connect(m_way, &QComboBox::activated, this, [this](int index) { m_model.setRuleNegated(m_ruleID, index == 1); });
    connect(m_remove, &QAbstractButton::clicked, this, [this] { m_model.removeRule(m_ruleID); });
    refresh();
}

// Null when the rule is no longer in the folder. The pointer leads into the model's own list, so
// use it at once and do not keep it across a change to the rules.
const SmartRule *SmartRuleRow::rule() const
{
    for (const SmartRule &r : m_model.folder().rules)
        if (r.id == m_ruleID)
            return &r;
    return nullptr;
}

// The wording of the two operators depends on the field, so the entries are replaced when the
// texts differ; otherwise just the selection moves.
void SmartRuleRow::fillWay(const SmartRule &r)
{
    const auto [plain, negated] = SmartRule::operators(r.field);
    const QSignalBlocker block(m_way);
    if (m_way->count() != 2 || m_way->itemText(0) != plain || m_way->itemText(1) != negated) {
        m_way->clear();
        m_way->addItems({plain, negated});
    }
    m_way->setCurrentIndex(r.isNegated ? 1 : 0);
}

void SmartRuleRow::refresh()
{
    const SmartRule *r = rule();
    // The rule may have been removed while its row still exists; the row then keeps its last
    // contents.
    if (!r)
        return;
    {
        const QSignalBlocker block(m_field);
        m_field->setCurrentIndex(m_field->findData(int(r->field)));
    }
    fillWay(*r);
    // The second line is built again only for a different field. Rebuilding on each refresh would
    // destroy the words field under the user's cursor.
    if (m_secondField != int(r->field))
        buildSecondLine(*r);
    refreshSecondLine(*r);
}

// Replaces the second line with the one for the rule's field and leaves the value to
// refreshSecondLine(). After it, at most one of m_words, m_account, m_label and m_days is set, and
// that tells the refresh which control to fill.
void SmartRuleRow::buildSecondLine(const SmartRule &r)
{
    if (m_second) {
        m_lines->removeWidget(m_second);
        m_second->deleteLater();
    }
    // The old controls live on until the event loop deletes them, so the pointers are cleared now
    // to keep the refresh away from them.
    m_second = nullptr;
    m_words = nullptr;
    m_account = nullptr;
    m_label = nullptr;
    m_days = nullptr;
    // Recorded before the switch, because fields without a second line return early and would
    // otherwise be built anew at each refresh.
    m_secondField = int(r.field);

    auto titled = [this](const QString &title, QWidget *control) {
        // The controls of every second line start in one column.
        int column = 0;
        // The widest of the three translated titles sets the column, whichever title this row
        // shows.
        for (const QString &t : {localized("Words"), localized("Account"), localized("Label")})
            column = std::max(column, fontMetrics().horizontalAdvance(t));
        return titledRow(title, control, this, column);
    };

    switch (r.field) {
    case Field::from:
    case Field::to:
    case Field::subject:
    case Field::words: {
        m_words = new QLineEdit;
        m_words->setPlaceholderText(r.field == Field::from ? localized("Name or address") : localized("Words"));
        m_words->setClearButtonEnabled(true);
        connect(m_words, &QLineEdit::textEdited, this, [this](const QString &t) { m_model.setRuleValue(m_ruleID, t); });
        m_second = titled(localized("Words"), m_words);
        break;
    }
    case Field::account:
        m_account = new FormChoice;
        connect(m_account, &QComboBox::activated, this,
                [this](int i) { m_model.setRuleValue(m_ruleID, m_account->itemData(i).toString()); });
        m_second = titled(localized("Account"), m_account);
        break;
    case Field::label:
        m_label = new FormChoice;
        connect(m_label, &QComboBox::activated, this,
                [this](int i) { m_model.setRuleValue(m_ruleID, m_label->itemData(i).toString()); });
        m_second = titled(localized("Label"), m_label);
        break;
    case Field::received: {
        m_days = new DaysStepper(this);
        m_days->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_days->setMinimumWidth(int(scaled(110)));
        m_days->setAccessibleName(localized("Days"));
        connect(m_days, &QSpinBox::valueChanged, this, [this](int days) { m_model.setRuleDays(m_ruleID, days); });
        auto *line = new QWidget(this);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        // The stepper moves from the row to the line, so it is deleted together with m_second.
        m_days->setParent(line);
        layout->addWidget(m_days);
        layout->addStretch(1);
        m_second = line;
        break;
    }
    case Field::unread:
    case Field::starred:
    case Field::attachments:
        // These fields need no value: m_second stays null and nothing is added to the layout.
        return;
    }
    m_lines->addWidget(m_second);
}

void SmartRuleRow::refreshSecondLine(const SmartRule &r)
{
    // Setting the same text would still move the cursor to the end, so a field that already agrees
    // with the rule is left alone.
    if (m_words && m_words->text() != r.value) {
        const QSignalBlocker block(m_words);
        m_words->setText(r.value);
    }
    if (m_account) {
        QList<SmartFolderEditorModel::LabelChoice> items;
        for (const auto &[value, title] : m_model.accountChoices())
            items.append({value, title, false});
        fillChoices(m_account, items, r.value);
    }
    if (m_label)
        fillChoices(m_label, m_model.labelChoices(m_ruleID), r.value);
    if (m_days) {
        // Without the blocker, setValue() would emit valueChanged and write the days back to the
        // model in the middle of a refresh.
        const QSignalBlocker block(m_days);
        m_days->setValue(int(m_model.ruleDays(m_ruleID)));
    }
}

} // namespace qb
