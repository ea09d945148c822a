#pragma once

#include <QStringView>

namespace qb {

// The order a file manager lists names in: letter case aside (case only
// breaks ties), and runs of digits compared by their value ("9" before
// "10"). <0, 0 or >0.
int finderCompare(QStringView a, QStringView b);

} // namespace qb
