#pragma once

#include <deque>
#include <functional>
#include <memory>

namespace Platform {

// Where work runs: a background queue (user-initiated priority) and the main queue, which runs
// work later on the main thread in submission order. Both submissions return at once and may be
// made from any thread: background work hands its result back through submitMain.
class Queues
{
public:
    using Work = std::function<void()>;

    virtual ~Queues() = default;
    virtual void submitBackground(Work work) = 0;
    virtual void submitMain(Work work) = 0;
};

// Queues that run nothing by themselves: the caller drains them step by step. For tests and for
// programs without an event loop.
class ManualQueues final : public Queues
{
public:
    void submitBackground(Work work) override { m_background.push_back(std::move(work)); }
    void submitMain(Work work) override { m_main.push_back(std::move(work)); }

    // Runs the work queued so far (and anything it queues on the same queue); returns how many ran.
    int drainBackground() { return drain(m_background); }
    int drainMain() { return drain(m_main); }

    bool idle() const { return m_background.empty() && m_main.empty(); }

private:
    static int drain(std::deque<Work>& queue)
    {
        int ran = 0;
        while (!queue.empty()) {
            Work work = std::move(queue.front());
            queue.pop_front();
            work();
            ++ran;
        }
        return ran;
    }

    std::deque<Work> m_background;
    std::deque<Work> m_main;
};

} // namespace Platform
