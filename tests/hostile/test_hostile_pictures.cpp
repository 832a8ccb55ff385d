// Pictures made to hurt, named by a data file and taken through the whole
// program: the profile (drawn in its frame), the thumbnail browser and the
// enlarged picture window. None may crash the program or make it ask for
// memory without bound, neither in use nor as address space: a reservation
// that the machine cannot back ends the program.
#include "program/Form1.h"
#include "program/Form2.h"
#include "program/Form3.h"
#include "program/VELORA1.h"
#include "tests/support/TestSupport.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Pictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <sys/stat.h>

#include <fstream>
#include <string>

using testsupport::Session;

namespace {

std::string BigEndian(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string LittleEndian(uint32_t v, int bytes)
{
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += char(v >> (8 * k));
    return out;
}

std::string Png1x1()
{
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// An ICNS file whose table of contents gives its one entry, a PNG, a length of 4 GB;
// the reader asks for that much memory before it reads the entry.
std::string IcnsClaimingFourGigabytes()
{
    const std::string png = Png1x1();
    const std::string body =
        "TOC " + BigEndian(16) + "icp4" + BigEndian(0xffffffffu) + "skip" + BigEndian(uint32_t(8 + png.size())) + png;
    return "icns" + BigEndian(uint32_t(8 + body.size())) + body;
}

// A GIF whose screen is 65,535 pixels square, holding one pixel.
std::string GifClaimingHugeScreen()
{
    std::string gif = "GIF89a" + LittleEndian(65535, 2) + LittleEndian(65535, 2) + "\x80" + std::string(2, '\0');
    gif += std::string("\0\0\0\xff\xff\xff", 6);
    gif += std::string("\x2c\0\0\0\0\x01\0\x01\0\0", 10);
    gif += std::string("\x02\x02\x44\x01\0;", 6);
    return gif;
}

// An uncompressed TIFF of 30,000 x 30,000 grey pixels holding one strip of four bytes.
std::string TiffClaimingHugeSize()
{
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const Entry entries[] = {{256, 4, 30000}, {257, 4, 30000}, {258, 3, 8},     {259, 3, 1}, {262, 3, 1},
                             {273, 4, 0},     {277, 3, 1},     {278, 4, 30000}, {279, 4, 4}};
    const uint32_t count = std::size(entries);
    const uint32_t pixels = 8 + 2 + count * 12 + 4;
    std::string tiff = "II*" + std::string(1, '\0') + LittleEndian(8, 4) + LittleEndian(count, 2);
    for (const Entry& e : entries)
        tiff += LittleEndian(e.tag, 2) + LittleEndian(e.type, 2) + LittleEndian(1, 4) +
                LittleEndian(e.tag == 273 ? pixels : e.value, 4);
    return tiff + LittleEndian(0, 4) + "grey";
}

std::string JpegClaimingHugeSize()
{
    return fixtures::JpegClaiming(65500, 65500).toStdString();
}

enum class Kind {
    File,       // the bytes below
    Directory,  // a directory where the picture should be
    Pipe,       // a pipe that nothing writes to
    Oversized,  // a picture followed by a hole past the file size limit
};

struct Case {
    const char* id;
    Kind kind;
    std::string (*bytes)();
    bool blank;  // no picture can come of it
};

const Case Cases[] = {
    {"ICNS whose table claims a 4 GB entry", Kind::File, &IcnsClaimingFourGigabytes, true},
    {"GIF claiming a 65,535-pixel square screen", Kind::File, &GifClaimingHugeScreen, true},
    {"TIFF claiming 30,000 x 30,000 pixels", Kind::File, &TiffClaimingHugeSize, true},
    {"JPEG claiming 65,500 x 65,500 pixels", Kind::File, &JpegClaimingHugeSize, true},
    {"a directory where the picture should be", Kind::Directory, nullptr, true},
    {"a pipe that nothing writes to", Kind::Pipe, nullptr, true},
    {"a file past the size limit", Kind::Oversized, &Png1x1, true},
};

long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

}  // namespace

class TestHostilePictures : public QObject {
    Q_OBJECT

private slots:
    void picture_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(Cases)); ++i)
            QTest::newRow(Cases[i].id) << i;
    }

    void picture()
    {
        QFETCH(int, index);
        const Case& c = Cases[index];
        Session session;
        switch (c.kind) {
        case Kind::File:
            session.Write("face.png", c.bytes());
            break;
        case Kind::Directory:
            QVERIFY(QDir(QString::fromStdString(session.Dir())).mkdir("face.png"));
            break;
        case Kind::Pipe:
            QCOMPARE(mkfifo("face.png", 0600), 0);
            break;
        case Kind::Oversized:
            session.Write("face.png", c.bytes());
            QVERIFY(QFile::resize("face.png", toolkit::MaxPictureFileBytes + 1));
            break;
        }
        session.Write(VELORA1::DataFile, testsupport::DataFile({{"A", "face.png", "g", "1999", "d"}}));

        const long addressSpace = StatusKilobytes("VmPeak:");
        const long resident = testsupport::PeakResidentKilobytes();
        VELORA1::LoadCatalogue();
        VELORA1::SelectedName = "A";
        VELORA1::ShowCharacter();
        Form1->Show();
        Form1->grab();  // the profile draws the picture into its frame
        QVERIFY(!c.blank || Form1->Image1.GetPicture().isNull());
        QCOMPARE(Form1->Label2.Caption(), std::string("g"));

        Form2Window& browser = Form2.Get();
        browser.Show();
        QVERIFY(!c.blank || browser.Image1(0).GetPicture().isNull());
        browser.grab();
        Form3Window& enlarged = Form3.Get();
        enlarged.Show();
        enlarged.grab();
        QVERIFY(!session.endStatus && session.messages.empty());

        const long reserved = (StatusKilobytes("VmPeak:") - addressSpace) / 1024;
        const long used = (testsupport::PeakResidentKilobytes() - resident) / 1024;
        qInfo("%s: address space +%ld MB, resident +%ld MB", c.id, reserved, used);
        QVERIFY2(reserved < 1024, "asked for a gigabyte or more of address space");
#if !defined(__SANITIZE_ADDRESS__)
        QVERIFY2(used < 200, "memory beyond the bound");
#endif
    }
};

QTEST_MAIN(TestHostilePictures)
#include "test_hostile_pictures.moc"
