/*
 * Implements the look and colour sections of the appearance pane. Five modes are offered, but no
 * mode is stored: mode() derives it from the custom flag, the appearance and the sidebar
 * preference, and setMode() writes those back. The swatches write an accent, sidebar or card
 * colour and switch to custom colours on the way. Both sections read the preferences again on
 * refresh, so these remain the single source of what appears chosen.
 */
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainText.h"
#include "ui/settings/AppearancePane.h"
#include "ui/settings/SettingsChoices.h"
#include "ui/settings/SettingsLabels.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace qb {

namespace {

// The pane's own copy of the choosable colours, in case order.
constexpr QRgb accentSwatches[] = {0x3F86F7, 0x5B5BD6, 0x8E5CD9, 0xE0559A, 0xE5484D, 0xF0883E, 0x30A46C, 0x12A594};
// Indexed with the number of the enum case, so a new or moved case needs its colour at the same
// position here. The same goes for the other two arrays.
constexpr QRgb sidebarSwatches[] = {0x282828, 0x1F2B46, 0x1F3329, 0x2D2449, 0x3B2329, 0x3A2B1E, 0x1C3437, 0xFFFFFF,
                                    0xF2F5FA, 0xF1F6F1, 0xF5F2FA, 0xFAF2F3, 0xF8F4EC, 0xF3F3F4, 0x171717};
constexpr QRgb cardSwatches[] = {0xFFFFFF, 0xFAF6EE, 0xF2F5FB, 0xF1F7F2, 0xF6F2FB, 0xFBF2F3,
                                 0x282828, 0x222A3A, 0x212E27, 0x2A2438, 0x33262A, 0x262A31};

// One round swatch: a circle of its colour, a hairline, and a ring when chosen.
class Swatch : public QAbstractButton {
public:
    Swatch(QColor colour, const QString &name) : m_colour(colour)
    {
        setToolTip(plainToolTip(name));
        setAccessibleName(name);
        setObjectName(name);
        setCheckable(true);
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves 3 free on each side for the ring. That is drawn 2 further out with a pen 2 wide,
        // so it covers 0 to 2 and leaves a gap of 1 before the colour starts.
        const QRectF circle(3, 3, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colour);
        p.drawEllipse(circle);
        const QColor label = Palette::text.resolve(this);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(label, 0.18), 0.5));
        p.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
        if (isChecked()) {
            p.setPen(QPen(withOpacity(label, 0.7), 2));
            p.drawEllipse(circle.adjusted(-2, -2, 2, 2));
        }
    }
    // Only the round area takes clicks. The corner (0, 0) is about 15.6 from the centre (11, 11),
    // beyond the radius of 12, so it misses.
    bool hitButton(const QPoint &pos) const override
    {
        return QLineF(pos, rect().center()).length() <= width() / 2.0;
    }

private:
    QColor m_colour;
};

} // namespace

AppearancePane::Mode AppearancePane::mode(const PreferencesStore &prefs)
{
    // Custom colours win over whatever appearance is stored beneath them.
    if (prefs.usesCustomColors())
        return Mode::custom;
    // Must come before the switch, which would report this pair as plain light. The sidebar
    // preference matters only with light: dark with a dark sidebar is still dark.
    if (prefs.appearance() == AppearanceMode::light && !prefs.lightSidebar())
        return Mode::mixed;
    switch (prefs.appearance()) {
    case AppearanceMode::system: return Mode::system;
    case AppearanceMode::light: return Mode::light;
    case AppearanceMode::dark: return Mode::dark;
    }
    return Mode::light;
}

void AppearancePane::setMode(Mode mode)
{
    PreferencesStore &p = prefs();
    switch (mode) {
    case Mode::system:
    case Mode::light:
    case Mode::dark:
        p.setUsesCustomColors(false);
        p.setAppearance(mode == Mode::system ? AppearanceMode::system
                        : mode == Mode::light ? AppearanceMode::light
                                              : AppearanceMode::dark);
        // Needed for light above all: if the sidebar stayed dark after Mixed, mode() would read
        // the result as mixed again. The chosen accent and tints are not touched, so they come
        // back with Custom.
        p.setLightSidebar(true);
        break;
    case Mode::mixed:
        p.setUsesCustomColors(false);
        p.setAppearance(AppearanceMode::light);
        p.setLightSidebar(false);
        break;
    case Mode::custom:
        turnOnCustomColors();
        break;
    }
}

// Turns Custom on without a jump from dark to white: if the cards still have the default white
// while the app is dark, they become graphite first. It returns early when Custom is already on,
// so a white card picked on purpose in the dark is not replaced.
void AppearancePane::turnOnCustomColors()
{
    PreferencesStore &p = prefs();
    if (p.usesCustomColors())
        return;
    if (p.cardTint() == CardTint::white && context().appearance
        && context().appearance->colorScheme() == ColorScheme::dark)
        p.setCardTint(CardTint::graphite);
    p.setUsesCustomColors(true);
}

void AppearancePane::resetColours()
{
    PreferencesStore &p = prefs();
    p.setAccent(AccentChoice::blue);
    p.setSidebarTint(SidebarTint::graphite);
    p.setLightSidebar(true);
    p.setCardTint(CardTint::white);
    // With custom colours off and the appearance set to system, mode() reports System afterwards.
    p.setUsesCustomColors(false);
    p.setAppearance(AppearanceMode::system);
}

