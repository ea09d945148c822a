#pragma once

#include "ui/window/PlaceholderViews.h"

#include <QList>
#include <functional>
#include <optional>

namespace qb {

// The frame's views as the interface libraries register them: each library
// adds the views, sheets and palettes it builds, and the application adds
// its own last. A slot, sheet or screen nobody registered keeps the stand-in.
class RegisteredViews : public FrameViews {
public:
    // Makes the view of a slot; none: the one registered before it (or the
    // stand-in) makes it instead.
    using Maker = std::function<QWidget *(FrameContext &context, QWidget *parent)>;
    // Presents a sheet and says whether it did; one it didn't goes to the
    // presenter registered before it (or the stand-in sheet).
    using Presenter = std::function<bool(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                                         std::function<void(const SheetResult &)> &done)>;

    // The view of `slot` on `screen` (none: on every screen). The last one
    // registered is asked first. A stand-in leaves the slot a placeholder.
    void addView(Slot slot, std::optional<Screen> screen, Maker maker, bool standIn = false);
    void addSheet(FrameSheet::Kind kind, Presenter presenter);
    void addPalettes(const QList<Palette> &palettes);
    // A screen besides mail that has views of its own.
    void addScreen(Screen screen);
    // What the labels menus (the toolbar's, the menu bar's) hold for messages.
    using LabelMenu = std::function<void(QMenu *menu, const QStringList &ids, FrameContext &context)>;
    void setLabelMenu(LabelMenu fill) { m_labelMenu = std::move(fill); }

    QWidget *make(Slot slot, Screen screen, FrameContext &context, QWidget *parent) override;
    void presentSheet(const FrameSheet &sheet, FrameContext &context, QWidget *window,
                      std::function<void(const SheetResult &)> done) override;
    void fillLabelMenu(QMenu *menu, const QStringList &ids, FrameContext &context) override;
    bool isPlaceholder(Slot slot) const override;
    bool buildsScreen(Screen screen) const override;
    bool presentsPalette(Palette palette) const override;

private:
    struct View {
        Slot slot;
        std::optional<Screen> screen;
        Maker maker;
        bool standIn;
    };
    struct Sheet {
        FrameSheet::Kind kind;
        Presenter presenter;
    };
    PlaceholderViews m_standIns;
    QList<View> m_views;
    QList<Sheet> m_sheets;
    QList<Palette> m_palettes;
    QList<Screen> m_screens;
    LabelMenu m_labelMenu;
};

} // namespace qb
