/*
 * Implements an up-down control as a Qt widget holding two auto-repeating arrow buttons that step
 * an integer position and, with UDS_SETBUDDYINT, write it as decimal text into a buddy window. The
 * position lives in Pos but is read back from the buddy's text whenever that buddy exists, so
 * typed text counts. Every step first sends the parent a UDN_DELTAPOS notification, and a nonzero
 * reply cancels it. SetupControl resolves the buddy, then AttachBuddy places the arrows against
 * the buddy's edge and hooks the Up and Down keys.
 */
#include "platform/owl/updown.h"

#include "platform/owl/dialog.h"
#include "platform/win32/window.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace owl {

using namespace win32;

// Up and Down in the buddy step the control (UDS_ARROWKEYS).
class TUpDown::TKeyFilter : public QObject {
public:
    TKeyFilter(TUpDown& owner, QObject* parent) : QObject(parent), Owner(owner) {}

    // The key press is consumed, so the buddy never sees Up or Down; every other event passes on
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Owner.Step(key == Qt::Key_Up ? 1 : -1);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TUpDown& Owner;
};

TUpDown::TUpDown(TWindow* parent, int id, int x, int y, int w, int h, TWindow* buddy,
                 TModule* module)
    : TControl(parent, id, nullptr, x, y, w, h, TControlKind::UpDown, module), BuddyObject(buddy) {
    Attr.Style &= ~WS_TABSTOP;
    ControlStyle = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
}

TUpDown::TUpDown(TWindow* parent, int resourceId, TWindow* buddy, TModule* module)
    : TControl(parent, resourceId, TControlKind::UpDown, module), BuddyObject(buddy) {}

TUpDown::~TUpDown() = default;

void TUpDown::SetRange(int lower, int upper) {
    Lower = lower;
    Upper = upper;
}

void TUpDown::GetRange(int& lower, int& upper) const {
    lower = Lower;
    upper = Upper;
}

int TUpDown::GetPos() const {
    // Text that does not start with a number parses as 0, and a value read this way is not clamped
    // to the range.
    if ((ControlStyle & UDS_SETBUDDYINT) && Buddy && win32::IsWindow(Buddy))
        return int(std::strtol(win32::GetWindowText(Buddy).c_str(), nullptr, 10));
    return Pos;
}

int TUpDown::SetPos(int pos) {
    int previous = GetPos();
    // The range may be given reversed: after SetRange(10, 0), SetPos(15) stores 10. The returned
    // previous value comes from GetPos, so it may be the buddy's text.
    int lo = std::min(Lower, Upper), hi = std::max(Lower, Upper);
    Pos = std::clamp(pos, lo, hi);
    ShowPosInBuddy();
    return previous;
}

HWND TUpDown::SetBuddy(HWND buddy) {
    HWND previous = Buddy;
    Buddy = buddy;
    // Before the widget exists, AttachBuddy returns early and SetupControl attaches the buddy
    // later.
    if (IsWindow())
        AttachBuddy();
    return previous;
}

void TUpDown::ShowPosInBuddy() {
    if ((ControlStyle & UDS_SETBUDDYINT) && Buddy && win32::IsWindow(Buddy))
        win32::SetWindowText(Buddy, std::to_string(Pos));
}

bool TUpDown::Step(int delta) {
    NMUPDOWN notice;
    notice.hdr.hwndFrom = Handle;
    notice.hdr.idFrom = UINT_PTR(Attr.Id);
    notice.hdr.code = UDN_DELTAPOS;
    notice.iPos = GetPos();
    notice.iDelta = delta;
    // A nonzero reply refuses the step, leaving Pos and the buddy's text untouched and returning
    // false. The parent may change notice.iDelta before replying.
    if (Parent && Parent->IsWindow() &&
        win32::SendMessage(Parent->GetHandle(), WM_NOTIFY, WPARAM(Attr.Id), LPARAM(&notice)) != 0)
        return false;
    int lo = std::min(Lower, Upper), hi = std::max(Lower, Upper);
    // Up moves towards the range's upper end, whichever way round it was given.
    long next = long(notice.iPos) + (Lower <= Upper ? notice.iDelta : -notice.iDelta);
    // For a range of 0 to 10 at position 10, a delta of +1 gives 11, which becomes 0 with UDS_WRAP
    // and stays 10 without it. The sum is done in long so that a large delta cannot overflow an
    // int.
    if (next > hi)
        next = (ControlStyle & UDS_WRAP) ? lo : hi;
    else if (next < lo)
        next = (ControlStyle & UDS_WRAP) ? hi : lo;
    Pos = int(next);
    ShowPosInBuddy();
    return true;
}

