#include "toolkit/Pictures.h"

#include "toolkit/Services.h"

#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iostream>

namespace toolkit {

namespace {

// The formats pictures are kept in. The other readers Qt may have installed are
// left out: the ICNS one reserves whatever length a file's table claims (4 GB
// for a few bytes) before it reads a pixel.
bool ShownFormat(const QByteArray& format)
{
    static const QByteArray formats[] = {"bmp", "gif", "jpeg", "png", "tiff", "webp"};
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

// Decodes without a word: safe in any thread.
PictureQueue::Decoded ReadPicture(const std::string& path, QSize decodeSize)
{
    PictureQueue::Decoded result;
    if (path.empty())
        return result;
    QImageReader reader(Q(path));
    if (reader.canRead() && !ShownFormat(reader.format())) {
        result.error = "not a BMP, GIF, JPEG, PNG, TIFF or WebP file";
        return result;
    }
    reader.setAutoTransform(true);
    if (decodeSize.isValid()) {
        // Decoding straight to the shown size is far cheaper than a full decode.
        reader.setScaledSize(decodeSize);
    }
    result.image = reader.read();
    if (result.image.isNull())
        result.error = U(reader.errorString());
    return result;
}

Picture ShownPicture(const std::string& path, PictureQueue::Decoded decoded)
{
    if (!decoded.error.empty())
        std::cerr << "velora: cannot show picture \"" << path << "\": " << decoded.error << '\n';
    return QPixmap::fromImage(std::move(decoded.image));  // adopts the pixels, no copy
}

}  // namespace

Picture LoadPicture(const std::string& path, QSize decodeSize)
{
    return ShownPicture(path, ReadPicture(path, decodeSize));
}

PictureQueue::PictureQueue(const std::vector<std::string>& paths, QSize decodeSize)
    : paths_(paths), decodes_(paths.size()), decodeSize_(decodeSize)
{
    for (std::size_t k = 0; k < paths_.size(); ++k) {
        if (paths_[k].empty())
            continue;
        decodes_[k] = QtConcurrent::run([path = paths_[k], decodeSize, dropped = dropped_] {
            return *dropped ? Decoded{} : ReadPicture(path, decodeSize);
        });
    }
}

// Waits for the decodes under way, so that none outlives the queue (nor the
// program's end); those not begun finish at once.
PictureQueue::~PictureQueue()
{
    *dropped_ = true;
    for (QFuture<Decoded>& decode : decodes_) {
        if (decode.isValid())  // a taken result leaves its future invalid, and never finished
            decode.waitForFinished();
    }
}

Picture PictureQueue::Take(std::size_t k, const std::string& path)
{
    if (k >= paths_.size() || paths_[k] != path || path.empty())
        return LoadPicture(path, decodeSize_);
    paths_[k].clear();  // its decode is taken: asked again, the slot loads anew
    return ShownPicture(path, decodes_[k].takeResult());
}

}  // namespace toolkit
