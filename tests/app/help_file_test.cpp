// The help file that comes with the program answers every help request of
// every dialog and every menu command, and the viewer shows what it holds.
#include "platform/win32/help_file.h"

#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "dialogs/help_path.h"
#include "dialogs/help_tables.h"
#include "dialogs/job_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/properties_dialog.h"
#include "dialogs/select_action_dialog.h"
#include "dialogs/survey_dialog.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "platform/owl/dialog.h"
#include "platform/owl/resource.h"
#include "platform/win32/help_viewer.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "resources/app_dialogs.h"
#include "resources/app_menus.h"
#include "resources/ftp_dialogs.h"
#include "resources/ids.h"
#include "resources/job_dialogs.h"
#include "tests/support/dialog_help.h"
#include "tests/support/test_env.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using owl::TControlKind;

// Loads the help file once for the whole test program through a function-local static. A failed
// load is reported with its error text and leaves an empty book, which the first test's check on
// Topics then stops on.
const win32::HelpBook& Book() {
    static const win32::HelpBook book = [] {
        std::string error;
        auto loaded = win32::LoadHelpBook(QUILLAN_HELP_FILE, &error);
        EXPECT_TRUE(loaded.has_value()) << error;
        return loaded.value_or(win32::HelpBook{});
    }();
    return book;
}

// Decides which controls get an F1 probe. Statics, group boxes and gauges are always skipped. Any
// other kind counts only when it is visible and has a positive id that is not OK, Cancel or Help.
bool TakesFocus(const owl::TControlResource& control) {
    switch (control.Kind) {
        case TControlKind::Static:
        case TControlKind::GroupBox:
        case TControlKind::Gauge:
            return false;
        default:
            return control.Visible && control.Id > 0 && control.Id != win32::IDOK &&
                   control.Id != win32::IDCANCEL && control.Id != win32::IDHELP;
    }
}

// Every request a dialog's Help button and F1 on each of its fields make.
struct Request {
    int Dialog;
    int Control;  // 0: the Help button
    // The WinHelp command the request used; only the two context commands are checked against the
    // book.
    win32::UINT Command;
    // The data passed with that command, read as a help context id.
    std::uintptr_t Context;
};

// Installs itself as the dialog execute hook for its lifetime, so each dialog a test executes is
// probed and closed instead of waiting for input. The destructor clears the hook again when the
// object goes out of scope.
class HelpCoverage {
public:
    HelpCoverage() {
        owl::SetExecuteHook([this](owl::TDialog& dialog) { Probe(dialog); });
    }
    ~HelpCoverage() { owl::SetExecuteHook({}); }

    // Presses F1 on each focusable control, then presses Help, then ends the dialog with Cancel.
    // After each press, the WinHelp calls recorded since the previous press are filed under that
    // control. A dialog with two fields therefore files requests under each field's id and the
    // Help button's under 0.
    void Probe(owl::TDialog& dialog) {
        const int id = dialog.GetResId();
        const owl::TDialogResource* resource = owl::FindDialogResource(id);
        // The dialog's resource supplies the control list that drives the probing, so every
        // executed dialog must have one registered.
        ASSERT_NE(resource, nullptr) << id;
        Opened.insert(id);
        auto take = [&](int control) {
            const auto calls = Help.Calls();
            // Calls() is read as the whole history so far; starting at Taken keeps a call from
            // being filed under two controls.
            for (std::size_t i = Taken; i < calls.size(); ++i)
                Requests.push_back({id, control, calls[i].command, calls[i].data});
            Taken = calls.size();
        };
        for (const owl::TControlResource& control : resource->Controls) {
            if (!TakesFocus(control))
                continue;
            testsupport::PressF1(dialog, control.Id);
            take(control.Id);
        }
        // The Help button is reached through the WM_COMMAND it would send, with IDHELP as its id.
        dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        take(0);
        dialog.EndDialog(win32::IDCANCEL);
    }

    win32::WinHelpRecorder Help;
    win32::MessageBoxRecorder Boxes{win32::IDOK};
    std::vector<Request> Requests;
    std::set<int> Opened;

private:
    // Index into Help.Calls() of the first call not yet filed under a control; it only grows while
    // the object lives.
    std::size_t Taken = 0;
};

