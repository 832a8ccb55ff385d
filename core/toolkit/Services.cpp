#include "core/toolkit/Services.h"

#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace toolkit {

double ScreenWidth() { return QGuiApplication::primaryScreen()->size().width() * TwipsPerPixel; }
double ScreenHeight() { return QGuiApplication::primaryScreen()->size().height() * TwipsPerPixel; }

double CentredOffset(double screen, double window)
{
    const double difference = std::nearbyint(screen - window);  // default mode: halves to even
    return static_cast<double>(static_cast<long long>(difference) / 2);
}

namespace {

int gBusy = 0;  // event pumps and modal loops under way
std::vector<QPointer<QObject>> gReleased;
bool gReleasePosted = false;

void PostRelease()
{
    if (gReleasePosted || gReleased.empty())
        return;
    gReleasePosted = true;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            gReleasePosted = false;
            ReleaseNow();
        },
        Qt::QueuedConnection);
}

}  // namespace

void ReleaseLater(QObject* object)
{
    gReleased.emplace_back(object);
    PostRelease();
}

void ReleaseNow()
{
    if (gBusy > 0)
        return;  // posted again when the last pump or modal loop ends
    const auto released = std::move(gReleased);
    gReleased.clear();
    for (const QPointer<QObject>& object : released)
        delete object.data();
}

LoopScope::LoopScope() { ++gBusy; }
LoopScope::~LoopScope()
{
    if (--gBusy == 0)
        PostRelease();
}

void DoEvents()
{
    LoopScope pumping;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitEvents()
{
    LoopScope pumping;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void End(int status)
{
    if (EndHook) {
        EndHook(status);
        return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

void MsgBox(const std::string& text, int style, const std::string& title)
{
    if (MsgBoxHook) {
        MsgBoxHook(text, style, title);
        return;
    }
    LoopScope modal;
    QMessageBox box(style == vbExclamation ? QMessageBox::Warning : QMessageBox::NoIcon, Q(title), Q(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace {

// The formats pictures are kept in. The other readers Qt may have installed are
// left out: the ICNS one reserves whatever length a file's table claims (4 GB
// for a few bytes) before it reads a pixel.
bool ShownFormat(const QByteArray& format)
{
    static const QByteArray formats[] = {"bmp", "gif", "jpeg", "png", "tiff", "webp"};
    return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

// Decodes without a word: safe in any thread. A failure leaves its reason in `error`.
QImage ReadPicture(const std::string& path, QSize decodeSize, std::string& error)
{
    if (path.empty())
        return {};
    QImageReader reader(Q(path));
    if (reader.canRead() && !ShownFormat(reader.format())) {
        error = "not a BMP, GIF, JPEG, PNG, TIFF or WebP file";
        return {};
    }
    reader.setAutoTransform(true);
    if (decodeSize.isValid()) {
        // Decoding straight to the shown size is far cheaper than a full decode.
        reader.setScaledSize(decodeSize);
    }
    QImage image = reader.read();
    if (image.isNull())
        error = U(reader.errorString());
    return image;
}

Picture ShownPicture(const std::string& path, QImage image, const std::string& error)
{
    if (!error.empty())
        std::cerr << "velora: cannot show picture \"" << path << "\": " << error << '\n';
    return QPixmap::fromImage(std::move(image));  // adopts the pixels, no copy
}

}  // namespace

Picture LoadPicture(const std::string& path, QSize decodeSize)
{
    std::string error;
    QImage image = ReadPicture(path, decodeSize, error);
    return ShownPicture(path, std::move(image), error);
}

struct PictureQueue::Shared {
    struct Decoded {
        QImage image;
        std::string error;
        bool done = false;
    };
    std::vector<std::string> paths;
    std::vector<Decoded> decoded;
    int running = 0;  // decodes handed to the pool and not yet finished
    std::atomic<bool> dropped{false};
    std::mutex mutex;
    std::condition_variable finished;
};

PictureQueue::PictureQueue(const std::vector<std::string>& paths, QSize decodeSize)
    : shared_(std::make_unique<Shared>()), decodeSize_(decodeSize)
{
    Shared& shared = *shared_;
    shared.paths = paths;
    shared.decoded.resize(paths.size());
    // Counted before the first decode starts: the decodes count down under the lock.
    shared.running = int(std::count_if(paths.begin(), paths.end(), [](const std::string& p) { return !p.empty(); }));
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (paths[k].empty())
            continue;
        QThreadPool::globalInstance()->start([&shared, k, decodeSize] {
            Shared::Decoded result;
            if (!shared.dropped)
                result.image = ReadPicture(shared.paths[k], decodeSize, result.error);
            std::lock_guard lock(shared.mutex);
            shared.decoded[k] = std::move(result);
            shared.decoded[k].done = true;
            --shared.running;
            shared.finished.notify_all();
        });
    }
}

// Waits for the decodes under way, so that none outlives the queue (nor the
// program's end); those not begun finish at once.
PictureQueue::~PictureQueue()
{
    shared_->dropped = true;
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait(lock, [&] { return shared_->running == 0; });
}

Picture PictureQueue::Take(std::size_t k, const std::string& path)
{
    if (k >= shared_->paths.size() || shared_->paths[k] != path || path.empty())
        return LoadPicture(path, decodeSize_);
    std::unique_lock lock(shared_->mutex);
    shared_->finished.wait(lock, [&] { return shared_->decoded[k].done; });
    Shared::Decoded result = std::move(shared_->decoded[k]);
    shared_->paths[k].clear();  // its decode is over: asked again, the slot loads anew
    lock.unlock();
    return ShownPicture(path, std::move(result.image), result.error);
}

int16_t CheckedInt16(long long value)
{
    if (value < INT16_MIN || value > INT16_MAX)
        throw std::overflow_error("16-bit overflow");
    return static_cast<int16_t>(value);
}

}  // namespace toolkit
