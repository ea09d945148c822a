#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace qb::MCPVideo {

// How much work one hostile movie may cost: the picture's size and the
// packets and frames read before giving up on the wanted frame.
struct Limits {
    int longestSide = 8192;
    qint64 pixels = 7680LL * 4320;
    int packets = 1500;
    int frames = 400;
    // The still is scaled down to this on its longer side.
    int stillSide = 1600;
};

struct Look {
    // The demuxer that opened it ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", …); empty when none could.
    QString container;
    // The movie's length, when its container says or FFmpeg can estimate it.
    std::optional<double> seconds;
    // The frame at half the length (the first frame when the length is not
    // known), upright and with square pixels; null when none could be made.
    QImage still;
};

// Demuxes and decodes a movie held in memory with FFmpeg: no file is
// written and no other file or address is ever opened. Every failure of the
// library gives an empty look, never a crash.
Look look(const QByteArray &bytes, const Limits &limits = {});

} // namespace qb::MCPVideo
