#pragma once

#include "ui/list/ListViews.h"
#include "ui/window/ViewMakers.h"

namespace qb {

// The frame's views with the reading pane in the mail screen's detail slot;
// the sidebar and the message list as before.
class ReadingViews : public ListViews {
public:
    // The makers are handed to the detail pane, which passes them on.
    explicit ReadingViews(MailStore *store, SharedViewMakers makers = {})
        : ListViews(store), m_readingStore(store), m_makers(std::move(makers)) {}
    QWidget *make(Slot slot, Screen screen, FrameContext &context, QWidget *parent) override;
    bool isPlaceholder(Slot slot) const override { return slot != Slot::detail && ListViews::isPlaceholder(slot); }

    // The mail screen's detail pane; views that derive from other bases
    // than this one put it in their detail slot through here.
    static QWidget *makeDetail(MailStore *store, FrameContext &context, QWidget *parent, SharedViewMakers makers = {});

private:
    QPointer<MailStore> m_readingStore;
    SharedViewMakers m_makers;
};

} // namespace qb
