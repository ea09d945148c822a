/*
 * Mirrors the phase of one MessageTranslation in a small row: refresh() reads the phase and shows
 * either the button or the working row. A click goes to press(), where TranslatePill::press acts
 * on the translation and answers whether the language popover is wanted; openList() then builds
 * and places it. Starting or cancelling changes nothing here directly, since the view follows
 * phaseChanged. The translation and the preferences are held by QPointer, so their destruction
 * turns the methods into no-ops or defaults.
 */
#include "ui/reading/TranslatePillView.h"

#include "mail/text/MessageTranslation.h"
#include "mail/text/TranslatePill.h"
#include "mail/text/TranslationLanguages.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/reading/TranslationLanguageList.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qb {

namespace {

// Read at each press and each opening of the list, so a changed setting counts from the next click
// without a connection. Without preferences, a default Settings stands in.
TranslatePill::Settings settingsOf(const PreferencesStore *preferences)
{
    if (!preferences)
        return {};
    return {preferences->translatesInOneClick(), preferences->translationLanguage()};
}

} // namespace

TranslatePillView::TranslatePillView(MessageTranslation *translation, PreferencesStore *preferences,
                                     TranslationLanguages &languages, bool iconOnly, QWidget *parent)
    : QWidget(parent), m_translation(translation), m_preferences(preferences), m_languages(languages),
      m_iconOnly(iconOnly)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (m_iconOnly) {
        m_button = new ToolButton(TranslatePill::buttonTitle({}), HugeIcon::translate, this);
    } else {
        // Both forms end up in m_button, which the rest of the class uses; m_pill stays null in
        // the icon form.
        m_pill = new PillButton(TranslatePill::buttonTitle({}), this, false, ControlSize::small);
        m_pill->setHugeIcon(HugeIcon::translate);
        m_button = m_pill;
    }
    m_button->setObjectName(QStringLiteral("translate"));
    connect(m_button, &QAbstractButton::clicked, this, &TranslatePillView::press);
    row->addWidget(m_button);

    if (m_translation)
        connect(m_translation, &MessageTranslation::phaseChanged, this, &TranslatePillView::refresh);
    // The label's colour is written into a style sheet as a fixed value, so a change of scheme has
    // to run refresh() to resolve it again.
    followScheme(this, [this] { refresh(); });
    // The list is on its way before the first press.
    m_languages.loadIfNeeded();
    // Comes after the button exists, because refresh() uses m_button unchecked.
    refresh();
}

// Called by refresh() alone, and only while m_working is null, so the row is built once and
// afterwards just shown or hidden.
void TranslatePillView::makeWorking()
{
    // Made on the first run: most messages shown are never translated.
    const double s = AppTextSize::current().scale();
    m_working = new QWidget(this);
    auto *working = new QHBoxLayout(m_working);
    working->setContentsMargins(0, 0, 0, 0);
    working->setSpacing(8);
    working->addWidget(new Spinner(m_working, ControlSize::small, std::nullopt));
    m_workingText = new QLabel(TranslatePill::workingTitle(), m_working);
    m_workingText->setTextFormat(Qt::PlainText);
    m_workingText->setFont(kitFont(TranslatePill::kPillTextSize * s, QFont::Normal, false));
    working->addWidget(m_workingText);
    // In the icon form the spinner and Cancel remain; only the words go.
    if (m_iconOnly)
        m_workingText->hide();
    auto *cancel = new QPushButton(TranslatePill::cancelTitle(), m_working);
    cancel->setObjectName(QStringLiteral("cancelTranslation"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setFont(kitFont(TranslatePill::kPillTextSize * s, QFont::Normal, false));
    // During a run, Cancel is all the pill offers: back to the message as received.
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_translation)
            m_translation->showOriginal();
    });
    m_cancel = cancel;
    working->addWidget(cancel);
    // The cast holds because the constructor installed a QHBoxLayout on this widget.
    static_cast<QHBoxLayout *>(layout())->addWidget(m_working);

}

