#pragma once

#include "ui/palette/PaletteCommands.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

namespace qb {

// The palettes slot of the main window: the search (and command) palette,
// the move palette and the label palette, each shown while the shell says
// it is open and closed by clearing that.
class PalettesHost : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Whether the next search palette opens on commands (taking the request).
        std::function<bool()> takeOpensCommands;
        std::function<void()> closeLabelPalette;
        std::function<void(const QStringList &)> openInWindow;
    };
    PalettesHost(PaletteContext context, Hooks hooks, QWidget *parent = nullptr);

    QWidget *shownPalette() const { return m_palette; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Kind { none, search, move, label };
    void refresh();

    PaletteContext m_context;
    Hooks m_hooks;
    QPointer<QWidget> m_palette;
    Kind m_kind = Kind::none;
    std::optional<QStringList> m_ids;
    QPointer<QWidget> m_focusBefore;
};

} // namespace qb
