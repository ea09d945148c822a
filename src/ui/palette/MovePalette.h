#pragma once

#include "ui/palette/PaletteMail.h"

#include "mail/model/MailFolder.h"
#include "ui/palette/ListPalette.h"
#include "ui/palette/ListPaletteModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QListView;

namespace qb {


// The move palette's state: the typed text, the highlighted folder and the
// keyboard moves of the highlight. The offered folders come from a flat
// index (every target folder in its rank, with its searchable text) built
// once and again only when folders, accounts or messages change; typing
// filters the index and builds no folder tree.
class MovePaletteModel : public ListPaletteModel {
    Q_OBJECT
public:
    // `close` ends the palette (the frame removes it).
    MovePaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent = nullptr);

    // The folders offered for the text, best first.
    QList<MailFolder> choices() const;
    // Closes the palette, then moves; the store tells how it went.
    void moveTo(const MailFolder &folder);
    // The row's text: with two or more accounts, "Account · path".
    QString title(const MailFolder &folder) const;
    // The hint shown beside a folder ("Usually", "Recent"), or none.
    std::optional<QString> hint(const MailFolder &folder) const;

    // How many times the index was built.
    int indexBuilds() const { return m_builds; }

protected:
    QStringList choiceIDs() const override;
    void chooseAt(qsizetype row) override;

private:
    struct Entry {
        MailFolder folder;
        QString folded;
    };
    const QList<Entry> &index() const;

    mutable QList<Entry> m_index;
    mutable bool m_stale = true;
    mutable int m_builds = 0;
};

// The move palette: a dimmed backdrop over the window with a card near its
// top holding the search field, the offered folders and two key hints.
// Arrows (and Control-N, Control-P) move the highlight, Return moves, Escape
// closes.
class MovePalette : public ListPalette {
    Q_OBJECT
public:
    MovePalette(const PaletteMail &mail, const QStringList &ids, std::function<void()> close, QWidget *parent = nullptr);

    MovePaletteModel *model() const { return m_model; }

private:
    MovePaletteModel *m_model;
};

} // namespace qb