// Asks for the row's own hidden flag, so the answer is right even while a parent is not on screen
// yet.
bool TranslatePillView::showsWorking() const { return m_working && !m_working->isHidden(); }

QString TranslatePillView::title() const { return m_button->text(); }

void TranslatePillView::refresh()
{
    if (!m_translation)
        return;
    const auto &phase = m_translation->phase();
    const bool working = TranslatePill::shows(phase) == TranslatePill::Shows::working;
    if (working && !m_working)
        makeWorking();
    if (m_working) {
        // Done at each refresh rather than in makeWorking(), so an existing row takes the new
        // scheme's colour.
        m_workingText->setStyleSheet(QStringLiteral("color:%1").arg(Palette::secondaryText.resolve(this).name()));
        m_working->setVisible(working);
    }
    // The exact opposite of the working row: one of the two is shown, never both.
    m_button->setVisible(!working);
    const QString title = TranslatePill::buttonTitle(phase);
    m_button->setText(title);
    // An icon alone doesn't say what it does, so it gets the title of the untranslated phase as
    // its tip, whatever the phase is now.
    m_button->setToolTip(m_iconOnly ? plainToolTip(TranslatePill::buttonTitle({})) : QString());
    // The new title may be longer or shorter, so the layouts around it must ask for the size
    // again.
    m_button->updateGeometry();
    updateGeometry();
}

void TranslatePillView::press()
{
    if (!m_translation)
        return;
    if (TranslatePill::press(*m_translation, m_languages, settingsOf(m_preferences)))
        openList();
}

void TranslatePillView::openList()
{
    // m_popover empties itself when the closed popover is deleted; until then a second call opens
    // nothing.
    if (m_popover || !m_translation)
        return;
    auto *popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("languagePopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    setGround(popover, ChoiceColors::cardColor());
    popover->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    const Language preferred = m_languages.preferred(settingsOf(m_preferences).translationLanguage);
    // Guards the close callback: the popover may already be gone when the list calls it.
    QPointer<QWidget> shown = popover;
    m_list = new TranslationLanguageList(m_translation, m_languages, preferred,
                                         [shown] {
                                             if (shown)
                                                 shown->close();
                                         },
                                         popover);
    layout->addWidget(m_list);
    // The placing below needs the final width and height, so the popover is sized first.
    popover->adjustSize();
    // Under the pill, its middle on the pill's, kept inside the window
    // where it fits and on the screen.
    const QPoint under = mapToGlobal(QPoint(width() / 2, height() + 4));
    // With the pill's middle at 500 and a popover 250 wide, the left edge is 500 - 125 = 375 and
    // right() is 624. In a window ending at 599 it then moves left by 25, to 350.
    QRect place(QPoint(under.x() - popover->width() / 2, under.y()), popover->size());
    const QRect frame(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    if (frame.width() >= place.width()) {
        if (place.right() > frame.right())
            place.moveRight(frame.right());
        if (place.left() < frame.left())
            place.moveLeft(frame.left());
    }
    // No screen is found when the point lies outside them all; the place then stays as the window
    // left it.
    if (QScreen *screen = QGuiApplication::screenAt(under)) {
        const QRect room = screen->availableGeometry();
        if (place.right() > room.right())
            place.moveRight(room.right());
        // Tested after the right edge, so on a screen narrower than the popover the left edge wins
        // and the rows' beginnings stay readable.
        if (place.left() < room.left())
            place.moveLeft(room.left());
        // Too low for the screen: the popover goes above the pill instead, its bottom 4 over the
        // pill's top.
        if (place.bottom() > room.bottom())
            place.moveBottom(mapToGlobal(QPoint(0, -4)).y());
    }
    popover->move(place.topLeft());
    popover->show();
    m_popover = popover;
}

} // namespace qb
