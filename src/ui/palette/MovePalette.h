#pragma once

#include "ui/palette/PaletteMail.h"

#include "mail/model/MailFolder.h"
#include "ui/palette/ListPalette.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QListView;

namespace qb {


// The move palette's state: the typed text, the highlighted folder and the
// keyboard moves of the highlight. The offered folders come from a flat
// index (every target folder in its rank, with its searchable text) built
// once and again only when folders, accounts or messages change; typing
// filters the index and builds no folder tree.
class MovePaletteModel : public QObject {
    Q_OBJECT
public:
    // `close` ends the palette (the frame removes it).
    MovePaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent = nullptr);

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    const std::optional<QString> &selected() const { return m_selected; }
    int keyboardMoves() const { return m_keyboardMoves; }
    const QStringList &ids() const { return m_ids; }

    // The folders offered for the text, best first.
    QList<MailFolder> choices() const;
    // Moves the highlight by -1 or +1, held at the ends.
    void moveSelection(int delta);
    // Moves to the highlighted folder, else the first; nothing without one.
    void choose();
    // Closes the palette, then moves; the store tells how it went.
    void moveTo(const MailFolder &folder);
    void close();
    // The row's text: with two or more accounts, "Account · path".
    QString title(const MailFolder &folder) const;
    // The hint shown beside a folder ("Usually", "Recent"), or none.
    std::optional<QString> hint(const MailFolder &folder) const;
    const PaletteMail &mail() const { return m_mail; }

    // How many times the index was built.
    int indexBuilds() const { return m_builds; }

signals:
    void changed();
    void keyboardMoved();

private:
    struct Entry {
        MailFolder folder;
        QString folded;
    };
    const QList<Entry> &index() const;
    std::optional<QString> firstChoice() const;

    PaletteMail m_mail;
    QStringList m_ids;
    std::function<void()> m_close;
    QString m_query;
    std::optional<QString> m_selected;
    int m_keyboardMoves = 0;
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
    bool handleKey(QKeyEvent *event) override;

protected:
    void closePalette() override;

private:
    MovePaletteModel *m_model;
    Rows *m_rows;
};

} // namespace qb
