#pragma once

#include "core/ShortcutKeys.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

namespace qb {

class PreferencesStore;

// Every key of the scheme in force, one row per action that has one, with
// "Edit…" to the shortcut settings.
class ShortcutsList : public QWidget {
    Q_OBJECT
public:
    ShortcutsList(const ShortcutKeys &keys, std::function<void()> edit, QWidget *parent = nullptr);
    // "Title\tKeys" per row.
    QStringList rows() const { return m_rows; }

private:
    QStringList m_rows;
};

// The round command-key button of the tab strip that shows the list in a
// popover under it.
class ShortcutsButton : public QToolButton {
    Q_OBJECT
public:
    // `edit` opens the settings at their shortcuts.
    ShortcutsButton(PreferencesStore *preferences, std::function<void()> edit, QWidget *parent = nullptr);
    bool isOpen() const { return m_popover; }
    QWidget *popover() const { return m_popover; }
    void toggle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<PreferencesStore> m_preferences;
    std::function<void()> m_edit;
    QPointer<QWidget> m_popover;
};

} // namespace qb
