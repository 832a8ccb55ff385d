// What the program makes of a decoder that lies (fake_decoder.cpp, started in
// place of velora-decoder): every lie gives the empty picture and one line on
// stderr, never a crash, and no read outside the pixels' mapping (a mapping
// shorter than the pixels claimed faults where it ends, and AddressSanitizer
// watches the rest).
#include "tests/hostile/Lies.h"
#include "tests/toolkit/PictureFixtures.h"
#include "toolkit/Pictures.h"

#include <QTest>

using fixtures::Scratch;
using lies::Lie;

class TestLyingDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("VELORA_DECODER", FAKE_DECODER); }

    void lie_data()
    {
        QTest::addColumn<Lie>("lie");
        QTest::addColumn<QString>("why");  // "": the honest pixels shown
        const QString fewer = "the decoder's reply holds fewer pixels than it claims";
        QTest::newRow("honest") << Lie::Honest << "";
        QTest::newRow("a mapping shorter than the pixels") << Lie::ShortMapping << fewer;
        QTest::newRow("a mapping not sealed") << Lie::Unsealed << fewer;
        QTest::newRow("a mapping still writable") << Lie::WritableMapping << fewer;
        QTest::newRow("wider than asked for")
            << Lie::WiderThanAsked << "the decoder's reply is not of the size asked for";
        QTest::newRow("a colour table") << Lie::ColourTable << "the decoder's reply has a format it may not carry";
        QTest::newRow("not a reply") << Lie::NotAReply << "the decoder's reply is not one";
        QTest::newRow("half a reply") << Lie::ShortMessage << "the decoder's reply is not one";
        QTest::newRow("no reply, the decoder gone") << Lie::NoReply << "the decoder ended (status 0)";
    }
    void lie()
    {
        QFETCH(Lie, lie);
        QFETCH(QString, why);
        Scratch scratch;
        scratch.Write("face.png", lies::File(lie));
        const QSize size(20, 10);
        for (const QSize asked : {size, QSize()}) {  // a thumbnail, and the natural size
            const fixtures::StderrLines lines;
            const toolkit::Picture picture = toolkit::LoadPicture("face.png", asked);
            if (why.isEmpty()) {
                QCOMPARE(lines.Lines(), QStringList());
                QCOMPARE(picture.Pixels().size(), asked.isValid() ? asked : QSize(16, 16));
                QCOMPARE(picture.toImage().pixel(3, 3), lies::HonestColour);
                continue;
            }
            QVERIFY(picture.isNull());
            const QString told = "velora: cannot show picture \"face.png\": " + why;
            if (asked.isValid() || lie != Lie::WiderThanAsked)
                QCOMPARE(lines.Lines(), QStringList{told});
            else  // at the natural size, wider than the picture
                QCOMPARE(lines.Lines(), QStringList{"velora: cannot show picture \"face.png\": the decoder's reply is "
                                                    "larger than the picture"});
        }
    }
};

QTEST_MAIN(TestLyingDecoder)
#include "test_lying_decoder.moc"
