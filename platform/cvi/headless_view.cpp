/*
 * A windowless View for tests. Apply only counts changes. Popup records every request and answers
 * confirms and file dialogs from scripted queues. RunLoop runs posted tasks on the calling thread
 * until Quit or the idle limit. One mutex guards all of this state, and RunLoop releases it while
 * a task runs, so the task may itself call Post, Quit, Popup or the scripting methods.
 */
#include "headless_view.h"

#include <chrono>
#include <utility>

namespace cvi {

void HeadlessView::Apply(Change /*change*/) {
    std::lock_guard lock(mutex_);
    ++changes_;
}

PopupAnswer HeadlessView::Popup(const PopupRequest& request) {
    std::lock_guard lock(mutex_);
    // The request is recorded before any answer is looked up, so popups left unanswered still show
    // in Popups().
    popups_.push_back({request.kind, request.title, request.text});
    PopupAnswer answer;
    switch (request.kind) {
        case PopupRequest::Kind::Message: break;
        case PopupRequest::Kind::Confirm:
            if (!confirmAnswers_.empty()) {
                answer.result = confirmAnswers_.front();
                confirmAnswers_.pop_front();
            }
            break;
        case PopupRequest::Kind::FileSelect:
            if (!fileAnswers_.empty()) {
                answer = std::move(fileAnswers_.front());
                fileAnswers_.pop_front();
            }
            break;
    }
    return answer;
}

void HeadlessView::RunLoop() {
    std::unique_lock lock(mutex_);
    // Reset on entry, so a Quit made before this call does not end this loop.
    quit_ = false;
    for (;;) {
        // Read on every pass, so a SetIdleLimitSeconds made by a task takes effect at the next
        // wait.
        const auto limit = std::chrono::duration<double>(idleLimitSeconds_);
        // With a predicate, wait_for returns false only when the limit ran out with no task and no
        // quit; the loop then just returns.
        if (!wake_.wait_for(lock, limit, [this] { return quit_ || !tasks_.empty(); })) return;
        // Quit is checked before the queue, so tasks still queued at Quit are left unrun.
        if (quit_) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked while the task runs, because the task may lock mutex_ through Post, Quit or
        // Popup.
        lock.unlock();
        task();
        lock.lock();
    }
}

void HeadlessView::Quit() {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
}

void HeadlessView::Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

void HeadlessView::AnswerConfirm(int answer) {
    std::lock_guard lock(mutex_);
    confirmAnswers_.push_back(answer);
}

void HeadlessView::AnswerFileSelect(int result, std::string path) {
    std::lock_guard lock(mutex_);
    fileAnswers_.push_back({result, std::move(path)});
}

std::vector<PopupRecord> HeadlessView::Popups() const {
    std::lock_guard lock(mutex_);
    return popups_;
}

void HeadlessView::ClearPopups() {
    std::lock_guard lock(mutex_);
    popups_.clear();
}

std::size_t HeadlessView::ChangeCount() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void HeadlessView::SetIdleLimitSeconds(double seconds) {
    std::lock_guard lock(mutex_);
    idleLimitSeconds_ = seconds;
}

}  // namespace cvi
