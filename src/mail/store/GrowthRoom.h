#pragma once

#include <QList>
#include <cstddef>

namespace qb {

// Long lists the store keeps across changes grow by the mail that comes. One
// made exactly full is moved whole to new memory (faulted in page by page)
// by the first message put in: they are made with an eighth more room, and
// those that new mail enters at the top with room at the front as well.
constexpr std::size_t roomFor(std::size_t n)
{
    return n + n / 8 + 64;
}

// QList keeps free space at its front once something was put there.
template <class T>
void makeFrontRoom(QList<T> &list)
{
    if (list.size() <= 4096)
        return;
    list.prepend(T());
    list.removeFirst();
}

} // namespace qb
