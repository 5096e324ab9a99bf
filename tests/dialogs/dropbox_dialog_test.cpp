/*
 * Tests the FTP drop-box properties dialog against the queue settings kept under a registry key of
 * HKEY_CLASSES_ROOT. Each test starts with that key deleted and the application's dialogs
 * registered, then creates the dialog, which loads the stored values into its controls. Closing
 * with 1 (OK) writes every setting back through the queue's storage, while closing with 2 (Cancel)
 * writes nothing. The helpers reach controls through the dialog's transfer array, and a simulated
 * click sends the same WM_COMMAND a real button sends, so the dialog's own handlers run.
 */
#include "dialogs/dropbox_dialog.h"

#include "dialogs/help_path.h"
#include "engine/dropbox.h"
#include "platform/owl/control.h"
#include "platform/owl/regkey.h"
#include "platform/owl/resource.h"
#include "platform/win32/registry/registry.h"
#include "platform/win32/winhelp.h"
#include "resources/app_dialogs.h"
#include "resources/ids.h"
#include "tests/support/dialog_help.h"
#include "tests/support/edit_limit.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

using namespace win32;
namespace Q = DropBoxQueue;
using D = TFTPDropPropsDlg;

class DropBoxDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting the key here means no test sees values another test stored, so defaults such as
        // the retry limit of 3 come from the dialog itself.
        RegDeleteKey(HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        resources::RegisterAppDialogResources();
    }
    std::unique_ptr<D> Open() {
        auto d = std::make_unique<D>(nullptr, resources::IDD_DROPBOX);
        EXPECT_TRUE(d->Create());
        return d;
    }
    // Controls are looked up through the transfer array element for the id, so these helpers work
    // only for ids the dialog binds to a control.
    static owl::TWindow* Ctl(D& d, int id) { return d.GetTransferArray().Element(id).GetControl(); }
    static std::string Text(D& d, int id) { return Ctl(d, id)->GetWindowText(); }
    static void SetText(D& d, int id, const std::string& text) { Ctl(d, id)->SetWindowText(text); }
    static bool Enabled(D& d, int id) { return IsWindowEnabled(Ctl(d, id)->GetHandle()) != 0; }
    // SetCheck alone only changes the box; the BN_CLICKED command, carrying the control's handle,
    // is what makes the dialog enable or empty the matching folder field.
    static void Click(D& d, int id, bool on) {
        dynamic_cast<owl::TCheckBox*>(Ctl(d, id))->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(Ctl(d, id)->GetHandle()));
    }
};

TEST_F(DropBoxDlgTest, ResourceHoldsItsControls) {
    const owl::TDialogResource* r = owl::FindDialogResource(resources::IDD_DROPBOX);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->Caption, "FTP Drop-Box Properties");
    EXPECT_EQ(r->W, 236);
    EXPECT_EQ(r->H, 129);
    std::set<int> ids;
    for (const owl::TControlResource& c : r->Controls)
        ids.insert(c.Id);
    // 1, 2 and 9 are the standard Win32 ids IDOK, IDCANCEL and IDHELP.
    for (int id : {4201, 4202, 4203, 4204, 4205, 4206, 1, 2, 9})
        EXPECT_TRUE(ids.count(id)) << id;
}

TEST_F(DropBoxDlgTest, AMissingRetryLimitShowsAndStoresThree) {
    // A fresh key, and one whose other values some earlier writer left.
    for (bool others : {false, true}) {
        SCOPED_TRACE(others);
        RegDeleteKey(HKEY_CLASSES_ROOT, Q::KeyPath().c_str());
        if (others) {
            owl::TRegKey key(HKEY_CLASSES_ROOT, Q::KeyPath(), KEY_ALL_ACCESS, owl::TRegKey::CreateOK);
            // The size 4 covers "/in" and its terminating zero.
            key.SetValue("LastDir", REG_SZ, reinterpret_cast<const BYTE*>("/in"), 4);
        }
        auto d = Open();
        EXPECT_EQ(Text(*d, D::IdRetries), "3");
        EXPECT_FALSE(Enabled(*d, D::IdReleaseDir));
        EXPECT_FALSE(Enabled(*d, D::IdBetaDir));
        d->CloseWindow(1);
        Q::Settings s = Q::ReadSettings();
        EXPECT_EQ(s.MaxRetries, 3u);
        EXPECT_EQ(Q::ReadHead().MaxRetries, 3u) << "what the downloader goes by";
        EXPECT_FALSE(s.AutoRel);
        EXPECT_EQ(s.RelFilename, "/");
        EXPECT_EQ(s.BetaFilename, "/");
        owl::TRegKey key(HKEY_CLASSES_ROOT, Q::KeyPath());
        // After OK all six settings are stored, even when the key held only LastDir before.
        EXPECT_EQ(key.GetValueCount(), 6u);
        std::uint32_t stored = 0;
        DWORD size = sizeof stored, type = 0;
        ASSERT_EQ(key.QueryValue("MaxRetries", &type, reinterpret_cast<BYTE*>(&stored), &size), ERROR_SUCCESS);
        EXPECT_EQ(stored, 3u);
    }
}

