// Only a regular file of bounded size is read as the data file: anything that could block
// or never end is refused at once with the file-open message, and a huge file by its size.
#include "ReaderFixture.h"
#include "reader/XmlDocument.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace readertest {
namespace {

using namespace MVXMLParser;

struct SpecialCase {
    const char* id;
    std::function<void(const std::string& path)> make;  // puts something at path
    const char* reason;
};

void PrintTo(const SpecialCase& c, std::ostream* os)
{
    *os << c.id;
}

void Fifo(const std::string& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

void Socket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    close(fd);  // the socket file stays
}

std::function<void(const std::string&)> LinkTo(std::string target)
{
    return [target](const std::string& path) { std::filesystem::create_symlink(target, path); };
}

const std::vector<SpecialCase> Specials = {
    // Nobody writes to it: a plain open would wait for a writer forever.
    {"FifoWithoutWriter", Fifo, "not a regular file but a FIFO"},
    {"LinkToAFifo",
     [](const std::string& path) {
         Fifo(path + ".fifo");
         std::filesystem::create_symlink(path + ".fifo", path);
     },
     "not a regular file but a FIFO"},
    // Endless: read whole, it would fill the memory.
    {"LinkToDevZero", LinkTo("/dev/zero"), "not a regular file but a character device"},
    {"LinkToDevNull", LinkTo("/dev/null"), "not a regular file but a character device"},
    {"Socket", Socket, "not a regular file but a socket"},
    {"Directory", [](const std::string& path) { std::filesystem::create_directory(path); }, "Is a directory"},
    {"DanglingLink", LinkTo("/nonexistent/Velora.XML"), "No such file or directory"},
    // Regular by its status, of size 0: the kernel's files are no data file.
    {"LinkToAKernelFile", LinkTo("/proc/self/status"), "a file of the kernel's, not a data file"},
};

class SpecialFileTest : public ReaderTest, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialFileTest, RefusedAtOnce)
{
    const std::string path = dir.Path("Velora.XML");
    GetParam().make(path);
    ExpectRefused(path, {GetParam().reason});
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialFileTest, ::testing::ValuesIn(Specials),
                         [](const auto& info) { return std::string(info.param.id); });

// A FIFO that someone does write a good data file into is still no regular file.
TEST_F(ReaderTest, FifoWithAWriterIsRefusedToo)
{
    const std::string path = dir.Path("Velora.XML");
    Fifo(path);
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);  // holds the FIFO open for writing
    ASSERT_GE(writer, 0);
    const std::string file = "<名鑑><キャラクタ 名前=\"A\"/></名鑑>";
    ASSERT_EQ(write(writer, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ExpectRefused(path, {"not a regular file but a FIFO"});
    close(writer);
}

// As root, /proc/kmsg is a regular file of size 0 whose read waits for the next kernel
// message, and takes the pending ones from a log daemon that reads this file. Refused
// before a byte is read.
TEST_F(ReaderTest, KernelLogIsRefusedUnread)
{
    const int probe = open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (probe < 0)
        GTEST_SKIP() << "/proc/kmsg cannot be opened here: " << std::strerror(errno);
    close(probe);
    const std::string path = dir.Path("Velora.XML");
    LinkTo("/proc/kmsg")(path);
    ExpectRefused(path, {"a file of the kernel's, not a data file"});
    EXPECT_EQ(ReadsAgain, 0);
}

// Sparse files: the size costs no disk and, refused, no reading.
std::string Sparse(const TempDir& dir, std::uintmax_t size, std::string_view head = "")
{
    const std::string path = dir.Write("Velora.XML", head);
    std::filesystem::resize_file(path, size);
    return path;
}

struct SizeCase {
    const char* id;
    std::uintmax_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.id;
}

class TooLargeTest : public ReaderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TooLargeTest, RefusedByItsSize)
{
    const std::string path = Sparse(dir, GetParam().size, "<名鑑/>");
    ExpectRefused(path, {"the file has " + std::to_string(GetParam().size) + " bytes, more than the " +
                         std::to_string(Xml::MaxFileBytes) + " a data file may have"});
}

INSTANTIATE_TEST_SUITE_P(Cases, TooLargeTest,
                         ::testing::Values(SizeCase{"OneByteOverTheLimit", Xml::MaxFileBytes + 1},
                                           SizeCase{"EightGigabytes", std::uintmax_t{8} << 30}),
                         [](const auto& info) { return std::string(info.param.id); });

// Room for the largest table the reader can accept, and far more.
TEST(FileLimit, IsFarAboveAnyCatalogue)
{
    EXPECT_EQ(Xml::MaxFileBytes, std::size_t{256} << 20);
    EXPECT_GE(Xml::MaxFileBytes, static_cast<std::size_t>(MaxRows) * 8192);
}

// A file of exactly the limit is read; here it then fails as XML: its root element is cut
// short by zeros (after the root, libxml2 would take a zero byte for the end of the file).
TEST_F(ReaderTest, FileOfExactlyTheLimitIsRead)
{
    const std::string path = Sparse(dir, Xml::MaxFileBytes, "<名鑑>");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTagList(path));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Contains(err, "more than the")) << err;
    EXPECT_TRUE(Contains(err, ": line 1, column ")) << err;
    EXPECT_EQ(Messages.size(), 1u);
}

// A refused file leaves the walk as it was.
TEST_F(ReaderTest, RefusedSpecialFileLeavesTheWalkState)
{
    ASSERT_TRUE(Load("<名鑑><キャラクタ 名前=\"A\"><データ ファイル=\"a\"/></キャラクタ></名鑑>"));
    ASSERT_EQ(GetAttributeValue("キャラクタ", "名前"), "A");
    const std::string path = dir.Path("fifo.XML");
    Fifo(path);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadTagList(path));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastTag, 1);
    EXPECT_EQ(TagCursor, 1);
    EXPECT_EQ(CurrentLevel, 1);
    EXPECT_FALSE(AtEnd);
    EXPECT_EQ(GetAttributeValue("データ", "ファイル"), "a");
}

}  // namespace
}  // namespace readertest
