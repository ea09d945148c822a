/*
 * Shows a bar over a message that fades in and out with the scroll state. ReadingScroll's changed
 * signal runs follow(), which animates one progress value from 0 to 1 or back; setProgress() turns
 * it into the content's opacity, the painted ground and whether clicks are taken. build() makes
 * the content anew for a new message, translation or colour scheme and then applies the current
 * progress to it. The close bar at the end stands apart and only calls back.
 */
#include "ui/reading/DetailSubjectBar.h"

#include "mail/store/MailStore.h"
#include "mail/text/ContactNames.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/KitFont.h"
#include "ui/reading/DetailState.h"
#include "ui/kit/SenderBadge.h"
#include "ui/reading/TranslatePillView.h"
#include "ui/reading/UnsubscribeButton.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslatePill.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace qb {

namespace {

// The colour is resolved once into the style sheet, so a scheme change needs new labels. Plain
// text keeps markup in a subject from being rendered, and the Ignored width lets a long text be
// cut instead of holding the bar wide.
QLabel *barText(qreal size, QFont::Weight weight, DynamicColor colour, QWidget *near)
{
    auto *label = new QLabel;
    QFont f = label->font();
    setKitPointSize(f, size);
    f.setWeight(weight);
    label->setFont(f);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1").arg(colour.resolve(near).name()));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// The name kept in the contacts wins, then the trimmed name from the message, then the bare
// address.
QString senderName(const MailMessage &message)
{
    const MailAddress &from = message->from;
    if (const auto known = ContactNames::name(from.email); known && !known->isEmpty())
        return *known;
    return from.name.trimmed().isEmpty() ? from.email : from.name.trimmed();
}

// Month, day, hour and minutes; no year, no weekday.
QString barDate(const Date &date)
{
    const QDateTime when = date.toDateTime().toLocalTime();
    const QLocale locale;
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // A short format of "h:mm:ss AP" becomes "h:mm AP".
    time.remove(QStringLiteral(":ss"));
    return locale.toString(when.date(), QStringLiteral("MMM d")) + QStringLiteral(", ")
         + locale.toString(when.time(), time);
}

} // namespace

// The content stays invisible until 0.6 and is full at 1: progress 0.8 gives (0.8 - 0.6) / 0.4 =
// 0.5. The ground comes first: at 0.2 it is already at 0.6, and from a third on it is opaque, so
// the content fades in over a solid ground.
double SubjectBar::contentOpacity(double progress) { return std::clamp((progress - 0.6) / 0.4, 0.0, 1.0); }
double SubjectBar::groundOpacity(double progress) { return std::min(progress * 3, 1.0); }

SubjectBar::SubjectBar(MailStore *store, MessageFactsStore &facts, const MailMessage &message, ReadingScroll *scroll,
                       std::function<void()> up, SenderBadge::PictureSource pictures, QWidget *parent)
    : QWidget(parent), m_store(store), m_facts(facts), m_message(message), m_scroll(scroll), m_up(std::move(up)),
      m_pictures(std::move(pictures))
{
    // Before any child exists: the tip finds its watcher among the children.
    quickTip(this, tr("Back to the top"));
    m_animation = new QVariantAnimation(this);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(300);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setProgress(v.toDouble()); });
    // build() adds the content to this layout, so the layout has to be set first.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    followScheme(this, [this] { build(); });
    if (m_scroll)
        connect(m_scroll, &ReadingScroll::changed, this, &SubjectBar::follow);
    // A bar made for a card already scrolled down starts fully shown, without a fade.
    setProgress(m_scroll && m_scroll->showsBar() ? 1 : 0);
    setVisible(m_scroll && m_scroll->makesBar());
}