TEST(HelpFile, EveryDialogsHelpFindsItsTopic) {
    // Stops here if the book failed to load, since every lookup below would then report missing
    // topics.
    ASSERT_FALSE(Book().Topics.empty());
    RegisterLocalActionKinds();
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    HelpCoverage coverage;
    int kinds = 0;
    // Tries every type id from 0 to 32. CreateJobAction yields nothing for unused ids, and kinds
    // without properties have no dialog. Each EditProperties call opens that kind's dialog, which
    // the hook probes and closes.
    for (short type = 0; type <= 32; ++type) {
        auto action = CreateJobAction(type, "Software\\HelpTest\\Jobs\\00000001", 0x40);
        if (!action || !action->HasProperties())
            continue;
        ++kinds;
        action->EditProperties(nullptr);
    }
    // Guards against the loop skipping everything, so that an empty run cannot pass.
    EXPECT_GE(kinds, 20);
    {
        TJob job(short(0x1234));
        // This and the next two dialogs are built on throwaway local values, only so each is
        // executed once through the hook.
        TJobDlg(&job, nullptr).Execute();
    }
    {
        long timeOut = 300, snooze = 300, randomizer = 900;
        bool noSplash = false, logAll = false, ignore = false, noTray = false, flash = false;
        std::string log, password;
        TPropertiesDlg(timeOut, snooze, randomizer, noSplash, logAll, log, ignore, noTray, password,
                       flash, nullptr)
            .Execute();
    }
    {
        int chosen = 0;
        TJASelectDlg(2, 4, chosen, nullptr).Execute();
    }
    std::string text;
    RunPasswordDialog(nullptr, text);
    RunSurveyDialog(nullptr, text);

    // Counts distinct dialog resource ids; a dialog opened twice counts once.
    EXPECT_GE(coverage.Opened.size(), 25u);
    // Missing contexts are grouped per dialog in a set, so a context asked for by several fields
    // is reported once.
    std::map<int, std::set<std::uintptr_t>> missing;
    for (const Request& r : coverage.Requests) {
        // Only the context commands name a topic; other commands carry no context to look up.
        if (r.Command != win32::HELP_CONTEXT && r.Command != win32::HELP_CONTEXTPOPUP)
            continue;
        if (!Book().Find(std::uint32_t(r.Context)))
            missing[r.Dialog].insert(r.Context);
        // A dialog's own topic is a page of its own; a pop-up may show a
        // field or the summary of a page (a button that opens that dialog).
        const win32::HelpTopic* topic = Book().Find(std::uint32_t(r.Context));
        // HELP_CONTEXT opens a full page, so its topic must not be a field entry; a pop-up may
        // show either kind.
        if (topic && r.Command == win32::HELP_CONTEXT) {
            EXPECT_FALSE(topic->Field) << "dialog " << r.Dialog << " context " << r.Context;
        }
    }
    // One failure per dialog, listing its missing contexts in ascending order.
    for (const auto& [dialog, contexts] : missing) {
        std::string list;
        for (auto c : contexts)
            list += " " + std::to_string(c);
        ADD_FAILURE() << "dialog " << dialog << " lacks topics:" << list;
    }
}

// On a desktop: F1 on a field of a real dialog shows its text below it, the
// Help button opens the dialog's topic in the help window.
TEST(HelpFile, F1AndHelpInADialogShowTheFieldAndTheTopic) {
    RegisterNetActionKinds();
    // Points the actions at the real help file so the pop-up and window show its actual text.
    SetActionHelpFile(QUILLAN_HELP_FILE);
    std::string popupText, windowTitle, pageText;
    QPoint popupAt, fieldBelow;
    owl::SetExecuteHook([&](owl::TDialog& dialog) {
        // Control 901 is the field under test; it is focused first so the pop-up can be placed
        // against it.
        const win32::HWND field = dialog.GetDlgItem(901);
        QWidget* widget = win32::WindowFromHandle(field)->TargetWidget();
        widget->setFocus();
        // As F1 on the focused field does.
        win32::NoteHelpItem(field);
        testsupport::PressF1(dialog, 901);
        if (QWidget* popup = win32::HelpPopup()) {
            popupText = win32::HelpPopupText();
            popupAt = popup->geometry().topLeft();
            // The field's lower-left corner in screen coordinates, where the pop-up's top-left is
            // expected.
            fieldBelow = widget->mapToGlobal(QPoint(0, widget->height()));
        }
        dialog.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
        if (QWidget* window = win32::HelpWindow()) {
            windowTitle = window->windowTitle().toStdString();
            pageText = win32::HelpWindowPageText();
        }
        dialog.EndDialog(win32::IDCANCEL);
    });
    // Action type 6 must be the kind whose dialog holds field 901, as the title and texts checked
    // below require.
    auto action = CreateJobAction(6, "Software\\HelpTest\\Jobs\\00000002", 0x40);
    ASSERT_NE(action, nullptr);
    action->EditProperties(nullptr);
    owl::SetExecuteHook({});
    // Quits help so the help window closes, which the last check relies on, then restores the file
    // name the other tests use.
    win32::WinHelp(0, QUILLAN_HELP_FILE, win32::HELP_QUIT, 0);
    SetActionHelpFile("Quillan.hlp");

    EXPECT_NE(popupText.find("time server"), std::string::npos) << popupText;
    // The pop-up may sit up to 4 pixels across and 6 pixels down from the field's lower-left
    // corner.
    EXPECT_NEAR(popupAt.x(), fieldBelow.x(), 4);
    EXPECT_NEAR(popupAt.y(), fieldBelow.y(), 6);
    EXPECT_EQ(windowTitle, "Help - Time Synchronization Properties");
    EXPECT_NE(pageText.find("TIME service"), std::string::npos) << pageText;
    EXPECT_EQ(win32::HelpWindow(), nullptr);
}

