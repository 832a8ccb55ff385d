// make_sample: writes the sample data directory from the table below.
//
//   build/tools/make_sample sample          (from the top of the tree)
//
// Writes sample/Velora.XML (UTF-8) and sample/pictures/NN.jpg, one 300 x 300
// face per character, drawn from the look given in the table. Every name,
// title and picture here is made up for this program.
#include "tools/DataFileBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds a sample data set from one fixed table: an XML file describing the characters and a JPEG
// portrait for each. main creates the directories, writes the result of dataFile(), then has a
// Portrait paint each table row's Look on a fresh image. A row's position in Characters ties the
// two halves together, since pictureName(i) gives both the path stored in the XML and the file
// written to disk. Portrait works back to front with opaque shapes covering earlier ones, so the
// order of its steps is part of the picture. The enums choose between the paths drawn in those
// steps.
enum class Hair { Long, Bob, TwinTails, Ponytail, Short, Braids, Buns, SideTail, Wavy };
enum class Eyes { Round, Sharp, Gentle };
enum class Mouth { Smile, Open, Cat, Small };
enum class Extra { None, Ribbon, Headband, StarPin, Flower, Glasses, CatEars, Beret };
enum class Bangs { Spiky, Straight, Parted };
enum class Top { Vee, Sailor, Round };

// The table fills these fields by position, so a new field belongs at the end with a default, or
// every row has to change. Colours are 0xAARRGGBB, but QColor::fromRgb ignores the alpha byte and
// paints them opaque.
struct Look {
    QRgb hair;
    QRgb eyes;
    QRgb background;
    QRgb clothes;
    Hair style;
    Eyes eyeShape;
    Mouth mouth;
    Extra extra;
    // Colours the accessory and also the band around a tied tail. Zero, used in rows without an
    // accessory, makes tail() fall back to its own red.
    QRgb extraColour;
    // Moves the chin down and narrows the jaw, both linearly; see face().
    double chin;  // 0 round ... 1 pointed
    QRgb skin;
    Bangs bangs = Bangs::Spiky;
    Top top = Top::Vee;
};

// A table row, separate from datafile::Character, into which dataFile() converts it. The strings
// are literals, so the pointers stay valid for the whole run.
struct Character {
    const char* name;
    const char* game;
    int year;
    const char* text;  // lines separated by \n
    Look look;
};

constexpr QRgb Fair = 0xffffe8dc, Peach = 0xfffbdcc6, Warm = 0xfff3cfb0, Tan = 0xffe2b48e;

