#pragma once

#include <functional>

// The program's orderly close (SIGTERM, Exit, the tray's Exit) reaches every
// wait: each wait open at the announcement hears it at once and ends as its
// own Cancel ends it; work that would start afterwards asks ProgramClosing.
void AnnounceProgramClose();
bool ProgramClosing();
// The close was called off or is over (tests start afresh).
void ResetProgramClose();

// A wait's ear for the close, from construction to destruction. The callback
// runs on the announcing thread (the UI thread); it may destroy listeners.
class TCloseListener {
public:
    explicit TCloseListener(std::function<void()> onClose);
    ~TCloseListener();
    TCloseListener(const TCloseListener&) = delete;
    TCloseListener& operator=(const TCloseListener&) = delete;

private:
    friend void AnnounceProgramClose();
    std::function<void()> OnClose;
};
