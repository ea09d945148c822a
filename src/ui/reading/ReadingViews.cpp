#include "ui/reading/ReadingViews.h"

#include "ui/reading/DetailPane.h"

#include <QMenu>

namespace qb {

QWidget *ReadingViews::makeDetail(MailStore *store, FrameContext &context, QWidget *parent)
{
    FrameViews *views = context.views;
    FrameContext *kept = &context; // the shell's context outlives every window
    MessageDetail::LabelMenuFiller labels;
    if (views)
        labels = [views, kept](QMenu *menu, const QStringList &ids) { views->fillLabelMenu(menu, ids, *kept); };
    return new MessageDetail(store, std::move(labels), parent);
}

QWidget *ReadingViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    if (slot == Slot::detail && screen == Screen::mail && m_readingStore)
        return makeDetail(m_readingStore, context, parent);
    return ListViews::make(slot, screen, context, parent);
}

} // namespace qb