// Texts must not contain the element and attribute names of the data file
// (the reader matches rows by substring) nor & < > ".
const std::vector<Character> Characters = {
    {"雲雀野 こはる",
     "風見鶏のカンタービレ",
     1996,
     "港町の音楽学校に通う一年生。\nトランペットの音が大きすぎて、\nいつも先生に叱られている。",
     {0xffe89a4a, 0xff3a8f4a, 0xfffff1c4, 0xff2f4f8f, Hair::Short, Eyes::Round, Mouth::Open, Extra::StarPin, 0xffffd23c,
      0.2, Peach, Bangs::Spiky, Top::Sailor}},
    {"御厨 あやめ",
     "風見鶏のカンタービレ",
     1996,
     "こはるの先輩で、弦楽部の部長。\n口数は少ないが、面倒見はとてもよい。",
     {0xff3b2f5e, 0xff7d4fc2, 0xffe4dcf7, 0xff2a2a44, Hair::Long, Eyes::Sharp, Mouth::Small, Extra::Headband,
      0xffc04a8a, 0.7, Fair, Bangs::Straight, Top::Sailor}},
    {"ソフィア・ベルンシュタイン",
     "風見鶏のカンタービレ",
     1996,
     "遠い国から来た留学生のヴァイオリン弾き。\n日本の駄菓子に目がない。",
     {0xfff3d36b, 0xff3f7fd8, 0xffd9ecff, 0xff7a2f3a, Hair::Wavy, Eyes::Gentle, Mouth::Smile, Extra::Ribbon, 0xff2f6fd0,
      0.5, Fair, Bangs::Parted}},
    {"鶫原 ちとせ",
     "ルミナス・ポケットガーデン",
     2001,
     "屋上の温室を一人で守る園芸委員。\n植物に一つずつあだ名をつけている。",
     {0xff5a3a2a, 0xff5ea04a, 0xffe3f5d4, 0xff3f7a4a, Hair::Braids, Eyes::Gentle, Mouth::Smile, Extra::Glasses,
      0xff8a5a3a, 0.4, Peach, Bangs::Parted, Top::Sailor}},
    {"ルピナ",
     "ルミナス・ポケットガーデン",
     2001,
     "温室に住みついた花の妖精。\nいたずら好きで、夜になると光る。",
     {0xffff9ccf, 0xffe0508a, 0xfffff0f6, 0xff8fd36a, Hair::Buns, Eyes::Round, Mouth::Cat, Extra::Flower, 0xffffffff,
      0.1, Fair, Bangs::Spiky, Top::Round}},
    {"蓮見 りんか",
     "鈴蘭坂ティータイム",
     1999,
     "坂の上の喫茶店で働く看板娘。\n紅茶を淹れる腕前は店長より上らしい。",
     {0xff8a4a2a, 0xffb0602a, 0xfff6e3cc, 0xff6a3a2a, Hair::Ponytail, Eyes::Round, Mouth::Smile, Extra::Ribbon,
      0xffffffff, 0.45, Warm, Bangs::Parted}},
    {"千種 ゆいな",
     "鈴蘭坂ティータイム",
     1999,
     "常連客の女子高生。\n毎日同じ席でケーキを二つ頼む。\n将来の夢はパティシエ。",
     {0xff2a2a30, 0xff6a4a3a, 0xffffe0e8, 0xff3a4a8a, Hair::TwinTails, Eyes::Round, Mouth::Open, Extra::Ribbon,
      0xffe83a5a, 0.3, Peach, Bangs::Spiky, Top::Sailor}},
    {"ミルテ・ローズウッド",
     "星屑ミルクホール",
     1993,
     "宇宙港の食堂で働くウェイトレス。\n三つの星の言葉を話せる。",
     {0xff6ad0d8, 0xff2a8a9a, 0xff1f2a4a, 0xffe0e0f0, Hair::SideTail, Eyes::Sharp, Mouth::Smile, Extra::StarPin,
      0xfff0e05a, 0.6, Fair}},
    {"白妙 かのん",
     "星屑ミルクホール",
     1993,
     "食堂の奥で黙々と皿を洗う少女。\n実は船の航路を計算する天才。",
     {0xfff0f0f6, 0xffc0304a, 0xff2a2440, 0xff4a4a6a, Hair::Bob, Eyes::Gentle, Mouth::Small, Extra::None, 0, 0.5, Fair,
      Bangs::Straight, Top::Round}},
    {"瑞垣 ほたる",
     "夜光虫ランタン",
     2002,
     "夏祭りの夜だけ姿を見せる提灯屋の娘。\n笑うと辺りが少し明るくなる。",
     {0xff1f2f3f, 0xfff0c040, 0xff203a4a, 0xffd05a3a, Hair::Long, Eyes::Gentle, Mouth::Smile, Extra::Flower, 0xffffb0c8,
      0.55, Peach, Bangs::Straight}},
    {"こもれび",
     "夜光虫ランタン",
     2002,
     "森の神社に住む狐の子。\n人に化けるのが下手で、耳が隠せない。",
     {0xfff0a040, 0xffd06a1a, 0xffeaf3d9, 0xffb83a3a, Hair::Short, Eyes::Round, Mouth::Cat, Extra::CatEars, 0xfff0a040,
      0.25, Fair, Bangs::Spiky, Top::Round}},
    {"鴇田 みつば",
     "白ペンギン探偵局",
     1991,
     "自称名探偵の小学生。\n推理はいつも外れるが、失せ物探しは百発百中。",
     {0xff6a3a1a, 0xff3a6ad0, 0xffdff0ff, 0xff8a5a2a, Hair::Bob, Eyes::Round, Mouth::Open, Extra::Beret, 0xff8a5a2a,
      0.15, Peach}},
    {"アカネ・フォルテ",
     "白ペンギン探偵局",
     1991,
     "探偵局に出入りする新聞記者。\nカメラと手帳を手放したことがない。",
     {0xffc0302a, 0xff8a3a2a, 0xfff7e6d6, 0xff3a3a3a, Hair::Ponytail, Eyes::Sharp, Mouth::Smile, Extra::None, 0, 0.65,
      Warm, Bangs::Parted}},
    {"花火師 まつり",
     "ときめき花火職人",
     1988,
     "老舗の花火工房の跡取り娘。\n火薬の匂いで調合を言い当てる。",
     {0xff2a1a1a, 0xffd03a2a, 0xff2a2a4a, 0xffd05a8a, Hair::Buns, Eyes::Sharp, Mouth::Open, Extra::Headband, 0xffffffff,
      0.5, Warm}},
    {"あさがお",
     "ときめき花火職人",
     1988,
     "工房の手伝いをしている近所の子。\n早起きが得意で、毎朝一番に来る。",
     {0xff3a2a5a, 0xff5a4ac0, 0xffe8e0ff, 0xff5a6ad0, Hair::TwinTails, Eyes::Round, Mouth::Smile, Extra::Flower,
      0xff6a7aff, 0.2, Peach, Bangs::Spiky, Top::Round}},
    {"氷室 さゆき",
     "水晶迷宮のクラリネット",
     1997,
     "迷宮の奥で眠っていた氷の魔法使い。\n目覚めたばかりで、世の中の変化に驚いている。",
     {0xffa8d8f8, 0xff3a9ad8, 0xffe6f6ff, 0xff3a5a9a, Hair::Long, Eyes::Sharp, Mouth::Small, Extra::StarPin, 0xffbfeaff,
      0.75, Fair, Bangs::Parted}},
    {"リコリッタ",
     "水晶迷宮のクラリネット",
     1997,
     "主人公と旅をする盗賊の少女。\n宝石を見ると、つい手が伸びてしまう。\n根はお人よし。",
     {0xff9a2a3a, 0xffe0a03a, 0xff3a2a2a, 0xff4a3a2a, Hair::Short, Eyes::Sharp, Mouth::Cat, Extra::Headband, 0xff2a2a2a,
      0.6, Tan}},
    {"巻島 ねね",
     "からくり時計塔と七つの鍵",
     1994,
     "時計塔の管理人の孫娘。\n歯車の音を聞けば、どこが壊れたか分かる。",
     {0xffb07a3a, 0xff7a5a2a, 0xfff3e6c6, 0xff6a4a2a, Hair::Braids, Eyes::Round, Mouth::Smile, Extra::Glasses,
      0xffc09a3a, 0.3, Peach, Bangs::Spiky, Top::Sailor}},
    {"オルゴール人形のルゥ",
     "からくり時計塔と七つの鍵",
     1994,
     "時計塔の最上階で踊り続ける人形。\n七つ目の鍵の在りかを知っているという。",
     {0xfff6e0a0, 0xff9a3ac0, 0xff3a2a4a, 0xffc03a6a, Hair::Wavy, Eyes::Gentle, Mouth::Small, Extra::Ribbon, 0xffc03a6a,
      0.4, Fair, Bangs::Parted}},
    {"波多野 うらら",
     "ソーダ水の惑星",
     2000,
     "泡の海に浮かぶ島の郵便配達員。\n自転車で空を飛ぶ練習をしている。",
     {0xff4ab0e0, 0xff2ac0b0, 0xffdffaf6, 0xffffffff, Hair::SideTail, Eyes::Round, Mouth::Open, Extra::Ribbon,
      0xffff6a8a, 0.3, Peach, Bangs::Spiky, Top::Round}},
    {"シュワリ",
     "ソーダ水の惑星",
     2000,
     "瓶の中から生まれた不思議な少女。\n振ると機嫌が悪くなる。",
     {0xff7ae0c8, 0xff3a7ad8, 0xffc8f0ff, 0xff6ac0e8, Hair::Bob, Eyes::Round, Mouth::Cat, Extra::None, 0, 0.1, Fair,
      Bangs::Spiky, Top::Round}},
    {"月読 かぐら",
     "月読町ふしぎ通信",
     1995,
     "町の不思議な噂を集める新聞部員。\n夜の散歩が趣味で、よく補導されかける。",
     {0xff1a1a2a, 0xffa03a3a, 0xff2a2a3a, 0xff8a1a2a, Hair::Long, Eyes::Sharp, Mouth::Smile, Extra::Ribbon, 0xffd02a2a,
      0.7, Fair, Bangs::Straight, Top::Sailor}},
    {"ひなげし",
     "月読町ふしぎ通信",
     1995,
     "新聞部の部室に現れる座敷わらし。\nお供えのおはぎが少ないと拗ねる。",
     {0xff2a1a1a, 0xff3a2a2a, 0xfff6dada, 0xffd03a3a, Hair::Bob, Eyes::Gentle, Mouth::Small, Extra::Flower, 0xffff4a4a,
      0.2, Fair, Bangs::Straight}},
    {"Margot Lindqvist",
     "ミントブルー・レーサーズ",
     1998,
     "北の国から来たラリードライバー。\n雪道なら誰にも負けない。\n好物は甘い揚げパン。",
     {0xfff0d890, 0xff4a8ac0, 0xffd0ecf0, 0xff2a8a8a, Hair::Ponytail, Eyes::Sharp, Mouth::Smile, Extra::Headband,
      0xff2a8a8a, 0.6, Fair, Bangs::Parted}},
    {"二階堂 サキ",
     "ミントブルー・レーサーズ",
     1998,
     "整備担当の女の子。\n工具箱を枕にして昼寝をする。",
     {0xff5a2a6a, 0xffc04a8a, 0xfff0e0f8, 0xff3a6a9a, Hair::Short, Eyes::Round, Mouth::Open, Extra::None, 0, 0.35, Tan,
      Bangs::Spiky, Top::Sailor}},
    {"雪平 しらゆき",
     "雪うさぎ学園",
     1989,
     "雪国の小さな学園の生徒会長。\n寒さに強く、真冬でも薄着で平気。",
     {0xfff6f6fa, 0xff3a5ad0, 0xffdfe8f6, 0xff3a4a7a, Hair::Long, Eyes::Gentle, Mouth::Smile, Extra::Headband,
      0xff3a4a7a, 0.6, Fair, Bangs::Straight, Top::Sailor}},
    {"しろたま",
     "雪うさぎ学園",
     1989,
     "学園で飼われている雪うさぎの化身。\nにんじんより大福が好き。",
     {0xffffffff, 0xffe03a5a, 0xffffe6ee, 0xffffa0c0, Hair::TwinTails, Eyes::Round, Mouth::Cat, Extra::Ribbon,
      0xffff6a9a, 0.1, Fair, Bangs::Spiky, Top::Round}},
    {"七瀬川 ななほ",
     "プリズム・パレット戦記",
     2003,
     "七色の絵の具で戦う見習い画家。\n描いたものが本物になってしまう。",
     {0xff3a6ae0, 0xffe0603a, 0xfffff6e0, 0xffe0c03a, Hair::Wavy, Eyes::Round, Mouth::Open, Extra::Beret, 0xffd03a3a,
      0.3, Peach, Bangs::Spiky, Top::Sailor}},
    {"クロエ・ノワール",
     "プリズム・パレット戦記",
     2003,
     "色を奪う黒の団の幹部。\n本当は自分の色を探している。",
     {0xff2a2a3a, 0xff9a3ad0, 0xff3a3050, 0xff1a1a2a, Hair::SideTail, Eyes::Sharp, Mouth::Small, Extra::Ribbon,
      0xff9a3ad0, 0.8, Fair, Bangs::Straight}},
    {"灯台守の娘 ミオ",
     "灯台守のロンド",
     1986,
     "岬の灯台で父と暮らす少女。\n嵐の夜には一晩中、灯を見守る。",
     {0xff3a2a1a, 0xff2a6a8a, 0xffcfe6f0, 0xff2a4a6a, Hair::Short, Eyes::Gentle, Mouth::Smile, Extra::None, 0, 0.45,
      Warm}},
    {"ミナモ",
     "灯台守のロンド",
     1986,
     "灯台の下の入り江に住む人魚。\n歌は上手いが、音痴だと思い込んでいる。",
     {0xff3ab0a0, 0xff2a8ad0, 0xffb8e6f0, 0xff3ab0a0, Hair::Wavy, Eyes::Round, Mouth::Smile, Extra::Flower, 0xffff9ab0,
      0.35, Fair, Bangs::Parted, Top::Round}},
    {"桃園 ぽむ",
     "魔法菓子店ポムポム",
     2002,
     "魔法のお菓子屋さんの店主。\n食べると少しだけ素直になるクッキーが看板商品。",
     {0xffff8aa8, 0xffd03a6a, 0xfffff0e0, 0xffffffff, Hair::Buns, Eyes::Round, Mouth::Open, Extra::Ribbon, 0xffff4a7a,
      0.15, Peach, Bangs::Spiky, Top::Round}},
    {"ナツメグ",
     "魔法菓子店ポムポム",
     2002,
     "お店の味見係をしている猫の魔女。\n辛いものを食べると火を吹く。",
     {0xffa0603a, 0xff5ab03a, 0xfff6e8d0, 0xff6a3a2a, Hair::Bob, Eyes::Sharp, Mouth::Cat, Extra::CatEars, 0xffa0603a,
      0.4, Fair, Bangs::Straight}},
    {"紙屋 つむぎ",
     "紙ひこうき郵便局",
     1992,
     "紙ひこうきで手紙を届ける配達員。\n風を読むことにかけては町一番。",
     {0xff6a4a2a, 0xff4a7a3a, 0xffeef3e0, 0xff3a6a3a, Hair::Braids, Eyes::Round, Mouth::Smile, Extra::Beret, 0xff3a6a3a,
      0.35, Peach, Bangs::Parted}},
    {"はるかぜ しおん",
     "はるかぜ鉄道員",
     1990,
     "ローカル線の新米車掌。\n駅名を全部歌にして覚えた。",
     {0xff2a3a6a, 0xff2a5ab0, 0xffe6ecff, 0xff2a3a6a, Hair::Ponytail, Eyes::Gentle, Mouth::Open, Extra::Beret,
      0xff2a3a6a, 0.5, Warm}},
    {"葦原 ことね",
     "はるかぜ鉄道員",
     1990,
     "終点の駅で売店を営む少女。\n汽車が遅れると、お茶をおまけしてくれる。",
     {0xff7a3a2a, 0xff8a5a3a, 0xfff8ead6, 0xffd08a3a, Hair::Long, Eyes::Gentle, Mouth::Smile, Extra::Flower, 0xfff0d03a,
      0.5, Peach, Bangs::Straight, Top::Sailor}},
    {"コトネ・ラズベリィ",
     "四つ葉の騎士と風の塔",
     1987,
     "風の塔を目指す見習い騎士。\n剣より先に、お弁当箱を磨く。",
     {0xffd03a5a, 0xff3a9a5a, 0xffe8f6e8, 0xffc0c8d8, Hair::Short, Eyes::Sharp, Mouth::Open, Extra::Headband,
      0xff3a9a5a, 0.55, Fair}},
    {"エルネスタ",
     "四つ葉の騎士と風の塔",
     1987,
     "塔の番人を務めるエルフの弓使い。\n三百年生きているが、見た目は十四歳。",
     {0xffd8f08a, 0xff3ab06a, 0xffdff6e8, 0xff4a8a3a, Hair::Long, Eyes::Sharp, Mouth::Small, Extra::StarPin, 0xffffffff,
      0.8, Fair, Bangs::Parted, Top::Round}},
    {"電脳娘 ビット",
     "電脳ねこまんま",
     1985,
     "古いパソコンの中に住む女の子。\nカセットテープの音で目を覚ます。",
     {0xff3ae03a, 0xff3ae03a, 0xff1a2a1a, 0xff2a2a2a, Hair::TwinTails, Eyes::Round, Mouth::Cat, Extra::Headband,
      0xffe0e03a, 0.3, Fair}},
    {"ねこまんま",
     "電脳ねこまんま",
     1985,
     "ビットの相棒を名乗る猫耳の少女。\nいつもおなかを空かせている。",
     {0xff8a8a9a, 0xfff0c03a, 0xfffff0d0, 0xff8a8a9a, Hair::Short, Eyes::Round, Mouth::Cat, Extra::CatEars, 0xff8a8a9a,
      0.2, Peach, Bangs::Spiky, Top::Round}},
    {"珊瑚 まりん",
     "サンゴ礁ラプソディ",
     2001,
     "南の島の民宿の看板娘。\n素潜りなら三分は平気。",
     {0xff2a1a1a, 0xff8a4a2a, 0xffffe0c8, 0xffff6a5a, Hair::Wavy, Eyes::Round, Mouth::Open, Extra::Flower, 0xffff6a8a,
      0.4, Tan, Bangs::Parted}},
    {"アイラ",
     "サンゴ礁ラプソディ",
     2001,
     "島に流れ着いた記憶のない少女。\n貝殻の首飾りだけを持っていた。",
     {0xfff0e0c8, 0xff4ac0c0, 0xffd6f0f0, 0xff4ac0c0, Hair::Long, Eyes::Gentle, Mouth::Small, Extra::None, 0, 0.55,
      Warm, Bangs::Straight, Top::Round}},
    {"久遠寺 すみれ",
     "まほろば電気商会",
     1990,
     "下町の電気屋の一人娘。\nどんな機械も叩けば直ると信じている。",
     {0xff4a2a6a, 0xff7a4ad0, 0xfff0e6f8, 0xff3a3a6a, Hair::Ponytail, Eyes::Sharp, Mouth::Open, Extra::Glasses,
      0xff4a2a6a, 0.6, Peach, Bangs::Parted, Top::Sailor}},
    {"ゆめの",
     "まほろば電気商会",
     1990,
     "電気屋の店先で昼寝している謎の少女。\n夢で見たことが翌日に起こる。",
     {0xffc8b8f0, 0xffb05ad0, 0xfffaf0ff, 0xffe8d0f0, Hair::Wavy, Eyes::Gentle, Mouth::Smile, Extra::StarPin,
      0xfff0e05a, 0.3, Fair, Bangs::Parted, Top::Round}},
    {"真砂 ひより",
     "銀河鉄道キャラメル号",
     2003,
     "星をめぐる鉄道の車内販売員。\nキャラメルの味は全部で八十八種類。",
     {0xffe0703a, 0xffd0903a, 0xff2a3a5a, 0xff8a2a3a, Hair::TwinTails, Eyes::Round, Mouth::Smile, Extra::Beret,
      0xff8a2a3a, 0.3, Peach}},
};

