/*
 * Checks that QtQueues runs background work on another thread and brings main-queue work back in
 * order through the main thread's event loop. Both tests lean on the application object made by
 * the included environment, and main work runs when the test lets events be processed.
 */
#include "app/qt_queues.h"
#include "qt_environment.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

TEST(QtQueues, RunsBackgroundWorkOffTheMainThreadAndReturnsInOrderOnIt)
{
    QtQueues queues;
    QThread* const mainThread = QThread::currentThread();
    std::atomic<bool> ranOffMain = false;
    std::vector<int> returned;
    std::vector<bool> returnedOnMain;

    queues.submitBackground([&] {
        ranOffMain = QThread::currentThread() != mainThread;
        for (int i = 1; i <= 3; ++i) {
            queues.submitMain([&, i] {
                returned.push_back(i);
                returnedOnMain.push_back(QThread::currentThread() == mainThread);
            });
        }
    });

    // The wait has to keep processing events, because the three returns are delivered by this
    // thread's event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.size() == 3; }, 5000));
    EXPECT_TRUE(ranOffMain);
    EXPECT_EQ(returned, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(returnedOnMain, (std::vector<bool>{true, true, true}));
}

TEST(QtQueues, MainWorkWaitsForTheNextTurnOfTheEventLoop)
{
    QtQueues queues;
    bool ran = false;
    queues.submitMain([&] { ran = true; });
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}
