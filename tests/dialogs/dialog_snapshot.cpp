// Renders a dialog resource to a PNG file, so that a person can see what a
// dialog looks like without a display:
//   dialog_snapshot [dialog-id [file.png]]
// With no id it renders the tests' own model dialog.
#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/owl/dialog.h"
#include "resources/app_dialogs.h"
#include "resources/ftp_dialogs.h"
#include "resources/local_simple_dialogs.h"
#include "resources/net_dialogs.h"
#include "resources/program_dialogs.h"
#include "resources/prop_dialogs.h"
#include "resources/mail_dialogs.h"
#include "resources/resources.h"
#include "resources/telnet_dialogs.h"
#include "resources/wallpaper_dialogs.h"
#include "tests/dialogs/model_dialog.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    resources::Install();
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

    int id = argc > 1 ? std::atoi(argv[1]) : testdlg::kDialogId;
    std::string file = argc > 2 ? argv[2] : "dialog-" + std::to_string(id) + ".png";

    testdlg::Model model;
    owl::TDialog plain(nullptr, id);
    testdlg::TModelDialog modelDialog(nullptr, model);
    owl::TDialog& dialog = id == testdlg::kDialogId ? modelDialog : plain;
    if (!dialog.Create()) {
        std::fprintf(stderr, "no dialog resource %d\n", id);
        return 1;
    }
    QApplication::processEvents();
    if (!dialog.GetWidget()->grab().save(QString::fromStdString(file))) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}
