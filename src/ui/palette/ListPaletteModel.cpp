/*
 * Keeps the typed text and the highlight of a list palette and tells the view of changes by
 * signals. The highlight is an id, looked up in choiceIDs() at each key, so it follows its choice
 * when the rows change their order; an id no longer offered counts as no highlight.
 */
#include "ui/palette/ListPaletteModel.h"

#include <algorithm>

namespace qb {

ListPaletteModel::ListPaletteModel(const PaletteMail &mail, QStringList ids, std::function<void()> close,
                                   QObject *parent)
    : QObject(parent), m_mail(mail), m_ids(std::move(ids)), m_close(std::move(close))
{
}

void ListPaletteModel::selectFirst()
{
    const QStringList offered = choiceIDs();
    m_selected = offered.isEmpty() ? std::nullopt : std::optional<QString>(offered.first());
}

void ListPaletteModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    selectFirst();
    emit changed();
}

void ListPaletteModel::moveSelection(int step)
{
    const QStringList offered = choiceIDs();
    if (offered.isEmpty())
        return;
    const qsizetype at = m_selected ? offered.indexOf(*m_selected) : -1;
    // With 4 choices, a step of +1 from row 3 gives 4 and is held at 3; with no highlight, +1
    // gives row 0 and -1 gives row 3.
    const qsizetype to = at < 0 ? (step > 0 ? 0 : offered.size() - 1) : std::clamp<qsizetype>(at + step, 0, offered.size() - 1);
    m_selected = offered.at(to);
    ++m_keyboardMoves;
    // The order matters: the view makes its rows again on changed, and only then can keyboardMoved
    // find the row to scroll to.
    emit changed();
    emit keyboardMoved();
}

void ListPaletteModel::chooseSelected()
{
    const QStringList offered = choiceIDs();
    if (offered.isEmpty())
        return;
    const qsizetype at = m_selected ? offered.indexOf(*m_selected) : -1;
    chooseAt(at < 0 ? 0 : at);
}

void ListPaletteModel::close()
{
    if (m_close)
        m_close();
}

} // namespace qb
