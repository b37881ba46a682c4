#include "app/qt_queues.h"

#include <QCoreApplication>
#include <QThreadPool>

void QtQueues::submitBackground(Work work)
{
    QThreadPool::globalInstance()->start(std::move(work));
}

void QtQueues::submitMain(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}