TEST_F(DropBoxDlgTest, AStoredZeroStaysZero) {
    // The fields are, in order, the retry limit, download folder, release box, release folder,
    // beta box and beta folder; a stored 0 is kept as 0 and is not mistaken for a missing value,
    // which shows as 3.
    ASSERT_TRUE(Q::WriteSettings({0, "/in", false, "/", false, "/"}));
    auto d = Open();
    EXPECT_EQ(Text(*d, D::IdRetries), "0");
}

TEST_F(DropBoxDlgTest, HelpOpensTheContentsAndF1TheControlsPopup) {
    auto d = Open();
    win32::WinHelpRecorder help;
    d->SendMessage(WM_COMMAND, IDHELP, 0);
    testsupport::PressF1(*d, {D::IdRetries, D::IdLastDir, D::IdAutoRelease, D::IdReleaseDir, D::IdAutoBeta,
                              D::IdBetaDir});
    const auto calls = help.Calls();
    // Seven calls: one HELP_INDEX from the Help button, then one context popup for each of the six
    // controls, in the order F1 was pressed on them.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].command, HELP_INDEX);
    const int ids[] = {D::IdRetries, D::IdLastDir, D::IdAutoRelease, D::IdReleaseDir, D::IdAutoBeta, D::IdBetaDir};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i + 1].command, HELP_CONTEXTPOPUP) << ids[i];
        EXPECT_EQ(calls[i + 1].data, std::uintptr_t(ids[i]));
        EXPECT_EQ(calls[i + 1].helpFile, HelpFilePath);
    }
}

TEST_F(DropBoxDlgTest, StoredValuesShowAndComeBackUnchanged) {
    // 0x10005 is 65541, whose low 16 bits give 5; once the user types 7 and presses OK, 7 is
    // stored and the high bits are lost.
    ASSERT_TRUE(Q::WriteSettings({0x10005, "/srv/in/", true, "/srv/rel/", false, "/srv/beta/"}));
    auto d = Open();
    // Only the low 16 bits of the retry limit show.
    EXPECT_EQ(Text(*d, D::IdRetries), "5");
    EXPECT_EQ(Text(*d, D::IdLastDir), "/srv/in/");
    EXPECT_EQ(Text(*d, D::IdReleaseDir), "/srv/rel/");
    EXPECT_TRUE(Enabled(*d, D::IdReleaseDir));
    EXPECT_FALSE(Enabled(*d, D::IdBetaDir));
    SetText(*d, D::IdRetries, "7");
    d->CloseWindow(1);
    Q::Settings s = Q::ReadSettings();
    EXPECT_EQ(s.MaxRetries, 7u);
    EXPECT_EQ(s.LastDir, "/srv/in/");
    EXPECT_TRUE(s.AutoRel);
    EXPECT_EQ(s.RelFilename, "/srv/rel/");
    EXPECT_EQ(s.BetaFilename, "/srv/beta/");
}

TEST_F(DropBoxDlgTest, CheckingABoxEmptiesItsFolderAndFoldersGetASeparator) {
    ASSERT_TRUE(Q::WriteSettings({3, "/x", false, "/old/rel/", false, "/old/beta/"}));
    auto d = Open();
    // Checking a box enables its folder field and empties it; unchecking disables the field but
    // keeps the text. On OK "/srv/beta" is stored with a trailing "/", while the unchecked box is
    // stored as false.
    Click(*d, D::IdAutoBeta, true);
    EXPECT_TRUE(Enabled(*d, D::IdBetaDir));
    EXPECT_EQ(Text(*d, D::IdBetaDir), "");
    SetText(*d, D::IdBetaDir, "/srv/beta");
    Click(*d, D::IdAutoBeta, false);
    EXPECT_FALSE(Enabled(*d, D::IdBetaDir));
    EXPECT_EQ(Text(*d, D::IdBetaDir), "/srv/beta");
    SetText(*d, D::IdLastDir, "/typed");
    d->CloseWindow(1);
    Q::Settings s = Q::ReadSettings();
    EXPECT_EQ(s.BetaFilename, "/srv/beta/");
    EXPECT_FALSE(s.AutoBeta);
    // The download folder is kept as typed.
    EXPECT_EQ(s.LastDir, "/typed");
}

TEST_F(DropBoxDlgTest, CancelWritesNothing) {
    auto d = Open();
    SetText(*d, D::IdRetries, "9");
    // After Cancel the key still holds no values, so even the default retry limit of 3 is not
    // written.
    d->CloseWindow(2);
    owl::TRegKey key(HKEY_CLASSES_ROOT, Q::KeyPath());
    EXPECT_EQ(key.GetValueCount(), 0u);
}

// "Text limit N" counts the terminating zero: N - 1 characters.
TEST_F(DropBoxDlgTest, EditFieldsTakeTheirStatedLengths) {
    auto d = Open();
    testsupport::ExpectFieldsTakeTheirLengths(
        *d, {{4201, 5, '9'}, {4202, 127, 'l'}, {4204, 127, 'r'}, {4206, 127, 'b'}});
}

}  // namespace
