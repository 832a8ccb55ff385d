// Running out of memory while a file is read or parsed gives the file-open message and
// leaves the walk as it was, never an abort: each allocation of a load fails in turn.
#include "ReaderFixture.h"

#include <cstdlib>
#include <new>
#include <tuple>

namespace {

// While armed, the allocation that counts FailIn down to zero throws; once.
long FailIn = -1;
bool Failed = false;

void* Allocate(std::size_t size, std::size_t alignment = 0)
{
    if (FailIn >= 0 && FailIn-- == 0) {
        Failed = true;
        throw std::bad_alloc();
    }
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t))
        p = std::malloc(size ? size : 1);
    else if (posix_memalign(&p, alignment, size ? size : 1) != 0)
        p = nullptr;
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* AllocateOrNull(std::size_t size, std::size_t alignment = 0) noexcept
{
    try {
        return Allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// Every form, so that no allocation bypasses the count and every block is freed as it was
// allocated (a sanitizer's own operator delete must not see a block from malloc).
void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace readertest {
namespace {

using namespace MVXMLParser;

struct SweepCase {
    const char* id;
    std::string file;
    bool wellFormed;
    bool cached;  // the same bytes loaded just before: the table is copied, not parsed
};

void PrintTo(const SweepCase& c, std::ostream* os)
{
    *os << c.id;
}

const std::string Catalogue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<名鑑>\r\n"
    "<キャラクタ 名前=\"春野さくら\">\r\n<データ ファイル=\"a.bmp\"/>\r\n<データ ゲーム=\"G &amp; H\"/>\r\n"
    "<説明>\r\n一行目\r\n二行目\r\n</説明>\r\n</キャラクタ>\r\n"
    "<キャラクタ 名前=\"雪村あおい\"><データ ファイル=\"b.bmp\"/></キャラクタ>\r\n</名鑑>\r\n";

// Warnings are recorded while it is parsed; namespaces, an entity and CDATA are written out.
const std::string Unusual =
    "<!DOCTYPE 名鑑 [<!ENTITY e \"E\">]>\r\n<名鑑 xmlns=\"relative\">\r\n"
    "<キャラクタ 名前=\"&e;\" xmlns:x=\"also-relative\" x:y=\"1\"><説明><![CDATA[<b>]]>&e;</説明></キャラクタ>\r\n"
    "<!-- 注 -->テキスト</名鑑>\r\n";

const std::vector<SweepCase> Sweeps = {
    {"Parsed", Catalogue, true, false},
    {"Cached", Catalogue, true, true},
    {"ParsedWithWarnings", Unusual, true, false},
    {"Malformed", Catalogue.substr(0, Catalogue.size() - 10), false, false},
};

class AllocationFailureTest : public ReaderTest, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(AllocationFailureTest, EachAllocationOfALoadFailingInTurn)
{
    const SweepCase& c = GetParam();
    const std::string path = dir.Write("Velora.XML", c.file);
    const std::string other = dir.Write("other.XML", "<名鑑><キャラクタ 名前=\"X\"/></名鑑>");
    testing::internal::CaptureStderr();
    const bool loads = LoadTagList(path);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(loads, c.wellFormed);
    const std::vector<Row> rows = loads ? LoadedRows() : std::vector<Row>();

    for (long k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        ASSERT_LT(k, 100000) << "the load never ends";
        ASSERT_TRUE(LoadTagList(c.cached ? path : other));
        GetAttributeValue("キャラクタ", "名前");
        const auto before = std::tuple(LoadedRows(), LastTag, TagCursor, CurrentLevel, AtEnd);
        Messages.clear();
        testing::internal::CaptureStderr();

        Failed = false;
        FailIn = k;
        const bool loaded = LoadTagList(path);
        FailIn = -1;

        const std::string err = testing::internal::GetCapturedStderr();
        if (!Failed) {  // past the last allocation of the load
            EXPECT_EQ(loaded, c.wellFormed);
            if (loaded) {
                EXPECT_EQ(LoadedRows(), rows);
            }
            EXPECT_GT(k, 5);
            break;
        }
        if (loaded) {  // a lost warning's text does not fail a load
            EXPECT_TRUE(c.wellFormed);
            EXPECT_EQ(LoadedRows(), rows);
            EXPECT_TRUE(Messages.empty());
            continue;
        }
        ASSERT_EQ(Messages.size(), 1u) << err;
        EXPECT_EQ(Messages[0].text, FileOpenMessage(path));
        if (c.wellFormed) {
            EXPECT_TRUE(Contains(err, "out of memory")) << err;
        }
        EXPECT_EQ(std::tuple(LoadedRows(), LastTag, TagCursor, CurrentLevel, AtEnd), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocationFailureTest, ::testing::ValuesIn(Sweeps),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace readertest
