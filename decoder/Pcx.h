// PCX (PC Paintbrush, the pictures of DOS and early Windows paint programs),
// read here: Qt has no reader for it. 1-bit, 16-colour (4 planes of 1 bit or
// 1 of 4), 256-colour and 24-bit files, RLE as every writer made them.
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace decoder {

// Whether `bytes` begin with a PCX header this reader decodes.
bool IsPcx(const QByteArray& bytes);

// The size its header gives; invalid when it is no PCX.
QSize PcxSize(const QByteArray& bytes);

// The pixels of the PCX `bytes`, holding at most `limitBytes`; empty, with the
// reason in `result`, when there are none. Rows a file cut short lacks are
// black, with a warning.
QImage ReadPcx(const QByteArray& bytes, qint64 limitBytes, Result& result);

}  // namespace decoder
