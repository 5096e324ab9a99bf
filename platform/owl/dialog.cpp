/*
 * Builds dialogs from dialog resources on Qt widgets. Create finds the resource and makes a
 * fixed-size dialog widget, and CreateChildren then fills it with one control per template entry.
 * Execute shows the dialog modally, records it in runningModals, lets the execute hook act, and
 * then runs a nested QEventLoop until Destroy sets Ending and calls ExitLoop. Destroy is the one
 * exit path: it stores Result, drops the template controls and ends the loop.
 */
#include "platform/owl/dialog.h"

#include "platform/owl/widgets.h"

#include <QButtonGroup>
#include <QDialog>
#include <QEventLoop>
#include <QRadioButton>

#include <cstdio>
#include <utility>

namespace owl {

using namespace win32;

namespace {

// Called by Execute once a modal dialog is shown; SetExecuteHook replaces it.
TExecuteHook executeHook;

bool refusingDialogs = false;
// The modal dialogs running now, innermost last.
std::vector<TDialog*> runningModals;

}  // namespace

void RefuseModalDialogs(bool refuse) {
    refusingDialogs = refuse;
    if (!refuse)
        return;
    // A copy is walked so that dialogs leaving runningModals while they end cannot disturb the
    // iteration.
    for (TDialog* dialog : std::vector<TDialog*>(runningModals))
        dialog->EndDialog(IDCANCEL);
}

TExecuteHook SetExecuteHook(TExecuteHook hook) {
    // Returns the previous hook so a test can put it back.
    return std::exchange(executeHook, std::move(hook));
}

TDialog::TDialog(TWindow* parent, int resId, TModule* module)
    : TWindow(parent, nullptr, module), ResId(resId) {
    Attr.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
}

TDialog::~TDialog() {
    // Ending through Destroy also stops a nested loop that is still waiting on this dialog.
    if (Handle)
        Destroy(IDCANCEL);
    TemplateControls.clear();
}

bool TDialog::Create() {
    // A second Create on a live dialog neither reloads the resource nor resets Result.
    if (Handle)
        return true;
    Resource = FindDialogResource(ResId);
    if (!Resource) {
        std::fprintf(stderr, "Dialog resource %d not found\n", ResId);
        return false;
    }
    Title = Resource->Caption ? Resource->Caption : "";
    // Reset so that a dialog created again after it ended starts over; Execute reads Ending after
    // the hook runs.
    Result = 0;
    Ending = false;
    return TWindow::Create();
}

QWidget* TDialog::CreateWidget(QWidget* parentWidget) {
    auto* dialog = new TDialogWidget(parentWidget ? parentWidget->window() : nullptr);
    // Set before the window is first shown, which is when it takes effect:
    // a modal dialog blocks its owner; without an owner, the rest stays usable.
    dialog->setWindowModality(Modal && parentWidget ? Qt::WindowModal : Qt::NonModal);
    // The resource's size is in dialog units, converted to pixels on each axis.
    dialog->setFixedSize(DialogUnitsToPixelsX(Resource->W), DialogUnitsToPixelsY(Resource->H));
    return dialog;
}

bool TDialog::CreateChildren() {
    TemplateControls.clear();
    std::vector<QWidget*> tabOrder;
    // Each text label with where the tab order stood when it came.
    std::vector<std::pair<QWidget*, size_t>> labels;
    QButtonGroup* radioGroup = nullptr;
    bool previousWasRadio = false;
    // Each entry binds to a child control with the same id that is flagged wfFromResource and is
    // still unbuilt and unbound; otherwise a detached control is made and kept in
    // TemplateControls.
    for (const TControlResource& entry : Resource->Controls) {
        TControl* control = nullptr;
        for (TWindow* child : Children) {
            auto* candidate = dynamic_cast<TControl*>(child);
            if (candidate && !candidate->IsWindow() && candidate->IsFlagSet(wfFromResource) &&
                candidate->GetId() == entry.Id && !candidate->Resource) {
                control = candidate;
                break;
            }
        }
        if (control) {
            control->BindResource(&entry);
        } else {
            TemplateControls.push_back(
                std::unique_ptr<TControl>(new TControl(this, entry, TDetached{})));
            control = TemplateControls.back().get();
        }
        control->Create();
        QWidget* widget = control->GetWidget();
        if (!widget)
            continue;
        // A run of radio buttons is one group; WS_GROUP starts a new one.
        bool isRadio = entry.Kind == TControlKind::RadioButton;
        if (isRadio) {
            // Radio, radio, static, radio makes two groups, because the static breaks the run.
            if (!previousWasRadio || (entry.Style & WS_GROUP) || !radioGroup)
                radioGroup = new QButtonGroup(Widget);
            radioGroup->addButton(qobject_cast<QRadioButton*>(widget));
        }
        previousWasRadio = isRadio;
        if (widget->focusPolicy() != Qt::NoFocus)
            tabOrder.push_back(widget);
        // next is the index of the next focusable control. With next = 2 and five focusable
        // controls, following is 2,3,4,0,1, so the search wraps around to the start.
        if (entry.Kind == TControlKind::Static && !(entry.Style & SS_NOPREFIX))
            labels.emplace_back(widget, tabOrder.size());
    }
    for (size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // A label leads to the control that follows it in the template.
    for (const auto& [label, next] : labels) {
        std::vector<QWidget*> following(tabOrder.begin() + std::ptrdiff_t(next), tabOrder.end());
        following.insert(following.end(), tabOrder.begin(), tabOrder.begin() + std::ptrdiff_t(next));
        TieLabelToFollowingControls(label, following);
    }
    // Control objects whose id the template lacks stay out of sight.
    for (TWindow* child : Children) {
        auto* control = dynamic_cast<TControl*>(child);
        if (control && !control->IsWindow() && control->IsFlagSet(wfFromResource) &&
            !control->Resource)
            control->Attr.Style &= ~WS_VISIBLE;
    }
    bool ok = TWindow::CreateChildren();
    // Focus goes to the first control in tab order that is enabled and not hidden.
    for (QWidget* widget : tabOrder) {
        if (widget->isEnabled() && !widget->isHidden()) {
            widget->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    return ok;
}

void TDialog::SetupWindow() {
    TWindow::SetupWindow();
}

int TDialog::Execute() {
    if (refusingDialogs)
        return IDCANCEL;
    Modal = true;
    if (!Create()) {
        Modal = false;
        // Modal is cleared again, so a failed Execute leaves the dialog modeless.
        return -1;
    }
    Widget->show();
    runningModals.push_back(this);
    // Removes the dialog from runningModals on every path out of Execute.
    struct Forget {
        TDialog* Dialog;
        ~Forget() { std::erase(runningModals, Dialog); }
    } forget{this};
    if (executeHook) {
        // Copied so the hook may call SetExecuteHook while it runs.
        TExecuteHook hook = executeHook;
        hook(*this);
    }
    if (!Ending) {
        QEventLoop loop;
        // The lambda captures the local loop, so ExitLoop is cleared afterwards and a later
        // Destroy cannot reach a dead loop.
        ExitLoop = [&loop](int) { loop.exit(); };
        loop.exec(QEventLoop::DialogExec);
        ExitLoop = nullptr;
        // The loop also ends when the program quits.
        if (!Ending)
            Destroy(IDCANCEL);
    }
    Modal = false;
    return Result;
}

void TDialog::Destroy(int retVal) {
    // A second Destroy is ignored and does not overwrite the first Result.
    if (!Handle)
        return;
    Result = retVal;
    Ending = true;
    TWindow::Destroy(retVal);
    // Template controls without objects of their own are made anew each time.
    TemplateControls.clear();
    if (ExitLoop) {
        // Copied before the call, since exiting may lead back into code that changes ExitLoop.
        auto exit = ExitLoop;
        exit(retVal);
    }
}

void TDialog::CloseWindow(int retVal) {
    TWindow::CloseWindow(retVal);
}

void TDialog::EvClose() {
    CmCancel();
}

bool TDialog::EvCommand(UINT id, HWND hWndCtl, UINT notifyCode) {
    // The base gets the first chance at the command; only clicks on IDOK and IDCANCEL are handled
    // here.
    if (TWindow::EvCommand(id, hWndCtl, notifyCode))
        return true;
    if (notifyCode != BN_CLICKED)
        return false;
    if (id == UINT(IDOK)) {
        CmOk();
        return true;
    }
    if (id == UINT(IDCANCEL)) {
        CmCancel();
        return true;
    }
    return false;
}

void TDialog::CmOk() {
    CloseWindow(IDOK);
}

void TDialog::CmCancel() {
    Destroy(IDCANCEL);
}

}  // namespace owl
