#include "engine/closing.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> closing{false};
std::recursive_mutex listenersLock;
std::vector<TCloseListener*> listeners;

}  // namespace

TCloseListener::TCloseListener(std::function<void()> onClose) : OnClose(std::move(onClose)) {
    std::lock_guard guard(listenersLock);
    listeners.push_back(this);
}

TCloseListener::~TCloseListener() {
    std::lock_guard guard(listenersLock);
    listeners.erase(std::remove(listeners.begin(), listeners.end(), this), listeners.end());
}

void AnnounceProgramClose() {
    closing = true;
    std::lock_guard guard(listenersLock);
    // Innermost first: an outer wait's end must not come before the inner
    // wait it is stacked under has let go. A callback may end other waits.
    std::vector<TCloseListener*> heard;
    for (;;) {
        auto next = std::find_if(listeners.rbegin(), listeners.rend(), [&](TCloseListener* l) {
            return std::find(heard.begin(), heard.end(), l) == heard.end();
        });
        if (next == listeners.rend())
            break;
        TCloseListener* listener = *next;
        heard.push_back(listener);
        if (listener->OnClose)
            listener->OnClose();
    }
}

bool ProgramClosing() {
    return closing;
}

void ResetProgramClose() {
    closing = false;
}
