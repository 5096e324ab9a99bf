#pragma once

#include "platform/win32/messages.h"
#include "platform/win32/types.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

struct MessageBoxCall {
    HWND owner = 0;
    std::string text;
    std::string caption;
    UINT type = MB_OK;
};

// Shows a message box and returns the button pressed (IDOK, IDCANCEL, IDYES,
// IDNO, ...). Callable from any thread: the caller blocks while the box runs
// on the UI thread. Without a display (offscreen) nobody could answer, so the
// box is written to standard error and answered with its default button; a
// box that cannot be shown because the program shuts down is answered with
// its refusing button (IDCANCEL, IDNO for Yes/No, IDOK for a plain box).
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// A hook answers every box in place of the user, on the caller's thread.
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
// Installs the hook (empty: real boxes again); returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
// While refused (an orderly close), the boxes that are up end and every new
// one gives its refusing answer at once, its text on standard error.
void RefuseMessageBoxes(bool refuse);

// The default button of a box of this type (what Enter would press).
int DefaultMessageBoxAnswer(UINT type);
// The button that refuses (Escape, or the last resort).
int RefusingMessageBoxAnswer(UINT type);

// Records every box while it lives and answers from a queue of answers, then
// with a fixed answer. Thread-safe.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void QueueAnswer(int answer);
    std::vector<MessageBoxCall> Calls() const;
    size_t Count() const;
    // Runs on each call before it is answered (for example to check state).
    void OnCall(std::function<void(const MessageBoxCall&)> fn);

private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxCall> calls_;
    std::deque<int> answers_;
    int answer_;
    std::function<void(const MessageBoxCall&)> onCall_;
    MessageBoxHook previous_;
};

}  // namespace win32
