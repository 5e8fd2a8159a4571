// A view without windows, for tests: popups are answered by a script and
// recorded; the event loop runs tasks posted to it on the thread that runs it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"

namespace cvi {

struct PopupRecord {
    PopupRequest::Kind kind{};
    std::string title;  // GBK
    std::string text;   // GBK
};

class HeadlessView : public View {
public:
    void Apply(Change change) override;
    PopupAnswer Popup(const PopupRequest& request) override;
    void RunLoop() override;
    void Quit() override;
    void Post(std::function<void()> task) override;

    // Answers for the next popups of that kind, in order. A confirm popup with no
    // answer left gets 0 (no); a file dialog with none left is cancelled.
    void AnswerConfirm(int answer);
    void AnswerFileSelect(int result, std::string path);

    std::vector<PopupRecord> Popups() const;
    void ClearPopups();
    std::size_t ChangeCount() const;

    // RunLoop gives up after this much real time without a task (a test that
    // forgot to quit fails instead of hanging).
    void SetIdleLimitSeconds(double seconds);

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;          // guarded by mutex_
    std::deque<int> confirmAnswers_;                   // guarded by mutex_
    std::deque<PopupAnswer> fileAnswers_;              // guarded by mutex_
    std::vector<PopupRecord> popups_;                  // guarded by mutex_
    std::size_t changes_ = 0;                          // guarded by mutex_
    bool quit_ = false;                                // guarded by mutex_
    double idleLimitSeconds_ = 20.0;                   // guarded by mutex_
};

}  // namespace cvi