void AppearancePane::buildLook()
{
    section();
    const QList<Choice> modes{{title(AppearanceMode::system), int(Mode::system)},
                              {title(AppearanceMode::light), int(Mode::light)},
                              {title(AppearanceMode::dark), int(Mode::dark)},
                              {settingsLabel(SettingsLabel::mixed), int(Mode::mixed)},
                              {settingsText("Custom"), int(Mode::custom)}};
    // The modes travel as whole numbers: the reader casts the current mode to int, and the writer
    // casts the picked value back.
    auto *look = choices(
        settingsLabel(SettingsLabel::appearanceLook), ChoiceGroup::Style::segmented, modes, [this] { return int(mode(prefs())); },
        [this](const QVariant &v) { setMode(Mode(v.toInt())); });
    markSetting(look, QStringLiteral("appearance"));
    footer(settingsText("System follows the desktop's light and dark. Light is a light grey sidebar and rail around white "
                        "cards, Dark a black one around dark cards, and Mixed the black sidebar and rail around white "
                        "cards. Custom is the colours below, the cards light or dark as their colour is."));
}

void AppearancePane::buildColours()
{
    section(settingsLabel(SettingsLabel::colours));
    // One row of swatches over an option setting: choosing any swatch turns Custom on.
    const auto swatchRow = [this](const QString &label, const char *setting, const QList<std::pair<QString, QString>> &raws,
                                  const QList<QRgb> &colours) {
        auto *holder = new QWidget;
        holder->setObjectName(label);
        markSetting(holder, QString::fromLatin1(setting));
        auto *h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        const QString name = QString::fromLatin1(setting);
        for (qsizetype i = 0; i < raws.size(); ++i) {
            auto *s = new Swatch(QColor::fromRgb(colours[i]), raws[i].second);
            s->setProperty("raw", raws[i].first);
            h->addWidget(s);
            const QString raw = raws[i].first;
            // The order matters. In the dark, turnOnCustomColors() may set the cards to graphite,
            // and the picked value is written after it so that it wins: picking white there ends
            // as white. The click also flips the swatch's own checked state, which refresh() then
            // sets right, even when the chosen swatch is clicked again.
            connect(s, &QAbstractButton::clicked, this, [this, name, raw] {
                turnOnCustomColors();
                prefs().setValue(name, raw);
                refresh();
            });
            onRefresh([this, s, name, raw] {
                const QSignalBlocker b(s);
                // No button group is used. The swatch whose raw value equals the stored one is
                // checked, and the others in the row are unchecked by the same test.
                s->setChecked(prefs().value(name).toString() == raw);
            });
        }
        row(label, holder);
    };
    QList<std::pair<QString, QString>> accents;
    QList<QRgb> accentColours;
    for (AccentChoice a : allCases<AccentChoice>()) {
        accents.append({rawValue(a), a == AccentChoice::blue ? settingsText("Default") : title(a)});
        accentColours.append(accentSwatches[int(a)]);
    }
    swatchRow(settingsLabel(SettingsLabel::accent), "accent", accents, accentColours);
    QList<std::pair<QString, QString>> sidebars;
    QList<QRgb> sidebarColours;
    // Only the tints on offer get a swatch, but the colour is still looked up by case number, not
    // by position in this list.
    for (SidebarTint t : choosableSidebarTints()) {
        sidebars.append({rawValue(t), t == SidebarTint::graphite ? settingsText("Default") : title(t)});
        sidebarColours.append(sidebarSwatches[int(t)]);
    }
    swatchRow(settingsLabel(SettingsLabel::sidebarSwatches), "sidebarTint", sidebars, sidebarColours);
    QList<std::pair<QString, QString>> cards;
    QList<QRgb> cardColours;
    for (CardTint t : allCases<CardTint>()) {
        // Cards have two defaults, white for light and graphite for dark, matching the swap in
        // turnOnCustomColors().
        cards.append({rawValue(t), t == CardTint::white      ? settingsText("Default (light)")
                                   : t == CardTint::graphite ? settingsText("Default (dark)")
                                                             : title(t)});
        cardColours.append(cardSwatches[int(t)]);
    }
    swatchRow(settingsLabel(SettingsLabel::cards), "cardTint", cards, cardColours);
    auto *reset = button(settingsText("Reset to Defaults"), [this] { resetColours(); });
    reset->setObjectName(QStringLiteral("resetColours"));
    // Also enabled when Custom is on with the default colours, since resetting then still goes
    // back to System.
    enableWhen(reset, [this] { return prefs().hasCustomColors() || prefs().usesCustomColors(); });
    row(line({nullptr, reset}));
    footer(settingsText("The first of each row is the app's own. Choosing another turns Custom on. The accent marks unread "
                        "mail, the Send button, what is switched on, and the names and subjects in the list; the sidebar "
                        "colour is the window's frame on every screen, deep colours with light words or pale ones with "
                        "dark words; the cards are the list and the message. Reset puts the app's own colours back and "
                        "follows the system again."));
}

} // namespace qb
