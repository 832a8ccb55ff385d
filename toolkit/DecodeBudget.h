// What decodes side by side may hold in memory: each estimated from the
// first bytes of its file, before it is decoded, and let run within the
// budget (DecodeMemoryBudget).
#pragma once

#include "decoder/Decode.h"

#include <QByteArray>
#include <QSize>

#include <condition_variable>
#include <mutex>

namespace toolkit::pictures {

// About what a decode of a file beginning with `head` holds at its height;
// the whole budget where the header does not tell.
qint64 DecodeMemory(const QByteArray& head, qint64 fileSize, QSize size, decoder::Use use);

// What the background decodes may hold at once; each waits for its share.
class MemoryBudget {
public:
    // Waits for `bytes` of the budget; what it took, to give back.
    qint64 Take(qint64 bytes);
    void Give(qint64 bytes);

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    qint64 used_ = 0;
};

// The one budget of the process.
MemoryBudget& Budget();

}  // namespace toolkit::pictures
