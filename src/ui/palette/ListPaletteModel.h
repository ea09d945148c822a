#pragma once

#include "ui/palette/PaletteMail.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qb {

// The state a list palette keeps over some messages, whatever its rows
// are: the typed text, the highlighted choice and the keyboard's moves of
// it, and the palette's end. The keys work on this, so that one list
// palette reads them for every kind of rows.
class ListPaletteModel : public QObject {
    Q_OBJECT
public:
    const QString &query() const { return m_query; }
    // New text highlights the first choice it offers; the same text keeps the highlight.
    void setQuery(const QString &query);
    const std::optional<QString> &selected() const { return m_selected; }
    int keyboardMoves() const { return m_keyboardMoves; }
    const QStringList &ids() const { return m_ids; }
    const PaletteMail &mail() const { return m_mail; }

    // Moves the highlight by -1 or +1, held at the ends; with none, to the
    // first or the last.
    void moveSelection(int step);
    // Acts on the highlighted choice, else the first; nothing without one.
    void chooseSelected();
    void close();

signals:
    void changed();
    void keyboardMoved();

protected:
    // `close` ends the palette (the frame removes it).
    ListPaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close, QObject *parent);

    // The ids of the choices offered for the text now, in their order.
    virtual QStringList choiceIDs() const = 0;
    // Acts on the choice at `row` of those offered now.
    virtual void chooseAt(qsizetype row) = 0;
    // The first choice offered now highlighted, or none.
    void selectFirst();

private:
    PaletteMail m_mail;
    QStringList m_ids;
    std::function<void()> m_close;
    QString m_query;
    std::optional<QString> m_selected;
    int m_keyboardMoves = 0;
};

} // namespace qb
