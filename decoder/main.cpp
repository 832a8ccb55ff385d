// velora-decoder: turns the bytes of pictures into pixels for velora, confined
// (see Sandbox.h). Started by the program with its socket as descriptor 3 and
// the program's process id as its argument; of no use on its own. The process
// started loads the readers and forks the decoders (Forks.h).
#include "decoder/Channel.h"
#include "decoder/Colour.h"
#include "decoder/Decode.h"
#include "decoder/Forks.h"
#include "decoder/Heif.h"
#include "decoder/Jxl.h"
#include "decoder/Protocol.h"
#include "decoder/Sandbox.h"

#include <QBuffer>
#include <QImageWriter>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <new>
#include <string>

namespace {

using namespace decoder;

// Loads every image reader and what it calls on a picture of each shown
// format, while files may still be opened: plugins are loaded on first use.
// It must leave no thread running: the decoders are forked from this process
// afterwards, and a fork has only the thread that forked.
void LoadReaders()
{
    // The smallest GIF: Qt has no GIF writer.
    static const char gif[] = "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
                              "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    QImage sample(16, 16, QImage::Format_RGB32);
    sample.fill(Qt::gray);
    const std::vector<QByteArray> formats = {"bmp", "ico", "jpeg", "png", "tiff", "webp"};
    std::vector<QByteArray> files = {QByteArray(gif, sizeof gif - 1)};
    for (const QByteArray& format : formats) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(sample);
        files.push_back(buffer.data());
    }
    // HEIC, AVIF and JPEG XL, which libraries of their own read.
    for (const QByteArray& file : LoadHeif())
        files.push_back(file);
    files.push_back(JxlSample());
    for (const QByteArray& file : files) {
        for (const Use use : {Use::Probe, Use::Thumbnail, Use::View, Use::Natural})
            Decode(file, {use, QSize(8, 8)});
    }
    // Little CMS, for pictures that carry a colour profile.
    LoadColour();
    // Qt's pool, and its count of cores, read from the system.
    QThreadPool::globalInstance()->maxThreadCount();
}

bool Next(RequestMessage& request, int& fd)
{
    const ssize_t got = decoder::Receive(ChannelFd, &request, sizeof request, fd, true);
    if (got == ssize_t(sizeof request) && request.magic == RequestMagic && fd >= 0)
        return true;
    if (fd >= 0)
        close(fd);
    return false;
}

// The pixels in a memfd sealed against any change: -1 when there is no memory.
int PixelFile(QImage& image)
{
    if (RowBytes(image.format(), image.width()) == 0)  // a colour table: made 32 bits
        image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const std::size_t size = std::size_t(image.sizeInBytes());
    const int fd = memfd_create("velora-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    void* map = MAP_FAILED;
    if (ftruncate(fd, off_t(size)) == 0)
        map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        close(fd);
        return -1;
    }
    std::memcpy(map, image.constBits(), size);
    munmap(map, size);
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

void Serve()
{
    for (;;) {
        RequestMessage request;
        int fd = -1;
        if (!Next(request, fd))
            std::_Exit(0);  // the program is gone, or speaks no sense
        Result result;
        const std::size_t count = std::size_t(std::max<std::int64_t>(request.byteCount, 0));
        // Faulted in at once: every byte is read, a probe's too.
        void* map = count ? mmap(nullptr, count, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
        close(fd);
        if (map == MAP_FAILED) {
            result.error = "not enough memory";
        } else {
            try {
                result = Decode(QByteArray::fromRawData(static_cast<const char*>(map), qsizetype(count)),
                                FromMessage(request));
            } catch (const std::bad_alloc&) {
                result = {};
                result.error = "not enough memory";
            }
            if (map)
                munmap(map, count);
        }
        int pixels = -1;
        if (!result.image.isNull()) {
            pixels = PixelFile(result.image);
            if (pixels < 0) {
                result = {};
                result.error = "not enough memory";
            }
        }
        const ReplyMessage reply = ToMessage(result);
        result = {};
        if (!Send(ChannelFd, &reply, sizeof reply, pixels))
            std::_Exit(0);
        if (pixels >= 0)
            close(pixels);
        malloc_trim(0);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    struct stat channel {};
    if (argc < 2 || fstat(ChannelFd, &channel) != 0 || !S_ISSOCK(channel.st_mode)) {
        std::cerr << "velora-decoder: started by velora to decode its pictures, not on its own\n";
        return 2;
    }
    const long parent = std::strtol(argv[1], nullptr, 10);
    if (!Detach(parent))
        return 0;
    // Qt's own event loop for the threads it converts pictures on: GLib's
    // opens pipes and reads its character sets from files at each new one.
    setenv("QT_NO_GLIB", "1", 1);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);  // large blocks go back to the system when freed
    // One heap for the one thread that decodes: a heap of a thread's own
    // would count the cores and read the kernel's overcommit setting, in /proc.
    mallopt(M_ARENA_MAX, 1);
    // Qt's warnings look at the terminal, the journal and the time zone, in
    // files and sockets; nobody reads them here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    LoadReaders();
    const bool filter = !(argc > 2 && std::strcmp(argv[2], "--no-filter") == 0);
    ServeForks(parent, [filter] {
        const Hello hello = Confine(filter);
        if (!Send(ChannelFd, &hello, sizeof hello, -1))
            return;
        // On a thread of Qt's pool, Qt converts and scales pictures on the
        // calling thread instead of starting threads of its own: the decoders
        // already run one a core.
        QThreadPool::globalInstance()->start([] { Serve(); });
        QThreadPool::globalInstance()->waitForDone();
    });
}
