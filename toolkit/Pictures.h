// The picture loader: pictures from files, one at a time or a page of them
// decoded ahead side by side on the machine's cores.
#pragma once

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

// A picture; a null pixmap is the empty picture. Copies share one image.
using Picture = QPixmap;

// Loads `path` (relative to the working directory). An empty path gives the
// empty picture; so does a file that is no readable BMP, GIF, JPEG, PNG, TIFF
// or WebP picture, with one line on stderr. A non-empty `decodeSize` decodes
// straight to that size (thumbnails).
Picture LoadPicture(const std::string& path, QSize decodeSize = {});

// Pictures for views filled one after another, decoded ahead on the global
// thread pool in the order given. Each is handed over in the calling thread
// exactly as LoadPicture would give it, its stderr line included.
class PictureQueue {
public:
    PictureQueue(const std::vector<std::string>& paths, QSize decodeSize);
    ~PictureQueue();  // decodes not yet begun are dropped; those under way end first
    PictureQueue(const PictureQueue&) = delete;
    PictureQueue& operator=(const PictureQueue&) = delete;

    // LoadPicture(path, decodeSize): the decode begun ahead when `path` is the
    // k-th path given, else one made now.
    Picture Take(std::size_t k, const std::string& path);

    struct Decoded {
        QImage image;
        std::string error;  // why there is no picture; empty when there is one
    };

private:
    std::vector<std::string> paths_;
    std::vector<QFuture<Decoded>> decodes_;
    // Read by decodes that have not begun yet: set, they return at once.
    std::shared_ptr<std::atomic<bool>> dropped_ = std::make_shared<std::atomic<bool>>(false);
    QSize decodeSize_;
};

}  // namespace toolkit
