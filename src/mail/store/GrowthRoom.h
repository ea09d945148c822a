#pragma once

#include <QList>
#include <algorithm>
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

// Moved to memory with an eighth more free at the front, keeping the room
// at its end: a prepend would make that room by doubling the whole block
// (to a power of two of bytes), half of it never used. For a list made
// here, without room at its front yet.
template <class T>
void makeFrontRoom(QList<T> &list)
{
    if (list.size() <= 4096)
        return;
    const qsizetype n = list.size();
    const qsizetype front = n / 8 + 64;
    const qsizetype back = std::max<qsizetype>(list.capacity() - n, n / 8 + 64);
    auto [header, data] = QTypedArrayData<T>::allocate(front + n + back);
    Q_CHECK_PTR(data);
    QArrayDataPointer<T> moved(header, data + front, 0);
    if (list.isDetached())
        moved->moveAppend(list.data(), list.data() + n);
    else
        moved->copyAppend(list.constData(), list.constData() + n);
    list = QList<T>(std::move(moved));
}

} // namespace qb
