// What a decode is reckoned to hold before it runs, from its file's first bytes:
// a reckoning too low lets decodes side by side outgrow memory, one too high
// makes them run one after another.
#include "toolkit/DecodeBudget.h"

#include "tests/toolkit/PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using decoder::Use;
using toolkit::DecodeMemoryBudget;
using toolkit::pictures::DecodeMemory;

constexpr qint64 MB = 1'000'000;

QByteArray Jpeg(QSize size, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(fixtures::Photo(size.width(), size.height()));
    return buffer.data();
}

// A picture written by one of Debian's encoders (`tool`, then `options` with
// IN and OUT in them); empty when the tool is missing.
QByteArray Encoded(const QString& tool, QStringList options, const char* suffix, QSize size)
{
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return {};
    QTemporaryDir dir;
    const QString in = dir.filePath("in.png"), out = dir.filePath(QString("out.") + suffix);
    fixtures::Photo(size.width(), size.height()).save(in);
    options.replaceInStrings("IN", in);
    options.replaceInStrings("OUT", out);
    QProcess::execute(tool, options);
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DecodeBudget, JpegDecodedSmallIsReckonedAtItsScaledSize)
{
    const QByteArray photo = Jpeg({4000, 3000}, false);
    const qint64 thumbnail = DecodeMemory(photo, 0, {160, 120}, Use::Thumbnail);
    EXPECT_LE(thumbnail, 2 * MB) << "a 1/8 decode reckoned as far larger than it is";
    EXPECT_GE(thumbnail, 4 * 500 * 375);  // the 1/8 decode itself
    // Its bytes count where the program keeps them.
    EXPECT_EQ(DecodeMemory(photo, 5 * MB, {160, 120}, Use::Thumbnail), thumbnail + 5 * MB);
    EXPECT_GE(DecodeMemory(photo, 0, {}, Use::Natural), 4 * 12 * MB);
}

TEST(DecodeBudget, ProgressiveJpegCountsItsCoefficients)
{
    // Every coefficient of a 4:2:0 picture: 1.5 samples a pixel, 2 bytes each.
    EXPECT_GE(DecodeMemory(Jpeg({4000, 3000}, true), 0, {160, 120}, Use::Thumbnail), 36 * MB);
}

TEST(DecodeBudget, PhoneFormatsByTheSizeTheirHeadersDeclare)
{
    struct Case {
        QString tool;
        QStringList options;
        const char* suffix;
        qint64 atLeastPerPixel;
    };
    for (const Case& c : {Case{"avifenc", {"-s", "10", "IN", "OUT"}, "avif", 15},
                          Case{"cjxl", {"IN", "OUT"}, "jxl", 11}, Case{"heif-enc", {"IN", "-o", "OUT"}, "heic", 8}}) {
        const QByteArray file = Encoded(c.tool, c.options, c.suffix, {400, 300});
        if (file.isEmpty()) {
            ADD_FAILURE() << c.tool.toStdString() << " is missing: scripts/install-deps installs it";
            continue;
        }
        const qint64 reckoned = DecodeMemory(file, 0, {160, 120}, Use::Thumbnail);
        EXPECT_GE(reckoned, c.atLeastPerPixel * 400 * 300) << c.suffix;
        EXPECT_LT(reckoned, DecodeMemoryBudget) << c.suffix << " runs alone as if its size were unknown";
    }
}

TEST(DecodeBudget, WhatTheHeaderDoesNotTellRunsAlone)
{
    EXPECT_EQ(DecodeMemory("not a picture at all", 0, {160, 120}, Use::Thumbnail), DecodeMemoryBudget);
}

}  // namespace
