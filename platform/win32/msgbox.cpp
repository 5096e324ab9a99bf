/*
 * Implements MessageBox on QMessageBox, turning the MB_ button set, icon, default-button and help
 * bits into Qt buttons and the clicked button back into an ID answer. A call goes first to an
 * installed hook, such as the one MessageBoxRecorder installs to record calls and give queued
 * answers; without a hook it is printed to stderr when boxes are refused or no widget application
 * can show one, and is otherwise handed to RunOnUiThread to run ShowBox. openBoxes lists the boxes
 * up so RefuseMessageBoxes can end them all with the refusing answer. The hook is guarded by a
 * mutex and the refusing flag is atomic.
 */
#include "platform/win32/msgbox.h"

#include "platform/win32/window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

namespace win32 {
namespace {

std::mutex hookMutex;
// Read under hookMutex only long enough to copy it, so a hook runs outside the lock and may itself
// call SetMessageBoxHook.
MessageBoxHook messageBoxHook;

std::atomic<bool> refusingBoxes{false};
// The boxes up now, innermost last (UI thread).
std::vector<QMessageBox*> openBoxes;

// The order here is the order MB_DEFBUTTONn indexes; unnamed type values fall back to OK alone.
std::vector<int> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

// Only ids from ButtonsOf reach this; anything else gives NoButton.
QMessageBox::StandardButton StandardButtonOf(int id) {
    switch (id) {
        case IDOK:
            return QMessageBox::Ok;
        case IDCANCEL:
            return QMessageBox::Cancel;
        case IDABORT:
            return QMessageBox::Abort;
        case IDRETRY:
            return QMessageBox::Retry;
        case IDIGNORE:
            return QMessageBox::Ignore;
        case IDYES:
            return QMessageBox::Yes;
        case IDNO:
            return QMessageBox::No;
        default:
            return QMessageBox::NoButton;
    }
}

// Set while a box's Help button is being answered by its owner.
thread_local int boxHelpDepth = 0;

int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    // A box raised by the help of a box (a missing help topic) would stack
    // the same complaint on itself: its caller logs it, nothing more shows.
    if (boxHelpDepth > 0)
        return RefusingMessageBoxAnswer(type);
    QWidget* parent = nullptr;
    // The box's parent is the top-level window of the owner's widget; an unknown or null owner
    // leaves it without a parent.
    if (WindowTarget* target = WindowFromHandle(owner)) {
        if (QWidget* widget = target->TargetWidget())
            parent = widget->window();
    }
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONASTERISK:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int id : ButtonsOf(type))
        buttons.emplace_back(box.addButton(StandardButtonOf(id)), id);
    QAbstractButton* help = nullptr;
    // Help is kept out of buttons, so it is never returned as an answer.
    if (type & MB_HELP)
        help = box.addButton(QMessageBox::Help);
    int defaultId = DefaultMessageBoxAnswer(type);
    QPushButton* defaultButton = nullptr;
    for (auto& [button, id] : buttons) {
        if (id == defaultId)
            defaultButton = qobject_cast<QPushButton*>(button);
        // Escape answers as Cancel does, or as the only button.
        if (id == IDCANCEL || buttons.size() == 1)
            box.setEscapeButton(button);
    }
    // defaultButton stays null when the default answer's button is not a QPushButton.
    box.setDefaultButton(defaultButton);
    // A short text makes a narrow box whose caption the window manager cuts
    // ("Qu...95"): the box is at least as wide as its caption needs, with
    // room for the title bar's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        // Caption width in bold plus 140 pixels for the title bar's icon and buttons; the spacer
        // spans every column of a new bottom row, setting the box's minimum width.
        const int captionWidth =
            QFontMetrics(titleFont).horizontalAdvance(QString::fromStdString(caption)) + 140;
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    // The Forget guard removes the box from openBoxes on every return, including the refusing ones
    // inside the loop.
    openBoxes.push_back(&box);
    struct Forget {
        QMessageBox* Box;
        ~Forget() { std::erase(openBoxes, Box); }
    } forget{&box};
    for (;;) {
        // Checked before each exec, so a box reopened after Help returns at once once refusal has
        // begun.
        if (refusingBoxes)
            return RefusingMessageBoxAnswer(type);
        if (defaultButton)
            defaultButton->setFocus();
        box.exec();
        // Null when the box ended without a button, as done(-1) leaves it; that reaches the
        // refusing answer below.
        QAbstractButton* clicked = box.clickedButton();
        if (help && clicked == help) {
            // The Help button asks the owner for help and leaves the box open.
            if (owner) {
                HELPINFO info;
                info.hItemHandle = owner;
                // Any MessageBox the owner's help handler raises on this thread refuses at once
                // while the depth is above zero.
                ++boxHelpDepth;
                SendMessage(owner, WM_HELP, 0, LPARAM(&info));
                --boxHelpDepth;
            }
            continue;
        }
        for (auto& [button, id] : buttons) {
            if (button == clicked)
                return id;
        }
        return RefusingMessageBoxAnswer(type);
    }
}

}  // namespace

