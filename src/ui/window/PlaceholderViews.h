#pragma once

#include "ui/window/FrameViews.h"

namespace qb {

// Stands in for the parts of the window that are not built yet: quiet
// placeholder panes in the columns, a welcome page that ends onboarding, a
// sidebar column that carries the rail's foot while the rail is hidden,
// simple sheets (a date picker for snoozing) and a Labels submenu with
// "New Label…". Each later part replaces its own slot.
class PlaceholderViews : public FrameViews {
public:
    QWidget *make(Slot slot, Screen screen, FrameContext &context, QWidget *parent) override;
    void presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                      std::function<void(const SheetResult &)> done) override;
    void fillLabelMenu(QMenu *menu, const QStringList &ids, FrameContext &context) override;
    bool isPlaceholder(Slot) const override { return true; }
    // Only mail: contacts, notes, templates and the calendar come later.
    bool buildsScreen(Screen screen) const override { return screen == Screen::mail; }

    static QString sheetTitle(const FrameSheet &sheet);
};

} // namespace qb
