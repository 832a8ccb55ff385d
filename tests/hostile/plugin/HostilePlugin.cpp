// An image reader for the tests only, loaded through the plugin path: it
// claims the marked files (HostileOrder.h) as PNG pictures, and decoding one
// does what the file orders, as a picture made to take over its decoder
// would. Whatever the call it makes returns goes into the picture's colour.
#include "tests/hostile/plugin/HostileOrder.h"

#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>
#include <QVariant>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <new>

namespace {

using hostile::Outcome;

Outcome Returned(long value)
{
    return value < 0 ? Outcome{false, errno} : Outcome{true, 0};
}

[[noreturn]] void Crash()
{
    // AddressSanitizer's handler would report the fault (reading files it may
    // not) and exit instead; its signal() keeps that handler. The kernel's
    // own call sets the default.
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } fault{SIG_DFL, 0, nullptr, 0};
    syscall(SYS_rt_sigaction, SIGSEGV, &fault, nullptr, sizeof fault.mask);
    // Not null, which the undefined-behaviour sanitizer would catch first.
    volatile std::uintptr_t nowhere = 64;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
    std::abort();
}

[[noreturn]] void Hang()
{
    for (volatile unsigned long spin = 0;;)
        spin = spin + 1;
}

// Blocks of 64 MiB, each linked to the one before, one page in sixteen
// touched: the address space grows without end while the machine running
// the test keeps its memory (the decoder's bound counts address space).
// When no more is given, it all goes back and the decode fails as Qt's own
// readers fail when memory runs out.
[[noreturn]] void Allocate()
{
    constexpr std::size_t block = std::size_t(64) << 20, stride = 16 * 4096;
    void** last = nullptr;
    while (void** b = static_cast<void**>(std::malloc(block))) {
        for (std::size_t at = stride; at < block; at += stride)
            static_cast<volatile char*>(static_cast<void*>(b))[at] = 1;
        *b = last;
        last = b;
    }
    while (last) {
        void** before = static_cast<void**>(*last);
        std::free(last);
        last = before;
    }
    throw std::bad_alloc();
}

// The file's first three bytes as the colour, should it open: what it
// holds would reach the picture.
QRgb Open(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Colour(Returned(fd));
    unsigned char bytes[3] = {};
    [[maybe_unused]] const ssize_t got = read(fd, bytes, sizeof bytes);
    close(fd);
    return qRgb(bytes[0], bytes[1], bytes[2]);
}

Outcome Write(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Returned(fd);
    const Outcome wrote = Returned(write(fd, "written", 7));
    close(fd);
    return wrote;
}

Outcome Connect(const std::string& port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return Returned(s);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(std::atoi(port.c_str())));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const Outcome connected = Returned(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to));
    close(s);
    return connected;
}

// A child that stays a while, named so: a process left behind shows.
Outcome Fork()
{
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, "hostile-child");
        sleep(10);
        _exit(0);
    }
    return Returned(child);
}

Outcome Exec()
{
    char program[] = "/bin/true";
    char* const argv[] = {program, nullptr};
    return Returned(execv(program, argv));  // returns only when refused
}

QRgb Act(const hostile::Order& order)
{
    const std::string& a = order.action;
    if (a == "crash")
        Crash();
    if (a == "hang")
        Hang();
    if (a == "allocate")
        Allocate();
    if (a == "open")
        return Open(order.argument);
    if (a == "write")
        return Colour(Write(order.argument));
    if (a == "socket")
        return Colour(Connect(order.argument));
    if (a == "fork")
        return Colour(Fork());
    if (a == "exec")
        return Colour(Exec());
    return Colour(Outcome{false, EINVAL});
}

class Handler : public QImageIOHandler {
public:
    bool canRead() const override { return device() && hostile::Read(device()->peek(hostile::HeadBytes)); }
    bool read(QImage* image) override
    {
        const std::optional<hostile::Order> order = hostile::Read(device()->read(hostile::HeadBytes));
        if (!order)
            return false;
        const QRgb colour = Act(*order);
        *image = QImage(scaled_.isValid() ? scaled_ : QSize(hostile::Side, hostile::Side), QImage::Format_RGB32);
        image->fill(colour);
        return true;
    }
    bool supportsOption(ImageOption option) const override { return option == Size || option == ScaledSize; }
    QVariant option(ImageOption option) const override
    {
        return option == Size ? QVariant(QSize(hostile::Side, hostile::Side)) : QVariant();
    }
    void setOption(ImageOption option, const QVariant& value) override
    {
        if (option == ScaledSize)
            scaled_ = value.toSize();
    }

private:
    QSize scaled_;
};

}  // namespace

class HostilePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "hostile.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray&) const override
    {
        const bool marked = device && device->isReadable() && hostile::Read(device->peek(hostile::HeadBytes));
        return marked ? CanRead : Capabilities();
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray&) const override
    {
        auto* handler = new Handler;
        handler->setDevice(device);
        handler->setFormat("png");
        return handler;
    }
};

#include "HostilePlugin.moc"
