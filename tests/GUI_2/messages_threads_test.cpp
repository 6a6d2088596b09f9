// Application messages posted from worker threads reach the receiver on the
// screen thread, in order; a receiver that is gone gets nothing. The workers
// never call Qt (the thread checker would see Qt's unchecked lists).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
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

// The screen thread's loop: the wake, then the posted events.
void RunScreenLoop() {
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}
}  // namespace

TEST(AppMessages, PostedFromOtherThreadsArriveInOrderOnTheScreenThread) {
    Receiver r;
    TMessageTarget target;
    target.Attach(&r);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(target.Post(i % 2 ? WM_MAINFORM_STATUS : WM_MAINFORM_MAPUPDATE, i));
    });
    worker.join();
    QCoreApplication::sendPostedEvents(&r);
    EXPECT_TRUE(r.got.empty()) << "nothing arrives before the screen thread's loop has run";
    RunScreenLoop();
    ASSERT_EQ(r.got.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(r.got[i].first, i % 2 ? WM_MAINFORM_STATUS : WM_MAINFORM_MAPUPDATE);
        EXPECT_EQ(r.got[i].second, i);
    }
    EXPECT_EQ(AppMessageType(WM_MAINFORM_INIT), QEvent::Type(QEvent::User + 0x6C));

    // Two posters while the screen thread keeps running its loop: every
    // message arrives, each poster's in its own order.
    r.got.clear();
    std::atomic<int> done{0};
    auto poster = [&](int base) {
        for (int i = 0; i < 500; ++i) target.Post(WM_MAINFORM_STATUS, base + i);
        ++done;
    };
    std::thread a(poster, 0), b(poster, 1000);
    while (done < 2) RunScreenLoop();
    a.join();
    b.join();
    RunScreenLoop();
    ASSERT_EQ(r.got.size(), 1000u);
    int lastA = -1, lastB = 999;
    for (const auto& [offset, w] : r.got) {
        int& last = w < 1000 ? lastA : lastB;
        EXPECT_EQ(w, last + 1);
        last = static_cast<int>(w);
    }
}

TEST(AppMessages, AReceiverThatIsGoneGetsNothing) {
    TMessageTarget target;
    {
        Receiver r;
        target.Attach(&r);
        EXPECT_TRUE(target.Post(WM_MAINFORM_STATUS)) << "queued, then the receiver goes";
    }
    EXPECT_FALSE(target.Post(WM_MAINFORM_STATUS));
    RunScreenLoop();  // the queued message finds nobody

    auto* r = new Receiver;
    target.Attach(r);
    target.Post(WM_MAINFORM_STATUS, 1);
    target.Detach();
    EXPECT_FALSE(target.Post(WM_MAINFORM_STATUS));
    RunScreenLoop();
    EXPECT_TRUE(r->got.empty()) << "a detached receiver gets nothing, not even what was queued";
    target.Attach(r);
    target.Post(WM_MAINFORM_STATUS, 2);
    RunScreenLoop();
    ASSERT_EQ(r->got.size(), 1u);
    EXPECT_EQ(r->got[0].second, 2);
    delete r;
}