int DefaultMessageBoxAnswer(UINT type) {
    std::vector<int> buttons = ButtonsOf(type);
    // MB_YESNO | MB_DEFBUTTON2 is 0x104, giving index 1 and IDNO; MB_OK | MB_DEFBUTTON3 gives
    // index 2, past its one button, so IDOK.
    size_t index = (type & MB_DEFMASK) >> 8;
    return buttons[index < buttons.size() ? index : 0];
}

int RefusingMessageBoxAnswer(UINT type) {
    // The answer meaning "no action": Cancel for OK/Cancel, Yes/No/Cancel, Retry/Cancel and any
    // unnamed type.
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
            return IDNO;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_OK:
            return IDOK;
        default:
            return IDCANCEL;
    }
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    MessageBoxHook hook;
    {
        std::lock_guard lock(hookMutex);
        // A copy, so the call below runs outside the lock.
        hook = messageBoxHook;
    }
    if (hook)
        return hook(MessageBoxCall{owner, text, caption, type});
    if (refusingBoxes) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return RefusingMessageBoxAnswer(type);
    }
    // No widget application, or the offscreen platform, cannot show a box: the text goes to stderr
    // and the default answer is returned.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return DefaultMessageBoxAnswer(type);
    }
    // Starts as the refusing answer, which is returned if the lambda never assigns it.
    int result = RefusingMessageBoxAnswer(type);
    RunOnUiThread([&] { result = ShowBox(owner, text, caption, type); });
    return result;
}

void RefuseMessageBoxes(bool refuse) {
    // Set before boxes are ended so ShowBox sees it when exec returns.
    refusingBoxes = refuse;
    if (!refuse)
        return;
    // Iterates a copy so openBoxes may change while boxes are ended.
    RunOnUiThread([] {
        // A box ended without a button answers as refusing.
        for (QMessageBox* box : std::vector<QMessageBox*>(openBoxes))
            box->done(-1);
    });
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(hookMutex);
    // Returns the previous hook so the caller can put it back.
    return std::exchange(messageBoxHook, std::move(hook));
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
    // Every call is recorded; a queued answer is used first, then the fixed one.
    previous_ = SetMessageBoxHook([this](const MessageBoxCall& call) {
        std::function<void(const MessageBoxCall&)> onCall;
        int answer;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
            onCall = onCall_;
            if (answers_.empty()) {
                answer = answer_;
            } else {
                answer = answers_.front();
                answers_.pop_front();
            }
        }
        // Called outside the lock so the callback may call Calls, Count or QueueAnswer.
        if (onCall)
            onCall(call);
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    // Restores the hook found at construction, so recorders nest when destroyed in reverse order.
    SetMessageBoxHook(std::move(previous_));
}

void MessageBoxRecorder::QueueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t MessageBoxRecorder::Count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

void MessageBoxRecorder::OnCall(std::function<void(const MessageBoxCall&)> fn) {
    std::lock_guard lock(mutex_);
    onCall_ = std::move(fn);
}

}  // namespace win32
