/*
 * Keeps the installed main-window link in an atomic pointer and forwards calls through it, doing
 * nothing while none is installed.
 */
#include "engine/main_link.h"

#include <atomic>

namespace {

std::atomic<TMainWindowLink*> Link{nullptr};

}  // namespace

void SetMainWindowLink(TMainWindowLink* link) {
    Link.store(link);
}

TMainWindowLink* GetMainWindowLink() {
    return Link.load();
}

void UpdateTrayIcon(int operation, int kind, const std::optional<std::string>& tip) {
    // Loaded once, so the forwarded call uses one pointer even if the link changes meanwhile.
    if (TMainWindowLink* link = Link.load()) {
        link->UpdateTrayIcon(operation, kind, tip);
    }
}

std::optional<std::string> ReadCurrentInfo(const std::string& key) {
    TMainWindowLink* link = Link.load();
    return link ? link->GetCurrentInfoValue(key) : std::nullopt;
}
