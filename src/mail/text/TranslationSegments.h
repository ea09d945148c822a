#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace qb {

// Which pieces of a shown message go to the translator, and the translated
// pieces put back among all the others. Pure; any thread.
namespace TranslationSegments {

struct Item {
    qint64 index = 0; // the piece's position among all pieces
    QString text;     // the piece without outer white space
    friend bool operator==(const Item &, const Item &) = default;
};

// The pieces that hold a letter, trimmed, with their positions.
QList<Item> items(const QStringList &pieces);
// One string per piece: the translation inside the piece's own outer white
// space where there is one, the piece unchanged elsewhere.
QStringList merged(const QStringList &pieces, const QHash<qint64, QString> &translations);

} // namespace TranslationSegments

} // namespace qb
