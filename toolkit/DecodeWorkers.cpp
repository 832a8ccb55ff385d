#include "toolkit/DecodeWorkers.h"

#include "toolkit/Pictures.h"
#include "toolkit/Services.h"

#include <QCoreApplication>

#include <system_error>

#include <algorithm>
#include <deque>
#include <iostream>
#include <sched.h>
#include <thread>

namespace toolkit::pictures {

namespace {

// What a set of workers does.
enum class Work {
    Decodes,
    // Freeing large blocks, on cores no other thread wants (SCHED_IDLE): a
    // thread woken for the window never waits behind them. Where no thread
    // can be had, nothing is said: they are freed where they are let go.
    Frees,
};

// Threads started as work comes, up to `most`. Where no thread can be had (a
// process or address-space limit), the work waits in the queue for whoever
// needs its result, and is run there.
class Workers {
public:
    Workers(int most, Work work) : most_(most), work_(work) {}

    // Queues `run`, at the front when `first`.
    void Post(std::function<void()> run, bool first)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (first)
                queue_.push_front(std::move(run));
            else
                queue_.push_back(std::move(run));
            if (qsizetype(queue_.size()) > waiting_ && threads_ < most_)
                StartThread();
        }
        wake_.notify_one();
    }
    // Whether some thread runs the queue.
    bool Running()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_ > 0;
    }
    // Until the queue is empty and no work runs, helping with what is queued.
    void Drain()
    {
        for (;;) {
            std::function<void()> run;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (queue_.empty()) {
                    settled_.wait(lock, [&] { return busy_ == 0 || !queue_.empty(); });
                    if (queue_.empty())
                        return;
                }
                run = std::move(queue_.front());
                queue_.pop_front();
            }
            run();
        }
    }

private:
    // With the lock held.
    void StartThread()
    {
        try {
            if (DecodeThreadStartHook && !DecodeThreadStartHook())
                throw std::system_error(EAGAIN, std::generic_category());
            std::thread([this] { Serve(); }).detach();
            ++threads_;
            ++waiting_;
        } catch (const std::system_error& failure) {
            if (!told_ && work_ == Work::Decodes)
                std::cerr << "velora: cannot start a thread to decode pictures (" << failure.code().message()
                          << "): " << (threads_ > 0 ? "decoding on the threads there are" : "decoding one at a time")
                          << '\n';
            told_ = true;
        }
    }
    void Serve()
    {
        if (work_ == Work::Frees) {
            const sched_param none{};
            sched_setscheduler(0, SCHED_IDLE, &none);  // this thread alone; where refused, as it is
        }
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            std::function<void()> run = std::move(queue_.front());
            queue_.pop_front();
            --waiting_;
            ++busy_;
            lock.unlock();
            run();
            run = {};  // what it holds goes before the next waits
            lock.lock();
            --busy_;
            ++waiting_;
            settled_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, settled_;
    std::deque<std::function<void()>> queue_;
    const int most_;
    const Work work_;
    int threads_ = 0, waiting_ = 0, busy_ = 0;
    bool told_ = false;
};

int Cores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(1, CPU_COUNT(&cores)) : 1;
}

// Never deleted, nor the next: their threads wait on them to the process's end.
// One decode for each core this process may use (a process confined to two
// cores decodes two at a time).
Workers& DecodeWorkers()
{
    static Workers* workers = [] {
        qAddPostRoutine(&ForgetDecodedPictures);  // no decode outlives the application
        return new Workers(Cores(), Work::Decodes);
    }();
    return *workers;
}

// Unmapping a large block takes a millisecond or two. On a decode thread it
// held up the next choice's file check, which the window waits for, on a
// machine of two cores.
Workers& FreeWorkers()
{
    static Workers* workers = new Workers(1, Work::Frees);
    return *workers;
}

}  // namespace

Task Post(std::function<Decoded()> work, bool first)
{
    auto task = std::make_shared<DecodeTask>(std::move(work));
    DecodeWorkers().Post([task] { task->Run(); }, first);
    return task;
}

bool Await(DecodeTask& task, bool userInput, const std::function<bool()>& wanted)
{
    if (!DecodeWorkers().Running())
        task.Run();
    while (!task.Ended(std::chrono::milliseconds(12))) {
        if (userInput)
            DoEvents();
        else
            DoEventsExceptInput();
        if (wanted && !wanted())
            return false;
    }
    return true;
}

void FreeLater(std::function<void()> held)
{
    Workers& freer = FreeWorkers();
    freer.Post(std::move(held), false);
    if (!freer.Running())
        freer.Drain();  // no thread to free it on: freed here, now
}

void DrainDecodes()
{
    DecodeWorkers().Drain();
    FreeWorkers().Drain();
}

}  // namespace toolkit::pictures