// A row whose context the help file lacks gets the same box as a control
// without a row; without any help file there is nothing to report.
TEST(HelpFile, AContextTheFileLacksGetsTheHelpTopicErrorBox) {
    const std::string file = testenv::TempPath("lacking.help");
    // The file holds page 5 and field 6 only, so context 6 is found and context 7 is not.
    std::ofstream(file) << "@topic 5 Five\n@field 6 Six\nA field.\n";
    win32::MessageBoxRecorder boxes;
    SetActionHelpFile(file);
    // Control 201 maps to context 6, which exists: help is shown, the call returns true and no box
    // appears.
    EXPECT_TRUE(ShowContextHelp(0, {{201, 6}}, 201, "jatest"));
    EXPECT_TRUE(boxes.Calls().empty());
    // Control 202 maps to context 7, which the file lacks: the call returns false and exactly one
    // error box appears.
    EXPECT_FALSE(ShowContextHelp(0, {{202, 7}}, 202, "jatest"));
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].caption, "Help Topic Error");
    // rfind at position 0 checks only that the text begins with this sentence; more may follow.
    EXPECT_EQ(boxes.Calls()[0].text.rfind("The help topic for control 202 (jatest-CAh) was not found.", 0),
              0u);
    SetActionHelpFile(testenv::TempPath("no-such.help"));
    // With no help file at all, the same lookup counts as handled and adds no box, so the count
    // stays at 1.
    EXPECT_TRUE(ShowContextHelp(0, {{202, 7}}, 202, "jatest"));
    EXPECT_EQ(boxes.Calls().size(), 1u);
    win32::WinHelp(0, file, win32::HELP_QUIT, 0);
    SetActionHelpFile("Quillan.hlp");
}

// The dialogs of the plain form ask for the control id itself: each field
// has a pop-up of that number, also in the dialogs no test here opens.
TEST(HelpFile, PlainFormDialogsHaveAPopupForEachField) {
    // Registers the resources so FindDialogResource finds these dialogs without any of them being
    // opened.
    resources::RegisterAppDialogResources();
    resources::RegisterFtpDialogResources();
    resources::RegisterJobDialogResources();
    for (int id : {resources::IDD_DROPBOX, resources::IDD_CURRENTMESSAGE, resources::IDD_VERSIONINFO,
                   resources::IDD_FILECHECK, resources::IDD_ACTIONSELECT, resources::IDD_PASSWORD,
                   resources::IDD_SURVEY}) {
        const owl::TDialogResource* resource = owl::FindDialogResource(id);
        ASSERT_NE(resource, nullptr) << id;
        // Latest static or group-box text seen, used only to make a failure message point at the
        // field.
        std::string last;
        for (const owl::TControlResource& control : resource->Controls) {
            if (control.Kind == TControlKind::Static || control.Kind == TControlKind::GroupBox)
                last = control.Text ? control.Text : "";
            if (!TakesFocus(control))
                continue;
            // In these dialogs the context is the control id itself, and its topic must be a field
            // entry.
            const win32::HelpTopic* topic = Book().Find(std::uint32_t(control.Id));
            EXPECT_TRUE(topic && topic->Field)
                << "dialog " << id << " [" << resource->Caption << "] control " << control.Id << " "
                << (control.Text ? control.Text : "") << " | " << last;
        }
    }
}

TEST(HelpFile, EveryMenuCommandHasATopic) {
    // Shift+F1 and a menu command: the topic whose context is its id.
    std::vector<int> commands;
    // Walks the menu tree recursively, collecting each non-zero item id at every depth;
    // std::function lets the lambda call itself.
    std::function<void(const std::vector<resources::AppMenuItem>&)> walk =
        [&](const std::vector<resources::AppMenuItem>& items) {
            for (const resources::AppMenuItem& item : items) {
                if (item.Id != 0)
                    commands.push_back(item.Id);
                walk(item.Items);
            }
        };
    walk(resources::MainMenu());
    // Guards against an empty or unregistered menu passing trivially.
    ASSERT_GE(commands.size(), 20u);
    for (int id : commands) {
        const win32::HelpTopic* topic = Book().Find(std::uint32_t(id));
        // Each command must open a full page, not a field pop-up.
        EXPECT_TRUE(topic && !topic->Field) << "command " << id << " " << resources::CommandHint(id);
    }
    // The book must also carry both titles.
    EXPECT_FALSE(Book().ContentsTitle.empty());
    EXPECT_FALSE(Book().UsingTitle.empty());
}

}  // namespace
