#pragma once

#include <QPointer>
#include <QPushButton>
#include <functional>

namespace qb {

class PreferencesStore;

// A button that opens the search palette: a pill shaped like a search field
// with "Search" and the shortcut's key cap, or a round one with the
// magnifier alone. Its tip names the action and its shortcut.
class SearchBarButton : public QPushButton {
    Q_OBJECT
public:
    SearchBarButton(PreferencesStore *preferences, bool compact, std::function<void()> openSearch, QWidget *parent = nullptr);
    bool isCompact() const { return m_compact; }
    // The key cap's text; empty when the action has no shortcut.
    QString keyCap() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QPointer<PreferencesStore> m_preferences;
    bool m_compact;
};

} // namespace qb
