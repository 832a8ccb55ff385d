#include "toolkit/Decoders.h"

#include "decoder/Channel.h"
#include "decoder/Protocol.h"
#include "toolkit/DecodeWorkers.h"
#include "toolkit/DecoderPool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace toolkit {

namespace {

using decoder::ReplyMessage;
using decoder::RequestMessage;
using decoder::Result;
using Clock = std::chrono::steady_clock;

// "30 s", "1.5 s": a limit as a person reads it.
std::string Seconds(std::chrono::milliseconds limit)
{
    const long long ms = limit.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000)
        text += "." + std::to_string(ms % 1000 / 100);
    return text + " s";
}

// The bytes in a memfd sealed against change; -1 when there is no memory.
int BytesFile(const QByteArray& bytes)
{
    const int fd = memfd_create("velora-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            close(fd);
            return -1;
        }
        done += wrote;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

// The size of the pixels' memfd when it is one that nobody can shrink, grow
// or write any more (so that no mapping of it can fault); -1 otherwise.
qint64 SealedSize(int fd)
{
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    struct stat status {};
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & needed) != needed || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return status.st_size;
}

struct Mapping {
    void* at;
    std::size_t size;
};

// Off the thread that lets the picture go: freeing a reply's pages took the
// window a fifth of a millisecond a choice.
void Unmap(void* info)
{
    const auto* m = static_cast<Mapping*>(info);
    pictures::FreeLater([m] {
        munmap(m->at, m->size);
        delete m;
    });
}

// The checked reply's pixels, the memfd mapped as the picture's memory.
QImage MapPixels(int fd, const ReplyMessage& reply)
{
    const std::size_t size = std::size_t(reply.stride) * std::size_t(reply.height);
    // Private and writable, as the picture's own memory: Qt copies a
    // read-only picture whole when it is made a pixmap, on the window's
    // thread. The sealed memfd itself cannot be written. A small picture's
    // pages are mapped in here, on a decode thread: faulted in as the window
    // drew a choice's picture, they took its repaint a tenth of a millisecond.
    // A large one is left to fault: a private writable mapping is populated by
    // copying each page.
    constexpr std::size_t MappedAtOnce = std::size_t{1} << 20;
    const int populate = size < MappedAtOnce ? MAP_POPULATE : 0;
    void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | populate, fd, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    auto* mapping = new Mapping{at, size};
    return QImage(static_cast<uchar*>(at), reply.width, reply.height, qsizetype(reply.stride),
                  QImage::Format(reply.format), &Unmap, mapping);
}

}  // namespace

namespace {

// Sends `count` bytes of `in` with `request` to a free decoder and waits for
// its reply, running `meanwhile` while it decodes.
Result Exchange(int in, qint64 count, const decoder::Request& request, bool& fatal,
                const std::function<void()>& meanwhile)
{
    Result result;
    decoders::Decoder d;
    if (!decoders::Acquire(d, result.error))
        return result;
    const RequestMessage message = decoder::ToMessage(request, count);
    const bool sent = decoder::Send(d.socket, &message, sizeof message, in);
    if (meanwhile)
        meanwhile();
    const auto deadline = Clock::now() + DecodeTimeLimit;
    ReplyMessage reply;
    int out = -1;
    const bool answered = sent && decoder::Readable(d.socket, deadline);
    const ssize_t got = answered ? decoder::Receive(d.socket, &reply, sizeof reply, out, false) : -1;
    std::string error;
    const bool understood = got == ssize_t(sizeof reply) &&
                            decoder::CheckReply(request, reply, out >= 0 ? SealedSize(out) : -1, result, error);
    if (!understood) {
        if (out >= 0)
            close(out);
        const siginfo_t status = decoders::Discard(d);
        result = {};
        fatal = true;
        if (sent && !answered)
            result.error = "the decoder ran past " + Seconds(DecodeTimeLimit);
        else if (got <= 0)
            result.error = decoders::Ending(status);
        else
            result.error = error.empty() ? "the decoder's reply is not one" : error;
        return result;
    }
    decoders::Release(d);
    if (out >= 0) {
        result.image = MapPixels(out, reply);
        close(out);
    }
    return result;
}

}  // namespace

Result DecodeApart(QByteArray bytes, const decoder::Request& request, bool& fatal)
{
    fatal = false;
    if (const InProcessDecoder decode = DecodeInProcess)
        return decode(bytes, request);
    const int in = BytesFile(bytes);
    const qint64 count = bytes.size();
    // The memfd holds them now: a caller that keeps no copy frees them here,
    // so that a decode under way holds the file once, not twice.
    bytes = {};
    if (in < 0) {
        Result result;
        result.error = "not enough memory";
        return result;
    }
    Result result = Exchange(in, count, request, fatal, {});
    close(in);
    return result;
}

Result DecodeFileApart(int fd, qint64 size, const decoder::Request& request, bool& fatal,
                       const std::function<void()>& meanwhile)
{
    fatal = false;
    const InProcessDecoder decode = DecodeInProcess;
    if (!decode)
        return Exchange(fd, size, request, fatal, meanwhile);
    if (meanwhile)
        meanwhile();
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const ssize_t got = size ? pread(fd, bytes.data(), std::size_t(size), 0) : 0;
    bytes.resize(std::max<qsizetype>(got, 0));
    return decode(bytes, request);
}

void WarmDecoders(bool wait)
{
    if (!DecodeInProcess)
        decoders::Warm(wait);
}

}  // namespace toolkit
