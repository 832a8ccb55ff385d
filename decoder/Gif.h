// What Qt's GIF reader gets wrong about a first frame smaller than the screen.
#pragma once

#include <QByteArray>
#include <QImage>

namespace decoder {

// `image`, the first frame of the GIF `bytes` decoded onto its screen, with
// the part the frame leaves uncovered transparent, as browsers show it: Qt
// paints it the GIF's background colour.
QImage UncoveredClear(QImage image, const QByteArray& bytes);

}  // namespace decoder
