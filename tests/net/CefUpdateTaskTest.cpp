// The engine task that carries one bound call: it marks itself run, then calls once.
#include <gtest/gtest.h>

#include <boost/function.hpp>

#include "net/CefUpdateTask.h"

using Vorlyn::CefUpdateTask;

namespace {

TEST(CefUpdateTask, MarksItselfRunThenCallsItsFunctionOncePerRun) {
    int calls = 0;
    bool ranBeforeCall = false;
    CefRefPtr<CefUpdateTask> task;
    task = new CefUpdateTask([&] {
        ranBeforeCall = task->ran();
        ++calls;
    });
    EXPECT_FALSE(task->ran());
    task->Execute();
    EXPECT_TRUE(ranBeforeCall);
    EXPECT_EQ(calls, 1);
    task = nullptr;
}

TEST(CefUpdateTask, AnEmptyFunctionThrowsAfterTheTaskIsMarkedRun) {
    CefRefPtr<CefUpdateTask> task = new CefUpdateTask(boost::function<void()>());
    EXPECT_THROW(task->Execute(), boost::bad_function_call);
    EXPECT_TRUE(task->ran());
}

}  // namespace