QColor mixed(QColor a, QColor b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// Draws one face. Coordinates are those of the 300 x 300 picture.
class Portrait {
public:
    // Keeps references only, so the painter and the look have to outlive the Portrait.
    Portrait(QPainter& p, const Look& look) : p(p), look(look) {}

    // The order is what hides the joins: the torso covers the lower neck, the face covers the
    // upper neck and the middle of the back hair, the bangs fall over the forehead, and the
    // accessory sits on the finished hair.
    void draw()
    {
        background();
        backHair();
        body();
        face();
        eyes();
        mouth();
        frontHair();
        extra();
    }

private:
    QPainter& p;
    const Look& look;

    QColor hair() const { return QColor::fromRgb(look.hair); }
    // Outlines are the fill pulled 55% towards a dark plum, so they keep a tint of the shape they
    // surround instead of being plain black.
    QColor line(QColor c) const { return mixed(c, QColor(40, 20, 30), 0.55); }
    QPen outline(QColor fill, double width = 3) const
    {
        return QPen(line(fill), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }
    // Leaves its pen and brush set on the painter. Code that draws directly afterwards has to set
    // its own, which is why the methods below keep doing so.
    void shape(const QPainterPath& path, QColor fill, double width = 3)
    {
        p.setPen(outline(fill, width));
        p.setBrush(fill);
        p.drawPath(path);
    }
    // The gradient is fixed to the picture, from y 40 to 300, and not to the shape being filled.
    // Hair pieces drawn separately therefore have the same shade at the same height and blend into
    // one another.
    QLinearGradient hairFill() const
    {
        QLinearGradient g(0, 40, 0, 300);
        g.setColorAt(0, hair().lighter(112));
        g.setColorAt(1, mixed(hair(), QColor(30, 20, 40), 0.25));
        return g;
    }
    // The counterpart of shape() for hair, with the shared gradient in place of a flat fill. It
    // too leaves pen and brush set.
    void hairShape(const QPainterPath& path)
    {
        p.setPen(outline(hair()));
        p.setBrush(hairFill());
        p.drawPath(path);
    }

    void background()
    {
        const QColor bg = QColor::fromRgb(look.background);
        // The radius nearly reaches the farthest corners: from (150, 120) to (0, 300) is about
        // 234, against 230. The last sliver simply keeps the end colour.
        QRadialGradient g(150, 120, 230);
        g.setColorAt(0, bg.lighter(112));
        g.setColorAt(1, bg.darker(112));
        // This covers the whole image, which main hands over with uninitialised pixels, so it has
        // to come first and stay opaque.
        p.fillRect(0, 0, 300, 300, g);
        // soft dots make the ground less flat
        p.setPen(Qt::NoPen);
        // The dots are fainter on a dark ground, where white stands out more.
        QColor dot = bg.lightness() > 128 ? QColor(255, 255, 255, 110) : QColor(255, 255, 255, 40);
        p.setBrush(dot);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x)
                p.drawEllipse(QPointF(x * 48 + (y % 2) * 24 + 6, y * 48 + 10), 5, 5);
    }

    // Draws the hair that lies behind the head and shoulders, together with tails and buns, so
    // that the body and the face painted later hide their inner parts.
    void backHair()
    {
        QPainterPath path;
        // Each case runs from the left temple down and round to the right temple, leaving the top
        // open for closeSubpath and the scalp ellipse. Long shapes go on to y 304 so that their
        // bottom outline falls outside the 300-pixel picture.
        switch (look.style) {
        case Hair::Wavy:
            path.moveTo(62, 110);
            path.cubicTo(30, 170, 62, 200, 40, 240);
            path.cubicTo(24, 270, 52, 286, 36, 304);
            path.lineTo(264, 304);
            path.cubicTo(248, 286, 276, 270, 260, 240);
            path.cubicTo(238, 200, 270, 170, 238, 110);
            break;
        case Hair::Long:
            path.moveTo(62, 110);
            path.cubicTo(40, 190, 30, 260, 34, 304);
            path.lineTo(266, 304);
            path.cubicTo(270, 260, 260, 190, 238, 110);
            break;
        // Braids share the short outline of the bob; the plaits themselves come from body(), as
        // they hang in front of the clothes.
        case Hair::Bob:
        case Hair::Braids:
            path.moveTo(60, 120);
            path.cubicTo(44, 180, 48, 232, 70, 252);
            path.cubicTo(100, 262, 200, 262, 230, 252);
            path.cubicTo(252, 232, 256, 180, 240, 120);
            break;
        // Short hair and the tied styles end at the nape. A new Hair value without a case of its
        // own would also get this outline.
        default:
            path.moveTo(64, 120);
            path.cubicTo(56, 160, 60, 196, 74, 214);
            path.lineTo(226, 214);
            path.cubicTo(240, 196, 244, 160, 236, 120);
            break;
        }
        path.closeSubpath();
        // The scalp spans x 58 to 242, wider than the face at roughly 76 to 224, so a rim of hair
        // shows on both sides of it.
        path.addEllipse(QPointF(150, 122), 92, 88);
        hairShape(path.simplified());

        // Offsets are multiplied by side to mirror them about the centre line x = 150: the ties
        // are at x 64 and 236, the tips at x 28 and 272.
        if (look.style == Hair::TwinTails)
            for (int side : {-1, 1})
                tail(150 + side * 86, 96, 150 + side * 122, 290, side);
        if (look.style == Hair::Ponytail)
            tail(210, 70, 262, 282, 1);
        if (look.style == Hair::SideTail)
            tail(232, 96, 270, 270, 1);
        // The buns are centred at x 80 and 220, partly over the scalp, and are separate shapes so
        // that each gets its full outline.
        if (look.style == Hair::Buns)
            for (int side : {-1, 1}) {
                QPainterPath bun;
                bun.addEllipse(QPointF(150 + side * 70, 52), 30, 28);
                hairShape(bun);
            }
    }

    // Draws one tail from its tie near (x0, y0) to its tip at (x1, y1). side is 1 for a tail that
    // swings right and -1 for one that swings left; it flips the horizontal offsets only.
    void tail(double x0, double y0, double x1, double y1, int side)
    {
        QPainterPath t;
        t.moveTo(x0 - 16 * side, y0);
        // The outer edge runs down to the tip and the next curve returns along the inner edge,
        // ending 30 below the start. Closing the path draws that 30-pixel root, which the band
        // partly covers.
        t.cubicTo(x0 + 50 * side, y0 - 10, x1 + 30 * side, y1 - 120, x1, y1);
        t.cubicTo(x1 - 24 * side, y1 - 100, x0 + 10 * side, y0 + 60, x0 - 16 * side, y0 + 30);
        t.closeSubpath();
        hairShape(t);
        // a band where the tail is tied
        p.setPen(outline(QColor::fromRgb(look.extraColour ? look.extraColour : 0xffe04a6a)));
        // Zero stands for no colour given, so a ponytail in a row without an accessory still gets
        // a visible band. Opaque black would be 0xff000000 and is not mistaken for it.
        p.setBrush(QColor::fromRgb(look.extraColour ? look.extraColour : 0xffe04a6a));
        p.drawEllipse(QPointF(x0 + 4 * side, y0 + 14), 9, 9);
    }

    // Works from the neck outwards: neck, torso, collar, then braids, each overlapping the one
    // before.
    void body()
    {
        const QColor skin = QColor::fromRgb(look.skin);
        QPainterPath neck;
        // The neck is longer than what shows: it starts above the chin and ends at y 270, below
        // the torso's top edge at 254, so no gap opens at either end.
        neck.addRect(QRectF(132, 210, 36, 60));
        // Slightly darker than the face, so that the chin stands out against it.
        shape(neck, skin.darker(106));
        const QColor cloth = QColor::fromRgb(look.clothes);
        QPainterPath torso;
        // The torso starts and ends at y 304, which puts its bottom outline outside the picture.
        torso.moveTo(40, 304);
        torso.cubicTo(46, 270, 80, 258, 120, 254);
        torso.lineTo(180, 254);
        torso.cubicTo(220, 258, 254, 270, 260, 304);
        torso.closeSubpath();
        shape(torso, cloth);
        // The collar has to contrast with the cloth. White clothes have lightness 255 and get a
        // blue collar; 0xff2f4f8f has lightness 95 and gets a white one.
        const QColor collar = cloth.lightness() > 200 ? QColor(60, 80, 150) : QColor(250, 250, 250);
        QPainterPath c;
        switch (look.top) {
        // Six points make a V-shaped band: the outer edge dips to y 292, the inner one to y 274.
        case Top::Vee:
            c.moveTo(116, 254);
            c.lineTo(150, 292);
            c.lineTo(184, 254);
            c.lineTo(170, 254);
            c.lineTo(150, 274);
            c.lineTo(130, 254);
            c.closeSubpath();
            shape(c, collar, 2);
            break;
        case Top::Sailor:
            // The two flaps are mirror images that share the edge at x = 150.
            for (int side : {-1, 1}) {
                QPainterPath flap;
                flap.moveTo(150 + side * 30, 252);
                flap.lineTo(150 + side * 96, 264);
                flap.lineTo(150 + side * 84, 300);
                flap.lineTo(150, 300);
                flap.closeSubpath();
                shape(flap, collar, 2);
                // The stripe contrasts with the collar in turn: near white on the blue collar, the
                // colour of the clothes on the white one.
                p.setPen(QPen(cloth.lightness() > 200 ? QColor(250, 250, 250) : cloth, 3));
                p.drawLine(QPointF(150 + side * 80, 268), QPointF(150 + side * 70, 296));
            }
            // Drawn after both flaps, so the bow covers the seam where they meet.
            bow(QPointF(150, 286), QColor(220, 50, 70));
            break;
        case Top::Round:
            // The path is left open on purpose. Filling closes it with a straight edge, but the
            // pen follows only the curve, so no line crosses the top of the neckline.
            c.moveTo(122, 256);
            c.quadTo(150, 286, 178, 256);
            p.setPen(outline(cloth, 3));
            p.setBrush(cloth.lighter(115));
            p.drawPath(c);
            bow(QPointF(150, 276), collar);
            break;
        }
        // The braids come after the clothes and so lie in front of them, centred at x 70 and 230
        // at the top.
        if (look.style == Hair::Braids)
            for (int side : {-1, 1})
                braid(150 + side * 80, side);
    }

    // Two triangles meet with their points at k, reaching 22 to each side and 12 up and down. The
    // knot is drawn last to cover the meeting point.
    void bow(QPointF k, QColor c)
    {
        for (int side : {-1, 1}) {
            QPainterPath loop;
            loop.moveTo(k);
            loop.lineTo(k + QPointF(side * 22, -12));
            loop.lineTo(k + QPointF(side * 22, 12));
            loop.closeSubpath();
            shape(loop, c, 2);
        }
        QPainterPath knot;
        knot.addEllipse(k, 6, 6);
        shape(knot, c.darker(115), 2);
    }

    // Stacks four ellipses from the top down, so each overlaps the lower end of the one before, as
    // plaited strands do. x is the centre of the first, and side sends the rest outwards.
    void braid(double x, int side)
    {
        for (int i = 0; i < 4; ++i) {
            QPainterPath seg;
            // Centres are 22 apart and ellipses 28 high, which leaves an overlap of 6. For i = 3
            // the segment lies 9 further out, at y 280, with a half-width of 12 instead of 15.
            seg.addEllipse(QPointF(x + side * i * 3, 214 + i * 22), 15 - i, 14);
            hairShape(seg);
        }
        p.setPen(outline(QColor(230, 70, 90)));
        p.setBrush(QColor(230, 70, 90));
        // The tie follows the outward drift of the segments and covers the end of the last one.
        p.drawEllipse(QPointF(x + side * 11, 296), 7, 5);
    }

    // Only the lower half of the outline depends on the look. Temples and forehead are the same
    // for each face, so the hair shapes can use fixed coordinates.
    void face()
    {
        const QColor skin = QColor::fromRgb(look.skin);
        // A pointed chin is both lower and narrower. At chin 0 the values are 226 and 40, at 1
        // they are 240 and 22, and at 0.5 they are 233 and 31.
        const double chinY = 226 + 14 * look.chin;
        const double jaw = 40 - 18 * look.chin;
        QPainterPath f;
        f.moveTo(76, 120);
        f.cubicTo(74, 170, 84, 196, 150 - jaw, chinY - 14);
        // The chin curve joins the two jaw points, and its control point lies 18 below them. A
        // quadratic curve goes half way to its control point, so the chin itself ends 9 below the
        // jaw points, at chinY - 5.
        f.quadTo(150, chinY + 4, 150 + jaw, chinY - 14);
        f.cubicTo(216, 196, 226, 170, 224, 120);
        // Closes the outline over the forehead, peaking at y 75, where the front hair will cover
        // it.
        f.cubicTo(220, 60, 80, 60, 76, 120);
        shape(f, skin);
        // blush
        p.setPen(Qt::NoPen);
        for (int side : {-1, 1}) {
            QRadialGradient g(150 + side * 50, 196, 20);
            g.setColorAt(0, QColor(255, 110, 130, 120));
            // The outer stop is the same pink with alpha 0, so the blush fades into the skin
            // instead of ending in another colour.
            g.setColorAt(1, QColor(255, 110, 130, 0));
            p.setBrush(g);
            p.drawEllipse(QPointF(150 + side * 50, 196), 22, 13);
        }
        // nose
        p.setPen(QPen(skin.darker(140), 2.5, Qt::SolidLine, Qt::RoundCap));
        // A short slanted stroke, slightly off the centre line, is enough to suggest a nose.
        p.drawLine(QPointF(151, 190), QPointF(148, 194));
    }

    // Draws each eye in layers: white, iris and pupil clipped to the white, then lashes and brow
    // on top. Multiplying an offset by side makes a positive one point to the outer corner, so one
    // set of numbers serves both eyes.
    void eyes()
    {
        const QColor iris = QColor::fromRgb(look.eyes);
        // Mostly near-black, with some of the hair colour left in. Even white hair gives a clearly
        // visible grey: 255 - 225 * 0.7 is about 98 for red.
        const QColor lash = mixed(hair(), QColor(30, 20, 30), 0.7);
        for (int side : {-1, 1}) {
            // The eyes are centred at x 110 and 190.
            const double cx = 150 + side * 40;
            const double cy = 165;
            // Lowers the control points of the upper lid, which flattens its arch; the corners
            // stay where they are.
            const double lid = look.eyeShape == Eyes::Gentle ? 10 : 0;  // a lower upper lid
            // Raises the outer corner from y 157 to 150 and bends the lid and the brow to match.
            const double tilt = look.eyeShape == Eyes::Sharp ? 7 : 0;   // outer corner up
            QPainterPath eye;
            eye.moveTo(cx - side * 22, cy + 2);
            // The upper lid. The lash below repeats these control points so that it follows the
            // edge of the white; a change here needs the same change there.
            eye.cubicTo(cx - side * 20, cy - 26 + lid, cx + side * 20, cy - 30 + lid - tilt, cx + side * 24,
                        cy - 8 - tilt);
            eye.cubicTo(cx + side * 24, cy + 18, cx + side * 10, cy + 26, cx, cy + 26);
            eye.cubicTo(cx - side * 12, cy + 26, cx - side * 22, cy + 18, cx - side * 22, cy + 2);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(eye);

            // Save and restore confine the clip to the iris, the pupil and the highlights. If the
            // clip stayed on, the lashes and the brow, which reach beyond the white, would be cut
            // off.
            p.save();
            p.setClipPath(eye);
            // Dark at the top and light at the bottom, as if the lid threw a shadow on the iris.
            QLinearGradient g(cx, cy - 24, cx, cy + 26);
            g.setColorAt(0, iris.darker(220));
            g.setColorAt(0.55, iris);
            g.setColorAt(1, iris.lighter(150));
            p.setPen(QPen(iris.darker(250), 2));
            p.setBrush(g);
            // The iris is 48 high, from y 143 to 191, and can reach past the lids. The clip trims
            // it so that the lids seem to cover it.
            p.drawEllipse(QPointF(cx + side * 2, cy + 2), 17, 24);
            p.setPen(Qt::NoPen);
            p.setBrush(iris.darker(300));
            p.drawEllipse(QPointF(cx + side * 2, cy + 2), 8, 12);
            p.setBrush(Qt::white);
            // The highlights are the one part not multiplied by side: the large one lies to the
            // upper left in both eyes, so the light seems to come from a single direction.
            p.drawEllipse(QPointF(cx - 6, cy - 6), 6.5, 8);
            p.drawEllipse(QPointF(cx + 8, cy + 14), 3, 3);
            p.restore();

            // upper lash, thick, with a flick at the outer corner
            QPainterPath top;
            top.moveTo(cx - side * 24, cy + 4);
            top.cubicTo(cx - side * 20, cy - 26 + lid, cx + side * 20, cy - 30 + lid - tilt, cx + side * 26,
                        cy - 8 - tilt);
            // The flick: out to a point beyond the corner, back to just below it, then along the
            // lower edge of the lash to the inner corner. The thickness comes from the gap between
            // the two curves.
            top.lineTo(cx + side * 31, cy - 14 - tilt);
            top.lineTo(cx + side * 25, cy - 2 - tilt);
            top.cubicTo(cx + side * 16, cy - 22 + lid - tilt, cx - side * 16, cy - 18 + lid, cx - side * 24, cy + 4);
            p.setPen(QPen(lash, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(lash);
            p.drawPath(top);
            // lower lash, a short thin stroke
            p.setPen(QPen(lash, 2, Qt::SolidLine, Qt::RoundCap));
            // Without this the open strokes of the lower lash and the brow would be filled with
            // the lash colour still set from above.
            p.setBrush(Qt::NoBrush);
            QPainterPath low;
            low.moveTo(cx - side * 8, cy + 27);
            low.quadTo(cx + side * 6, cy + 28, cx + side * 16, cy + 21);
            p.drawPath(low);
            // eyebrow
            p.setPen(QPen(lash, 3, Qt::SolidLine, Qt::RoundCap));
            QPainterPath brow;
            // For sharp eyes the inner end drops from y 125 to 132 and the outer end rises from
            // 123 to 116, which gives a stern look.
            brow.moveTo(cx - side * 16, cy - 40 + tilt);
            brow.quadTo(cx + side * 2, cy - 48, cx + side * 20, cy - 42 - tilt);
            p.drawPath(brow);
        }
    }

    // Builds one path according to the look and strokes it at the end. The painter still has the
    // settings from eyes(), so the pen is set first and each case chooses its own brush.
    void mouth()
    {
        const QColor ink(150, 50, 60);
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath m;
        switch (look.mouth) {
        case Mouth::Smile:
            p.setBrush(Qt::NoBrush);
            m.moveTo(138, 210);
            m.quadTo(150, 220, 162, 210);
            break;
        case Mouth::Open:
            // The only mouth with a fill; its last curve returns to the starting point, so the
            // outline is complete without closeSubpath.
            p.setBrush(QColor(220, 80, 90));
            m.moveTo(136, 207);
            m.quadTo(150, 212, 164, 207);
            m.quadTo(160, 228, 150, 228);
            m.quadTo(140, 228, 136, 207);
            break;
        case Mouth::Cat:
            p.setBrush(Qt::NoBrush);
            // Two small arcs meet at (150, 209), just under the nose, like a cat's lip.
            m.moveTo(136, 208);
            m.quadTo(143, 216, 150, 209);
            m.quadTo(157, 216, 164, 208);
            break;
        case Mouth::Small:
            p.setBrush(Qt::NoBrush);
            m.moveTo(144, 212);
            m.quadTo(150, 216, 156, 212);
            break;
        }
        p.drawPath(m);
    }

    // Draws the hair that lies over the face: bangs, cheek locks and shine. It has to follow
    // eyes(), as the bangs may cross the brows.
    void frontHair()
    {
        // bangs: the lower edge is drawn as a line, the top hides in the hair
        QPainterPath edge;
        // Each style of edge runs from here, the right temple, to (64, 150) at the left temple.
        // The filled area built below relies on both end points.
        edge.moveTo(236, 150);
        switch (look.bangs) {
        case Bangs::Spiky: {
            // The x positions of the six strand tips from right to left; depth holds the y each
            // tip reaches down to.
            const double tips[] = {226, 196, 168, 140, 110, 80};
            const double depth[] = {146, 132, 128, 134, 128, 150};
            double x = 236;
            for (int i = 0; i < 6; ++i) {
                // One curve goes down to the tip and the next goes back up to the root of the
                // following strand. For i = 0 the tip is at (222, 146) and the root at (212, 98).
                edge.quadTo(x - 6, 110, tips[i] - 4, depth[i]);
                // The last strand has no neighbour, so it ends at the left temple, (64, 150),
                // instead of going back up.
                const double root = i < 5 ? tips[i + 1] + 16 : 64;
                edge.quadTo(tips[i] - 8, 100, root, i < 5 ? 98 : 150);
                x = root;
            }
            break;
        }
        case Bangs::Straight:
            edge.quadTo(230, 128, 214, 124);
            // Runs for x = 214, 183, 152 and 121 and stops at 90. Each step draws a nearly level
            // cut 27 wide and a short rise of 6, which leaves small notches in the fringe.
            for (double x = 214; x > 90; x -= 31) {
                edge.lineTo(x - 27, 126);
                edge.lineTo(x - 31, 120);
            }
            edge.lineTo(86, 124);
            edge.quadTo(70, 128, 64, 150);
            break;
        case Bangs::Parted:
            // Sweeps from the right temple up to the parting at (166, 80); the next curve falls
            // from there across the forehead to the left.
            edge.cubicTo(230, 110, 196, 86, 166, 80);
            edge.cubicTo(150, 110, 120, 120, 102, 144);
            edge.quadTo(100, 120, 90, 112);
            edge.quadTo(78, 128, 64, 150);
            break;
        }
        QPainterPath b;
        b.moveTo(64, 150);
        // The dome of the head runs from left to right and ends exactly where edge begins, so
        // connecting the two adds no visible line.
        b.cubicTo(50, 40, 250, 40, 236, 150);
        b.connectPath(edge);
        b.closeSubpath();
        // Filled without a pen first, and only the lower edge is stroked afterwards. The other way
        // round, the fill would cover half of the line's width.
        p.setPen(Qt::NoPen);
        p.setBrush(hairFill());
        p.drawPath(b);
        p.setPen(outline(hair()));
        p.setBrush(Qt::NoBrush);
        p.drawPath(edge);
        // side locks along the cheeks
        for (int side : {-1, 1}) {
            QPainterPath s;
            // The locks begin under the bangs at y 110 and taper to a point at y 246, x 80 and
            // 220. They narrow the visible face and fall in front of the neck and shoulders.
            s.moveTo(150 + side * 84, 110);
            s.cubicTo(150 + side * 92, 170, 150 + side * 86, 210, 150 + side * 70, 246);
            s.cubicTo(150 + side * 76, 200, 150 + side * 72, 160, 150 + side * 62, 126);
            s.closeSubpath();
            hairShape(s);
        }
        // a shine across the top
        p.setPen(QPen(QColor(255, 255, 255, 120), 6, Qt::SolidLine, Qt::RoundCap));
        // hairShape left the hair gradient as the brush, which would fill the area under this open
        // curve.
        p.setBrush(Qt::NoBrush);
        QPainterPath shine;
        shine.moveTo(96, 70);
        shine.quadTo(150, 48, 204, 70);
        p.drawPath(shine);
    }

    // Painted last, so an accessory covers hair and shine alike. The positions are fixed and fit
    // the scalp and face outlines, which hardly differ between looks.
    void extra()
    {
        const QColor c = QColor::fromRgb(look.extraColour);
        switch (look.extra) {
        case Extra::None:
            break;
        case Extra::Ribbon: {
            // The ribbon sits to the right of the centre line. Both loops start and end at this
            // point, and the knot drawn after them hides where they meet.
            const QPointF k(206, 56);
            for (int side : {-1, 1}) {
                QPainterPath loop;
                loop.moveTo(k);
                loop.cubicTo(k + QPointF(side * 20, -34), k + QPointF(side * 46, -10), k + QPointF(side * 34, 12));
                loop.closeSubpath();
                shape(loop, c);
            }
            QPainterPath knot;
            knot.addEllipse(k, 9, 9);
            shape(knot, c.darker(115));
            break;
        }
        case Extra::Headband: {
            QPainterPath band;
            band.moveTo(62, 112);
            band.cubicTo(70, 30, 230, 30, 238, 112);
            // The same curve is stroked twice: 16 wide in the outline colour, then 11 wide in the
            // band's own colour, which leaves a rim of 2.5 on each side.
            p.setPen(QPen(line(c), 16, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawPath(band);
            p.setPen(QPen(c, 11, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(band);
            break;
        }
        case Extra::StarPin:
            star(QPointF(88, 96), 16, c);
            break;
        case Extra::Flower:
            for (int i = 0; i < 5; ++i) {
                QPainterPath petal;
                const QPointF o(84, 92);
                QTransform t;
                // The later call acts on the points first: a petal is turned about its base at the
                // origin and then moved to the flower's centre. Five steps of 72 degrees complete
                // the circle.
                t.translate(o.x(), o.y());
                t.rotate(i * 72);
                petal.addEllipse(QPointF(0, -12), 9, 12);
                shape(t.map(petal), c, 2);
            }
            {
                // The yellow centre comes after the petals to cover the point where their bases
                // overlap.
                QPainterPath heart;
                heart.addEllipse(QPointF(84, 92), 7, 7);
                shape(heart, QColor(250, 210, 60), 2);
            }
            break;
        case Extra::Glasses:
            p.setPen(QPen(line(c), 4));
            // A thin white tint makes the lenses look like glass and leaves the eyes visible
            // behind them.
            p.setBrush(QColor(255, 255, 255, 40));
            for (int side : {-1, 1})
                p.drawRoundedRect(QRectF(150 + side * 40 - 29, 142, 58, 50), 14, 14);
            // The lenses span x 81 to 139 and 161 to 219, so the bridge joins their inner edges
            // exactly.
            p.drawLine(QPointF(139, 160), QPointF(161, 160));
            break;
        case Extra::CatEars:
            for (int side : {-1, 1}) {
                QPainterPath ear;
                // The base of each ear lies over the hair and slopes outwards from y 58 to 84,
                // following the round of the head.
                ear.moveTo(150 + side * 40, 58);
                ear.lineTo(150 + side * 80, 6);
                ear.lineTo(150 + side * 92, 84);
                ear.closeSubpath();
                shape(ear, c);
                QPainterPath inner;
                // The pink inner ear is a smaller triangle within the first, filled without an
                // outline.
                inner.moveTo(150 + side * 54, 58);
                inner.lineTo(150 + side * 78, 26);
                inner.lineTo(150 + side * 84, 72);
                inner.closeSubpath();
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(255, 170, 190));
                p.drawPath(inner);
            }
            break;
        case Extra::Beret: {
            QPainterPath beret;
            // The beret is centred a little left of the middle so that it seems to sit at a slant.
            beret.addEllipse(QPointF(140, 50), 88, 30);
            shape(beret, c);
            QPainterPath stalk;
            stalk.addEllipse(QPointF(140, 18), 6, 6);
            shape(stalk, c.darker(120));
            break;
        }
        }
    }

    // Draws a five-pointed star whose outer points lie at distance r from the centre; StarPin uses
    // it with r = 16.
    void star(QPointF centre, double r, QColor c)
    {
        QPainterPath s;
        for (int i = 0; i < 10; ++i) {
            // Ten corners at steps of 36 degrees. The start at -90 degrees puts the first point at
            // the top, because y grows downwards.
            const double a = -M_PI / 2 + i * M_PI / 5;
            // Even corners are the points, odd ones the notches between them: with r = 16 the
            // notches lie 7.2 from the centre.
            const double rr = i % 2 ? r * 0.45 : r;
            const QPointF pt = centre + QPointF(rr * std::cos(a), rr * std::sin(a));
            // The first corner has to be a move; a line would start from the path's default
            // position at (0, 0).
            i ? s.lineTo(pt) : s.moveTo(pt);
        }
        s.closeSubpath();
        shape(s, c, 2);
    }
};

// Turns a zero-based row into a one-based name: 0 gives pictures/01.jpg and 9 gives
// pictures/10.jpg. Two digits is a minimum width, so row 99 would give pictures/100.jpg. The path
// is relative to the output directory.
QString pictureName(size_t i)
{
    return QString("pictures/%1.jpg").arg(i + 1, 2, 10, QChar('0'));
}

// Converts the table rows to datafile::Character in table order and returns the finished file as
// bytes. No file is touched here; main writes the result.
QByteArray dataFile()
{
    std::vector<datafile::Character> characters;
    for (size_t i = 0; i < Characters.size(); ++i) {
        const Character& c = Characters[i];
        // The arguments go by position: name, picture, game, year, description. All but the first
        // and last are read as views, so swapping two of them would still compile if the types
        // allow it.
        characters.push_back(
            datafile::Standard(c.name, pictureName(i).toStdString(), c.game, std::to_string(c.year), c.text));
    }
    // Fields not named here keep their defaults, so elements stay indented. Descriptions go on
    // lines of their own, which suits texts that contain line breaks themselves.
    const std::string x = datafile::File(characters, {.lineEnd = datafile::LineEnd::Lf, .descriptionOnLines = true});
    return QByteArray(x.data(), static_cast<qsizetype>(x.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    // The core application is enough, as painting on a QImage without text needs no window system.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample OUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the output directory as well as pictures below it, and succeeds if both already
    // exist. The pictures are saved later without creating directories, so this has to come first.
    if (!out.mkpath("pictures")) {
        std::fprintf(stderr, "make_sample: cannot create %s/pictures\n", argv[1]);
        return 1;
    }
    QFile xml(out.filePath("Velora.XML"));
    // The conditions run in order and stop at the first failure, so nothing is written to a file
    // that did not open. Flushing brings out errors that buffering would hide. Opening without the
    // Text flag keeps the LF line ends as they are.
    if (!xml.open(QIODevice::WriteOnly) || xml.write(dataFile()) < 0 || !xml.flush()) {
        std::fprintf(stderr, "make_sample: cannot write %s\n", qPrintable(xml.fileName()));
        return 1;
    }
    for (size_t i = 0; i < Characters.size(); ++i) {
        // A new image for each character, without an alpha channel, which JPEG could not store
        // anyway. Its pixels are uninitialised until Portrait paints the background.
        QImage image(300, 300, QImage::Format_RGB32);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The temporary Portrait lives until the end of this statement, so its references to the
        // painter and the table row remain valid throughout.
        Portrait(p, Characters[i].look).draw();
        // Painting has to be finished before the image is saved below.
        p.end();
        // The same index and function as in dataFile(), so the file lands where the XML says it
        // is.
        const QString file = out.filePath(pictureName(i));
        // 88 is the JPEG quality on a scale of 0 to 100. A failure ends the run at once; the XML
        // and the pictures saved so far stay on disk.
        if (!image.save(file, "JPEG", 88)) {
            std::fprintf(stderr, "make_sample: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
