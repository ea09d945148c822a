#pragma once

#include <QUrl>
#include <functional>

class QWidget;

namespace qb {

// Links of a message body other than web and mail links go to whatever
// program the desktop has for their scheme (files, custom handlers), so
// they open only after the user says yes; the answer offered is No.
namespace OutsideLinks {

enum class Kind { opens, asks, refused };
// http and https with a host, and mailto, open; a link with no scheme or
// one that only means something inside a page (javascript, data, about,
// blob, cid) is refused; everything else asks.
Kind kindOf(const QUrl &url);

// Answers in place of the user (true: open the link); empty: the question.
using Asker = std::function<bool(const QUrl &)>;

// Asks without stopping the program (the question is window-modal) and
// calls `open` only after the user chose to open the link.
void askToOpen(const QUrl &url, std::function<void()> open, QWidget *over = nullptr, const Asker &asker = {});

} // namespace OutsideLinks

} // namespace qb
