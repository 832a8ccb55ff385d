// A decoder that lies: it speaks the protocol of decoder/Protocol.h on its
// channel as velora-decoder does, and answers each picture with the lie the
// picture names (Lies.h). For the tests of what the program makes of a
// decoder taken over by a picture.
#include "decoder/Channel.h"
#include "decoder/Forks.h"
#include "decoder/Protocol.h"
#include "tests/hostile/Lies.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using decoder::ChannelFd;
using lies::Lie;

void Send(const void* data, std::size_t size, int fd)
{
    if (!decoder::Send(ChannelFd, data, size, fd))
        _exit(0);
}

// The next request and the lie its picture names; ends the process when the
// program is gone.
Lie Receive(decoder::RequestMessage& request)
{
    int fd = -1;
    if (decoder::Receive(ChannelFd, &request, sizeof request, fd, true) != ssize_t(sizeof request))
        _exit(0);
    QByteArray bytes(qsizetype(std::max<std::int64_t>(request.byteCount, 0)), '\0');
    if (fd < 0 || pread(fd, bytes.data(), std::size_t(bytes.size()), 0) != ssize_t(bytes.size()))
        _exit(0);
    close(fd);
    return lies::Read(bytes).value_or(Lie::NotAReply);
}

// A memfd of `size` bytes of the honest colour, sealed with `seals`.
int PixelFile(std::size_t size, int seals)
{
    const int fd = memfd_create("fake-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::vector<std::uint32_t> pixels(size / 4 + 1, lies::HonestColour);
    if (fd < 0 || write(fd, pixels.data(), size) != ssize_t(size) || fcntl(fd, F_ADD_SEALS, seals) != 0)
        _exit(1);
    return fd;
}

constexpr int AllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

void Answer(const decoder::RequestMessage& request, Lie lie)
{
    if (lie == Lie::NoReply)
        _exit(0);
    decoder::ReplyMessage reply;
    reply.naturalWidth = reply.naturalHeight = 16;
    std::strcpy(reply.formatName, "png");
    const bool sized = request.use == decoder::Use::Thumbnail || request.use == decoder::Use::View;
    reply.width = sized ? request.width : 16;
    reply.height = sized ? request.height : 16;
    reply.format = QImage::Format_RGB32;
    if (lie == Lie::WiderThanAsked)
        reply.width += 1;
    if (lie == Lie::ColourTable)
        reply.format = QImage::Format_Indexed8;
    reply.stride = lie == Lie::ColourTable ? (reply.width + 3) / 4 * 4 : reply.width * 4;
    const std::size_t size = std::size_t(reply.stride * reply.height);
    if (lie == Lie::NotAReply)
        reply.magic = decoder::HelloMagic;
    int pixels = -1;
    void* writable = nullptr;
    switch (lie) {
    case Lie::ShortMapping:
        pixels = PixelFile(size / 2, AllSeals);
        break;
    case Lie::Unsealed:
        pixels = PixelFile(size, 0);
        break;
    case Lie::WritableMapping:
        pixels = PixelFile(size, 0);
        writable = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, pixels, 0);
        // F_SEAL_WRITE cannot be set while the mapping lives.
        if (writable == MAP_FAILED || fcntl(pixels, F_ADD_SEALS, AllSeals) == 0 ||
            fcntl(pixels, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
            _exit(1);
        break;
    default:
        pixels = PixelFile(size, AllSeals);
        break;
    }
    Send(&reply, lie == Lie::ShortMessage ? sizeof reply / 2 : sizeof reply, pixels);
    // What the pixels become once the program may have taken them.
    if (lie == Lie::Unsealed && ftruncate(pixels, 0) != 0)
        _exit(1);
    if (writable)
        std::memset(writable, 0x55, size);
    close(pixels);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    decoder::ServeForks(std::strtol(argv[1], nullptr, 10), [] {
        decoder::Hello hello;
        hello.filtered = 1;
        Send(&hello, sizeof hello, -1);
        for (;;) {
            decoder::RequestMessage request;
            const Lie lie = Receive(request);
            Answer(request, lie);
        }
    });
}
