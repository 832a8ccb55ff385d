// Decodes run off the window thread: a few threads, started as work comes,
// that take tasks in order; the window waits for a task handling its events.
// Large blocks are freed off it too.
#pragma once

#include "decoder/Decode.h"
#include "toolkit/PictureFile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace toolkit::pictures {

// What a decode gives.
struct Decoded {
    Decoded() = default;
    explicit Decoded(decoder::Result r)
        : image(std::move(r.image)), natural(r.natural), error(std::move(r.error)), warning(std::move(r.warning))
    {}
    QImage image;
    QSize natural;
    QByteArray bytes;      // kept only when asked for
    std::string error;     // why there is no picture; empty when there is one
    std::string warning;   // what is wrong with a picture shown all the same
    bool asShown = false;  // the file holds the picture shown last: nothing was decoded
    Stamp stamp;
};

// A decode for the workers, run by the first to take it up: a worker, or
// whoever needs its result before a worker began it.
class DecodeTask {
public:
    explicit DecodeTask(std::function<Decoded()> work) : work_(std::move(work)) {}

    // Runs the work here unless it was begun elsewhere.
    void Run()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != Queued)
                return;
            state_ = Running;
        }
        Decoded result = work_();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            result_ = std::move(result);
            work_ = {};
            state_ = Done;
        }
        finished_.notify_all();
    }
    bool Begun()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_ != Queued;
    }
    // Whether it has ended, waiting up to `wait` for that.
    bool Ended(std::chrono::milliseconds wait = {})
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return finished_.wait_for(lock, wait, [&] { return state_ == Done; });
    }
    // Its result: run here if not begun, else waited for. Once only.
    Decoded Take()
    {
        Run();
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return state_ == Done; });
        return std::move(result_);
    }

private:
    enum State { Queued, Running, Done };
    std::mutex mutex_;
    std::condition_variable finished_;
    State state_ = Queued;
    std::function<Decoded()> work_;
    Decoded result_;
};

using Task = std::shared_ptr<DecodeTask>;

// Queues `work` for the decode threads, at the front when `first`.
Task Post(std::function<Decoded()> work, bool first = false);

// Waits for `task` while `wanted` holds, handling the window's events every
// frame or so meanwhile (all of them, or all but the user's input, which
// then waits in order), so that a slow disk never freezes the window. Work no
// thread can take is run here. False when `wanted` stopped the wait.
bool Await(DecodeTask& task, bool userInput, const std::function<bool()>& wanted = {});

// Runs `held`, and so frees what it holds, on a thread that takes only a
// core no other thread wants; here, at once, where no such thread can be had.
void FreeLater(std::function<void()> held);

// Until no task is queued or running, nor anything handed to FreeLater held.
void DrainDecodes();

}  // namespace toolkit::pictures
