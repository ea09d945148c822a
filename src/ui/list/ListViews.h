#pragma once

#include "ui/sidebar/SidebarViews.h"

#include <QPointer>

namespace qb {

class MailStore;

// The frame's views with the sidebar and the message list in their slots;
// the other slots keep their stand-ins until their parts exist.
class ListViews : public SidebarViews {
public:
    explicit ListViews(MailStore *store);
    QWidget *make(Slot slot, Screen screen, FrameContext &context, QWidget *parent) override;
    bool isPlaceholder(Slot slot) const override
    {
        return slot != Slot::sidebar && slot != Slot::list && slot != Slot::palettes;
    }
    // Only the move palette is built yet.
    bool presentsPalette(Palette palette) const override { return palette == Palette::move; }
    void presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                      std::function<void(const SheetResult &)> done) override;

private:
    QPointer<MailStore> m_listStore;
};

} // namespace qb
