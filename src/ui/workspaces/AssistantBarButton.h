#pragma once

#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"

#include <QAbstractButton>
#include <functional>

namespace qb {

class PreferencesStore;

// The round assistant button of the title strip. Its icon follows the AI
// provider; it is lit while the window is as its action leaves it: the mail
// screen, no inline composer, no message selected.
class AssistantBarButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Provider { builtIn, openAICompatible, anthropic, custom };

    // What the button reads of the application and does; the shell fills it.
    struct Hooks {
        std::function<bool()> isLit;             // mail screen, no composer, no selection
        std::function<Provider()> provider;      // the chosen AI provider
        std::function<void()> showAssistant;     // brings the assistant forward
    };

    AssistantBarButton(PreferencesStore *preferences, Hooks hooks, QWidget *parent = nullptr);

    static QString iconName(Provider provider);
    static QColor iconColour(bool lit, bool lightFrame);
    // "QuillAI" and the shortcut that opens the assistant, when it has one.
    static QString tip(ShortcutScheme scheme, const ShortcutMap &custom);

    // Draws again after the application state it reads changed.
    void refresh();
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    PreferencesStore *m_preferences;
    Hooks m_hooks;
    bool m_hovering = false;
};

} // namespace qb