QWidget* TUpDown::CreateWidget(QWidget* parentWidget) {
    auto* widget = new QWidget(parentWidget);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QPointer<QWidget> guard(widget);
    for (int delta : {1, -1}) {
        auto* arrow = new QToolButton(widget);
        arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setAutoRepeat(true);
        arrow->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        arrow->setIconSize(QSize(6, 4));
        layout->addWidget(arrow);
        // The connection has the widget as its context, so it ends when the widget is destroyed.
        // The upper button steps +1 and the lower one -1.
        QObject::connect(arrow, &QToolButton::clicked, widget, [this, delta] { Step(delta); });
    }
    widget->setFocusPolicy(Qt::NoFocus);
    return widget;
}

void TUpDown::SetupControl() {
    KeyFilter = nullptr;  // went with the previous widget
    if (!Buddy && BuddyObject && BuddyObject->IsWindow())
        Buddy = BuddyObject->GetHandle();
    // The search starts at index 1 because the first control has no predecessor. Resource is
    // matched by address, so it must point into this dialog's Controls.
    if (!Buddy && (ControlStyle & UDS_AUTOBUDDY) && Resource) {
        // The control just before this one in the template.
        auto* dialog = dynamic_cast<TDialog*>(Parent);
        const TDialogResource* res = dialog ? dialog->GetResource() : nullptr;
        if (res) {
            for (size_t i = 1; i < res->Controls.size(); ++i) {
                if (&res->Controls[i] == Resource) {
                    Buddy = win32::GetDlgItem(Parent->GetHandle(), res->Controls[i - 1].Id);
                    break;
                }
            }
        }
    }
    AttachBuddy();
}

void TUpDown::AttachBuddy() {
    if (!Buddy || !Widget)
        return;
    WindowTarget* target = WindowFromHandle(Buddy);
    QWidget* buddy = target ? target->TargetWidget() : nullptr;
    if (!buddy)
        return;
    if (ControlStyle & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
        // The arrows take the place of the buddy's edge, at its height.
        QRect r = buddy->geometry();
        // Before layout, the arrows take three quarters of the buddy's height, so a 20-pixel-tall
        // buddy gives 15-pixel arrows. The buddy keeps at least 1 pixel of width.
        int w = Widget->width() > 0 ? Widget->width() : r.height() * 3 / 4;
        if (ControlStyle & UDS_ALIGNRIGHT) {
            buddy->setGeometry(r.x(), r.y(), std::max(1, r.width() - w), r.height());
            Widget->setGeometry(r.x() + r.width() - w, r.y(), w, r.height());
        } else {
            buddy->setGeometry(r.x() + w, r.y(), std::max(1, r.width() - w), r.height());
            Widget->setGeometry(r.x(), r.y(), w, r.height());
        }
        // Attr follows the arrows' new geometry so that it matches what is shown.
        Attr.X = Widget->x();
        Attr.Y = Widget->y();
        Attr.W = Widget->width();
        Attr.H = Widget->height();
    }
    if (ControlStyle & UDS_ARROWKEYS) {
        // The filter is parented to Widget and dies with it, which is why SetupControl clears the
        // pointer before a new widget is attached.
        if (!KeyFilter)
            KeyFilter = new TKeyFilter(*this, Widget);
        buddy->installEventFilter(KeyFilter);
    }
}

}  // namespace owl
