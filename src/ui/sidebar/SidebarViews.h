#pragma once

#include "ui/window/PlaceholderViews.h"

#include <QPointer>

namespace qb {

class MailStore;

// The frame's views with the real sidebar in its slot; the other slots
// keep the stand-ins until their parts exist.
class SidebarViews : public PlaceholderViews {
public:
    explicit SidebarViews(MailStore *store) : m_store(store) {}
    QWidget *make(Slot slot, Screen screen, FrameContext &context, QWidget *parent) override;
    bool isPlaceholder(Slot slot) const override { return slot != Slot::sidebar; }
    void presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                      std::function<void(const SheetResult &)> done) override;

private:
    QPointer<MailStore> m_store;
};

} // namespace qb
