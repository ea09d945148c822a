/*
 * Paints a round button by hand, asking the hooks for the lit state and the provider at each paint
 * instead of keeping copies. Hovering, a click, a new text scale or a change of the light frame
 * schedules a repaint. A change in what the hooks answer isn't noticed here, so whoever causes it
 * must call refresh(). Only the tool tip is worked out ahead, from the shortcut settings.
 */
#include "ui/workspaces/AssistantBarButton.h"

#include "core/PaletteChoices.h"
#include "settings/PreferencesStore.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/PlainText.h"

#include <QPainter>

namespace qb {

// Null preferences are allowed: the tip then stays the bare name, with no shortcut.
AssistantBarButton::AssistantBarButton(PreferencesStore *preferences, Hooks hooks, QWidget *parent)
    : QAbstractButton(parent), m_preferences(preferences), m_hooks(std::move(hooks))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("QuillAI"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_hooks.showAssistant)
            m_hooks.showAssistant();
        // The action may change what isLit answers, so the button is drawn again after it.
        update();
    });
    if (m_preferences) {
        const auto retip = [this] {
            setToolTip(plainToolTip(tip(m_preferences->shortcutScheme(), m_preferences->customShortcuts())));
        };
        retip();
        connect(m_preferences, &PreferencesStore::settingChanged, this, [retip](const QString &name) {
            // The signal covers every setting by name; only these two feed the tip.
            if (name == QLatin1String("shortcutScheme") || name == QLatin1String("customShortcuts"))
                retip();
        });
    } else {
        setToolTip(tr("QuillAI"));
    }
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, qOverload<>(&QWidget::update));
    connect(&PaletteChoices::current(), &PaletteChoices::lightFrameChanged, this, qOverload<>(&QWidget::update));
}

QString AssistantBarButton::iconName(Provider provider)
{
    switch (provider) {
    case Provider::openAICompatible: return IconSet::named("chat-gpt");
    case Provider::anthropic: return IconSet::named("claude");
    case Provider::builtIn:
    case Provider::custom: return IconSet::named("sparkles");
    }
    // Reached only by a value outside the enumerators. Without a default case, the compiler can
    // warn when a new provider isn't handled.
    return IconSet::named("sparkles");
}

QColor AssistantBarButton::iconColour(bool lit, bool lightFrame)
{
    if (lit)
        return lightFrame ? QColor(29, 29, 31) : QColor(237, 237, 237);
    return lightFrame ? QColor(118, 118, 123) : QColor(140, 140, 140);
}

QString AssistantBarButton::tip(ShortcutScheme scheme, const ShortcutMap &custom)
{
    QString text = tr("QuillAI");
    // The Gmail scheme's keys are its own letters, none for the assistant.
    const ShortcutMap *map = scheme == ShortcutScheme::custom   ? &custom
                             : scheme == ShortcutScheme::quillBox ? &builtInShortcuts()
                                                                  : nullptr;
    if (!map)
        return text;
    const auto it = map->find(ShortcutAction::openQuillAI);
    // A missing action and an empty key both mean no shortcut. A custom map without the action
    // doesn't fall back to the built-in one.
    if (it == map->end() || it->second.key.isEmpty())
        return text;
    return text + QStringLiteral(" (") + shortcutText(it->second) + u')';
}

void AssistantBarButton::refresh()
{
    update();
}

void AssistantBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool light = PaletteChoices::current().lightFrame();
    // The inset of 1 keeps the smoothed edge inside the widget: at 28 by 28 the circle is 26
    // across.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The platform's round button: a quiet fill that deepens under the pointer.
    const QColor fill = light ? QColor(0, 0, 0, m_hovering || isDown() ? 26 : 13)
                              : QColor(255, 255, 255, m_hovering || isDown() ? 36 : 20);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle);
    // Unset hooks are allowed: the button then draws unlit, with the built-in provider's icon.
    const bool lit = m_hooks.isLit && m_hooks.isLit();
    const Provider provider = m_hooks.provider ? m_hooks.provider() : Provider::builtIn;
    const qreal side = 15 * AppTextSize::current().scale();
    // center() works in whole pixels, giving 13 for a width of 28. At scale 1 the icon then starts
    // at 13 + 0.5 - 7.5 = 6, on a pixel boundary.
    const QRectF icon(rect().center().x() + 0.5 - side / 2, rect().center().y() + 0.5 - side / 2, side, side);
    IconSet::paint(p, icon, iconName(provider), iconColour(lit, light));
}

void AssistantBarButton::enterEvent(QEnterEvent *)
{
    // paintEvent reads this flag for the stronger fill, so each change of it needs an update().
    m_hovering = true;
    update();
}

void AssistantBarButton::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

} // namespace qb
