// Application messages posted from worker threads reach the receiver on the
// screen thread, in order; a receiver that is gone gets nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <thread>
#include <vector>

#include "GUI_2/Platform/Messages.h"

namespace {
class Receiver : public QObject {
public:
    std::vector<std::pair<int, intptr_t>> got;
    bool event(QEvent* e) override {
        const int offset = AppMessageOffset(e);
        if (offset < 0) return QObject::event(e);
        got.push_back({offset, static_cast<TAppMessage*>(e)->WParam()});
        return true;
    }
};
}  // namespace

TEST(AppMessages, PostedFromAnotherThreadArriveInOrderOnTheScreenThread) {
    Receiver r;
    TMessageTarget target;
    target.Attach(&r);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(target.Post(i % 2 ? WM_MAINFORM_STATUS : WM_MAINFORM_MAPUPDATE, i));
    });
    worker.join();
    EXPECT_TRUE(r.got.empty()) << "nothing runs before the screen thread's loop";
    QCoreApplication::sendPostedEvents(&r);
    ASSERT_EQ(r.got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r.got[i].first, i % 2 ? WM_MAINFORM_STATUS : WM_MAINFORM_MAPUPDATE);
        EXPECT_EQ(r.got[i].second, i);
    }
    EXPECT_EQ(AppMessageType(WM_MAINFORM_INIT), QEvent::Type(QEvent::User + 0x6C));
}

TEST(AppMessages, AReceiverThatIsGoneGetsNothing) {
    TMessageTarget target;
    {
        Receiver r;
        target.Attach(&r);
    }
    EXPECT_FALSE(target.Post(WM_MAINFORM_STATUS));
    auto* r = new Receiver;
    target.Attach(r);
    target.Detach();
    EXPECT_FALSE(target.Post(WM_MAINFORM_STATUS));
    delete r;
    QCoreApplication::sendPostedEvents();
}
