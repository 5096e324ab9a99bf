// Renders a dialog resource to a PNG file, so that a person can see what a
// dialog looks like without a display:
//   dialog_snapshot [dialog-id [file.png]]
// With no id it renders the tests' own model dialog.
#include "app/about_dialog.h"
#include "app/message_dialog.h"
#include "app/statistics_thread.h"
#include "app/usage_report.h"
#include "app/version_dialog.h"
#include "platform/owl/dialog.h"
#include "resources/app_dialogs.h"
#include "resources/app_version.h"
#include "resources/ftp_dialogs.h"
#include "resources/local_simple_dialogs.h"
#include "resources/mail_dialogs.h"
#include "resources/net_dialogs.h"
#include "resources/program_dialogs.h"
#include "resources/prop_dialogs.h"
#include "resources/resources.h"
#include "resources/telnet_dialogs.h"
#include "resources/wallpaper_dialogs.h"
#include "tests/dialogs/model_dialog.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Each key is paired with the text that main stores as the statistics thread's current value for
// it, so the version and message dialogs that read those values render with filled fields instead
// of empty ones.
std::vector<std::pair<std::string, std::string>> SampleInfo() {
    return {
        {"CRV", "1.17"},
        {"CRD", "11/28/2026"},
        {"CRF1", "This release adds wallpaper downloads from any web camera, a"},
        {"CRF2", "faster FTP directory sync and many small mends."},
        {"CRF3", "*"},
        {"CRF4", "Upgrading keeps every job and setting."},
        {"CRCF", "ftp.merrowind.example/pub/quillan/ql117.zip"},
        {"CRCH", "www.merrowind.example/quillan/release.html"},
        {"CBV", "1.0d4"},
        {"CBD", "10/02/2026"},
        {"CBF1", "No beta is being tested at the moment."},
        {"CBCF", "ftp.merrowind.example/pub/quillan/beta/ql10d4.zip"},
        {"CBCH", "www.merrowind.example/quillan/beta.html"},
        {"MSGD", "12/10/2026"},
        {"MSG01", "The information server moves to a new address on January 5."},
        {"MSG02", "Nothing needs to be done: Quillan finds it by itself."},
        {"MSG03", "*"},
        {"MSG04", "Thank you for using Quillan!"},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only when the caller has not chosen one, so the tool runs
    // without a display but still honors an explicit choice; it must come before the QApplication
    // constructor, which reads the variable.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    resources::Install();
    // Every dialog family and the model dialog are registered before Create, because Create looks
    // the resource up by id; an id that none of them registers makes Create fail and main return
    // 1.
    resources::RegisterFtpDialogResources();
    resources::RegisterAppDialogResources();
    resources::RegisterLocalSimpleDialogResources();
    resources::RegisterNetDialogResources();
    resources::RegisterProgramDialogResources();
    resources::RegisterPropDialogResources();
    resources::RegisterMailDialogResources();
    resources::RegisterTelnetDialogResources();
    resources::RegisterWallpaperDialogResources();
    testdlg::RegisterResource();

    // A non-numeric first argument makes atoi return 0. The default file name comes from the id:
    // "dialog_snapshot 4200" writes dialog-4200.png in the working directory.
    int id = argc > 1 ? std::atoi(argv[1]) : testdlg::kDialogId;
    std::string file = argc > 2 ? argv[2] : "dialog-" + std::to_string(id) + ".png";

    // The dialogs that fill themselves from the program's data are shown
    // filled, with sample information.
    resources::DeclareProgramVersion();
    MachineId = 0x0012ABCD;
    // The statistics object lives until main returns, so the version and message dialogs that are
    // given its address can still read it while they render.
    TStatThread stats(nullptr);
    for (const auto& [key, value] : SampleInfo())
        stats.SetCurrentInfoValue(key, value);
    testdlg::Model model;
    std::unique_ptr<owl::TDialog> made;
    // Only the dialogs that fill their own fields get their own classes; any other id is shown
    // through a plain TDialog, with the resource's controls as they stand.
    if (id == testdlg::kDialogId)
        made = std::make_unique<testdlg::TModelDialog>(nullptr, model);
    else if (id == resources::IDD_ABOUT)
        made = std::make_unique<TQuillanAboutDlg>(nullptr, id);
    else if (id == resources::IDD_VERSIONINFO)
        made = std::make_unique<TVersionDlg>(&stats, nullptr, id);
    else if (id == resources::IDD_CURRENTMESSAGE)
        made = std::make_unique<TMessageDlg>(&stats, nullptr, id);
    else
        made = std::make_unique<owl::TDialog>(nullptr, id);
    owl::TDialog& dialog = *made;
    if (!dialog.Create()) {
        std::fprintf(stderr, "no dialog resource %d\n", id);
        return 1;
    }
    // Pending events run before the grab, so the image shows the widgets after they have been laid
    // out and painted.
    QApplication::processEvents();
    // grab paints the widget into a pixmap even offscreen, and save picks the image format from
    // the file's suffix.
    if (!dialog.GetWidget()->grab().save(QString::fromStdString(file))) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    // On success only the written path is printed, on stdout, so a calling script can pick it up.
    std::printf("%s\n", file.c_str());
    return 0;
}
