// Renders the job properties dialog once per schedule kind, so that a person
// can see each layout without a display:
//   job_dialog_snapshot [folder]
// writes job_dialog-0-once.png to job_dialog-7-every.png into the folder.
#include "dialogs/job_dialog.h"
#include "engine/job.h"
#include "resources/ids.h"
#include "tests/support/test_env.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testenv::SetUp();  // a private registry: nothing of the user's is touched
    QApplication app(argc, argv);
    std::string folder = argc > 1 ? argv[1] : ".";
    const char* names[] = {"once",  "on-demand", "at-startup", "hourly",
                           "daily", "weekly",    "monthly",    "every"};
    for (short kind = 0; kind < 8; ++kind) {
        TJob job(short(0x100 + kind));
        job.Description.Set("Check the mail");
        job.Period.Set(kind);
        job.Hour.Set(14);
        job.Minute.Set(kind == 7 ? 90 : 30);
        job.Month.Set(2);
        job.Date.Set(29);
        job.Year.Set(2000);
        job.DOW.Set(5);
        job.FltStartHour.Set(8);
        job.FltStopHour.Set(18);
        for (TRegValBool* day : {&job.FltMon, &job.FltTues, &job.FltWed, &job.FltThur, &job.FltFri})
            day->Set(true);
        TJobDlg dialog(&job, nullptr, resources::IDD_JOBPROPERTIES);
        if (!dialog.Create()) {
            std::fprintf(stderr, "no dialog resource 1001\n");
            return 1;
        }
        dialog.GetWidget()->show();
        QApplication::processEvents();
        std::string file =
            folder + "/job_dialog-" + std::to_string(kind) + "-" + names[kind] + ".png";
        if (!dialog.GetWidget()->grab().save(QString::fromStdString(file))) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
        dialog.Destroy(2);
        job.DeleteFromRegistry();
    }
    return 0;
}
