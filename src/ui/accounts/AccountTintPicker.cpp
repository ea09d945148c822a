/*
 * Shows one round button per entry of MailLabel::allTints() and ticks the one whose tint is in
 * effect. The chosen tint, the automatic tint and the address are the shared state: a setter or a
 * click changes one of them and then calls updateTicks(), which asks effectiveTint() and sets the
 * buttons' checked state. Swatch only paints that state. A click emits tintChosen; the setters do
 * not, so a tint set from code is not echoed back.
 */
#include "ui/accounts/AccountTintPicker.h"

#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/PlainText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace qb {

namespace {

class Swatch : public QAbstractButton {
public:
    Swatch(MailLabel::Tint tint, QWidget *parent) : QAbstractButton(parent), m_tint(tint)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainToolTip(MailLabel::title(tint)));
        setAccessibleName(MailLabel::title(tint));
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TintColor c =
            MailLabel::color(m_tint, schemeOf(this) == ColorScheme::dark ? Appearance::dark : Appearance::light);
        const QRectF circle(2, 2, 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(c.red, c.green, c.blue));
        p.drawEllipse(circle);
        if (isChecked()) {
            // At scale 1 the tick is 9 wide and runs from 5.5 to 14.5, centred on the circle's
            // middle at 10.
            const qreal side = 9 * AppTextSize::current().scale();
            IconSet::paint(p, QRectF(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side),
                           IconSet::named("tick-02"), Qt::white);
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(c.red, c.green, c.blue), 1));
            p.drawEllipse(QRectF(0.5, 0.5, 19, 19));
        }
    }

private:
    MailLabel::Tint m_tint;
};

} // namespace

AccountTintPicker::AccountTintPicker(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (const MailLabel::Tint t : MailLabel::allTints()) {
        auto *s = new Swatch(t, this);
        row->addWidget(s);
        m_swatches.append(s);
        // A checkable button has already toggled itself when clicked arrives, so clicking the
        // ticked swatch unticks it; updateTicks() puts the tick back. The tint is stored before
        // the signal, so a slot reading tint() gets the new value.
        connect(s, &QAbstractButton::clicked, this, [this, t] {
            m_tint = t;
            updateTicks();
            emit tintChosen(t);
        });
    }
    row->addStretch(1);
    setToolTip(tr("The account's colour in the sidebar (Settings → Sidebar → Accounts in the sidebar → Colour and Name) and "
                  "round its senders' pictures in All Inboxes"));
    updateTicks();
}

MailLabel::Tint AccountTintPicker::effectiveTint(std::optional<MailLabel::Tint> tint, const QString &address)
{
    if (tint)
        return *tint;
    return MailLabel::automaticTint(address.trimmed());
}

MailLabel::Tint AccountTintPicker::effectiveTint() const
{
    // The automatic tint ranks below a chosen one and above the one derived from the address.
    if (!m_tint && m_automatic)
        return *m_automatic;
    return effectiveTint(m_tint, m_address);
}

void AccountTintPicker::setAutomaticTint(std::optional<MailLabel::Tint> tint)
{
    m_automatic = tint;
    updateTicks();
}

void AccountTintPicker::setTint(std::optional<MailLabel::Tint> tint)
{
    m_tint = tint;
    updateTicks();
}

void AccountTintPicker::setAddress(const QString &address)
{
    m_address = address;
    updateTicks();
}

QAbstractButton *AccountTintPicker::swatch(MailLabel::Tint tint) const
{
    // Swatches were appended in the order of allTints(), so a tint's index there is also its
    // button's index. A tint outside that list gives null.
    const auto &all = MailLabel::allTints();
    for (int i = 0; i < int(all.size()); ++i)
        if (all[size_t(i)] == tint)
            return m_swatches.value(i);
    return nullptr;
}

void AccountTintPicker::updateTicks()
{
    const MailLabel::Tint effective = effectiveTint();
    const auto &all = MailLabel::allTints();
    for (int i = 0; i < m_swatches.size(); ++i) {
        m_swatches[i]->setChecked(all[size_t(i)] == effective);
        m_swatches[i]->update();
    }
}

} // namespace qb
