#include "ui/window/RegisteredViews.h"

#include <algorithm>

namespace qb {

void RegisteredViews::addView(Slot slot, std::optional<Screen> screen, Maker maker, bool standIn)
{
    m_views.append(View{slot, screen, std::move(maker), standIn});
}

void RegisteredViews::addSheet(FrameSheet::Kind kind, Presenter presenter)
{
    m_sheets.append(Sheet{kind, std::move(presenter)});
}

void RegisteredViews::addPalettes(const QList<Palette> &palettes)
{
    for (Palette palette : palettes)
        if (!m_palettes.contains(palette))
            m_palettes.append(palette);
}

void RegisteredViews::addScreen(Screen screen)
{
    if (!m_screens.contains(screen))
        m_screens.append(screen);
}

QWidget *RegisteredViews::make(Slot slot, Screen screen, FrameContext &context, QWidget *parent)
{
    for (auto view = m_views.crbegin(); view != m_views.crend(); ++view) {
        // An entry without a screen fits each screen. An empty maker is passed over, because
        // calling an empty std::function throws.
        if (view->slot != slot || (view->screen && *view->screen != screen) || !view->maker)
            continue;
        if (QWidget *made = view->maker(context, parent))
            return made;
    }
    return m_standIns.make(slot, screen, context, parent);
}

void RegisteredViews::presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                                   std::function<void(const SheetResult &)> done)
{
    for (auto each = m_sheets.crbegin(); each != m_sheets.crend(); ++each)
        if (each->kind == sheet.kind && each->presenter && each->presenter(sheet, context, window, done))
            return;
    m_standIns.presentSheet(sheet, context, window, std::move(done));
}

void RegisteredViews::fillLabelMenu(QMenu *menu, const QStringList &ids, FrameContext &context)
{
    if (m_labelMenu)
        m_labelMenu(menu, ids, context);
    else
        m_standIns.fillLabelMenu(menu, ids, context);
}

bool RegisteredViews::isPlaceholder(Slot slot) const
{
    // Also true when nothing is registered for the slot, since none_of holds for an empty list.
    return std::none_of(m_views.cbegin(), m_views.cend(), [slot](const View &view) { return view.slot == slot && !view.standIn; });
}

bool RegisteredViews::buildsScreen(Screen screen) const
{
    return m_standIns.buildsScreen(screen) || m_screens.contains(screen);
}

bool RegisteredViews::presentsPalette(Palette palette) const { return m_palettes.contains(palette); }

} // namespace qb
