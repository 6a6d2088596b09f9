#pragma once
// Keeps what the configuration tells the operator (its notifier), for tests
// that check a message by its kind. Thread-safe.
//
//   testsupport::ToldOperator told;
//   TConfigOpenOptions o;
//   o.Notifier = &told;
//   ... EXPECT_EQ(told.Texts(eUserMessageKind::JobRecordsLost).size(), 1u);
#include <mutex>
#include <string>
#include <vector>

#include "API/Config_Stuff/UserNotifier.h"

namespace testsupport {

class ToldOperator : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& message) override {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(message);
    }
    // The texts of the messages of that kind, in the order told.
    std::vector<std::string> Texts(eUserMessageKind kind) const {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> texts;
        for (const TUserMessage& m : messages_)
            if (m.Kind == kind) texts.push_back(m.Text);
        return texts;
    }

private:
    mutable std::mutex lock_;
    std::vector<TUserMessage> messages_;
};

}  // namespace testsupport
