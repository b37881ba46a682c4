#pragma once

#include "platform/queues.h"

// The install flow's queues on Qt: background work on a thread of Qt's global pool, main-queue
// work as a queued call into the application's event loop, run in submission order.
class QtQueues final : public Platform::Queues
{
public:
    void submitBackground(Work work) override;
    void submitMain(Work work) override;
};
