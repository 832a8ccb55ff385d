#include "bench/BenchData.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace benchdata {
namespace {

std::string Character(int n, int items, const std::string& picture)
{
    const std::string id = Number(n, 5);
    const std::string children[] = {
        "    <データ ファイル=\"" + picture + "\"/>\r\n",
        "    <データ ゲーム=\"きらめきスターライト第" + id + "作\"/>\r\n",
        "    <データ 登場年=\"" + std::to_string(1990 + n % 30) + "\"/>\r\n",
        "    <説明>\r\n明るく元気な弓道部の部長。後輩の面倒見がよく、\r\n"
        "休日は商店街の喫茶店で働いている。好物は苺大福。\r\n</説明>\r\n",
    };
    std::string out = "  <キャラクタ 名前=\"" + Name(n) + "\">\r\n";
    for (int i = 0; i < items; ++i)
        out += children[i];
    return out + "  </キャラクタ>\r\n";
}

const std::string Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<名鑑>\r\n";
const std::string Tail = "</名鑑>\r\n";

}  // namespace

std::string Number(int n, int digits)
{
    const std::string text = std::to_string(n);
    return std::string(text.size() < static_cast<std::size_t>(digits) ? digits - text.size() : 0, '0') + text;
}

std::string Name(int n) { return "星野あかり" + Number(n, 5); }

std::string DataFileOfCharacters(int count, const std::function<std::string(int)>& picture)
{
    std::string out = Head;
    for (int n = 0; n < count; ++n)
        out += Character(n, 4, picture(n));
    return out + Tail;
}

std::string DataFileOfRows(int rows, const std::function<std::string(int)>& picture)
{
    std::string out = Head;
    for (int n = 0; rows > 0; ++n, rows -= 5)
        out += Character(n, std::min(rows, 5) - 1, picture(n));
    return out + Tail;
}

std::string ChangedNearTheEnd(std::string bytes)
{
    const auto at = bytes.rfind("好物");
    if (at == std::string::npos)
        throw std::runtime_error("not a benchmark data file");
    bytes.replace(at, 6, "大好");
    return bytes;
}

int LastCharacterOfRows(int rows) { return (rows + 4) / 5 - 1; }

std::string Root()
{
    const char* root = std::getenv("VELORA_BENCH_DATA");
    if (!root || !*root)
        throw std::runtime_error("VELORA_BENCH_DATA is not set (bench/run sets it)");
    return root;
}

std::string Dir(const std::string& name) { return Root() + "/" + name; }

std::string Picture(int n) { return Root() + "/pictures/" + Number(n, 3) + ".jpg"; }

}  // namespace benchdata
