#include "mail/model/Graphemes.h"

#include <QTextBoundaryFinder>

namespace qb {

std::vector<QStringView> graphemes(QStringView text)
{
    std::vector<QStringView> out;
    if (text.isEmpty())
        return out;
    out.reserve(std::size_t(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= start)
            break;
        out.push_back(text.mid(start, next - start));
        start = next;
        if (start >= text.size())
            break;
    }
    if (start < text.size())
        out.push_back(text.mid(start));
    return out;
}

} // namespace qb