void SubjectBar::build()
{
    if (m_content) {
        // Later: the change may come from a click inside the old content.
        m_content->hide();
        m_content->deleteLater();
    }
    // The effect belongs to the content widget and goes with it, so each build needs a new one.
    m_content = new QWidget(this);
    m_fade = new QGraphicsOpacityEffect(m_content);
    m_content->setGraphicsEffect(m_fade);
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(8);
    const double s = AppTextSize::current().scale();
    SenderBadge::Look look;
    look.scheme = schemeOf(this);
    look.pictures = m_pictures;
    row->addWidget(new SenderBadgeView(m_message->from, 22, look, m_content));
    m_sender = barText(12 * s, QFont::DemiBold, Palette::text, this);
    m_sender->setText(senderName(m_message));
    // The sender takes no more than its text needs and can shrink to 30 pixels; the subject, with
    // the only stretch, gets the remaining width.
    m_sender->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_sender->setMinimumWidth(30);
    row->addWidget(m_sender);
    const bool untitled = m_message->subject.trimmed().isEmpty();
    m_subject = barText(12 * s, QFont::Normal, Palette::secondaryText, this);
    m_subject->setText(untitled ? tr("(No Subject)") : m_message->subject);
    row->addWidget(m_subject, 1);
    row->addSpacing(8);
    auto *date = barText(11.5 * s, QFont::Normal, Palette::tertiaryText, this);
    date->setText(barDate(m_message->date));
    date->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(date);
    const auto way = unsubscribeOption(m_message, m_facts);
    m_divider = new QWidget(m_content);
    m_divider->setFixedSize(1, 16);
    m_divider->setAutoFillBackground(true);
    QPalette pal = m_divider->palette();
    pal.setColor(QPalette::Window, Palette::border.resolve(this));
    m_divider->setPalette(pal);
    // The pill needs known languages, a loaded body and isShown() to agree; the divider appears
    // when either the pill or the unsubscribe button follows it.
    const bool translates = m_translation && m_translation->languages() && m_message->isBodyLoaded
                            && TranslatePill::isShown(*m_translation);
    m_divider->setVisible(bool(way) || translates);
    row->addWidget(m_divider);
    m_pill = nullptr;
    if (translates) {
        m_pill = new TranslatePillView(m_translation, m_store ? m_store->preferences() : nullptr,
                                       *m_translation->languages(), true, m_content);
        row->addWidget(m_pill);
    }
    m_unsubscribe = nullptr;
    if (way) {
        MailStore *store = m_store;
        m_unsubscribe = new UnsubscribeButton(store ? &store->storeSignals() : nullptr,
                                              store ? &store->unsubscribes() : nullptr,
                                              store ? &store->directory() : nullptr, m_message, *way, true, m_content);
        row->addWidget(m_unsubscribe);
    }
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content);
    // The new effect starts with its own default opacity, so the current progress is applied
    // again.
    setProgress(m_progress);
}

void SubjectBar::setTranslation(MessageTranslation *translation)
{
    if (translation == m_translation)
        return;
    m_translation = translation;
    build();
}

void SubjectBar::setMessage(const MailMessage &message)
{
    if (message == m_message)
        return;
    m_message = message;
    build();
}

QString SubjectBar::senderText() const { return m_sender->text(); }
QString SubjectBar::subjectText() const { return m_subject->text(); }
// Asks for the divider's own hidden flag, which holds even while the bar itself is not on screen.
bool SubjectBar::showsDivider() const { return !m_divider->isHidden(); }

void SubjectBar::follow()
{
    if (!m_scroll)
        return;
    setVisible(m_scroll->makesBar());
    const double target = m_scroll->showsBar() ? 1 : 0;
    // The changed signal also fires when only the header's end moves. A fade already under way to
    // the same target goes on, where a restart would take the full 300 ms again.
    if (m_animation->state() == QAbstractAnimation::Running && m_animation->endValue().toDouble() == target)
        return;
    m_animation->stop();
    if (MotionSettings::current().reducesAnimations() || !isVisible()) {
        setProgress(target);
        return;
    }
    // Starts from where the bar stands, so a turn at 0.4 fades back from 0.4 without a jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

void SubjectBar::setProgress(double progress)
{
    m_progress = progress;
    if (m_fade)
        m_fade->setOpacity(contentOpacity(progress));
    // Below that, clicks reach the message underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesClicks(progress));
    update();
}

void SubjectBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor ground = ChoiceColors::cardColor().resolve(this);
    ground.setAlphaF(groundOpacity(m_progress));
    p.fillRect(rect(), ground);
    // The line fades with the content, later than the ground.
    QColor line = Palette::line.resolve(this);
    line.setAlphaF(contentOpacity(m_progress));
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
}

void SubjectBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && takesClicks(m_progress) && m_up) {
        m_up();
        event->accept();
        return;
    }
    // Other buttons, and clicks without a callback, get the default handling.
    QWidget::mousePressEvent(event);
}

CloseBar::CloseBar(std::function<void()> close, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(59);
    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the row clear of the line painted there.
    row->setContentsMargins(14, 0, 14, 1);
    auto *group = new ToolGroup(false, this);
    auto *button = new ToolButton(tr("Close"), HugeIcon::remove, group);
    button->setObjectName(QStringLiteral("close"));
    group->addItem(button);
    connect(button, &QAbstractButton::clicked, this, [close] {
        if (close)
            close();
    });
    row->addWidget(group);
    row->addStretch(1);
}

void CloseBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Palette::line.resolve(this));
}

} // namespace qb
