#pragma once

// Small movies encoded with the system's FFmpeg, for the tests of video stills.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <optional>

namespace qb::test {

struct Movie {
    const char *encoder;
    const char *muxer;
    QSize size{64, 48};
    int fps = 8;
    // One colour per half second.
    QList<QColor> colours;
    // The quarter turn that shows the frames upright, in degrees clockwise
    // (as the display matrix of a phone held upright says it); 0 for none.
    double rotation = 0;
    bool headerFirst = false;
};

// The movie's bytes, or none when this libavcodec has no such encoder.
std::optional<QByteArray> encode(const Movie &m);

// Colours as a lossy codec gives them back.
bool near(const QColor &seen, const QColor &wanted);

// Red to the key frame at one second, yellow to the middle, then green and blue.
const QList<QColor> &middleGreen();

} // namespace qb::test
