// The main window on a desktop (Xvfb with a window manager): why the log
// cannot be written stays on the error bar through a run's own texts, and
// File > Properties, driven from the keyboard, saves another setting with the
// failing name left as it was, and takes a name typed only when the log can
// be written by it.
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "app/application.h"
#include "app/error_bar.h"
#include "app/main_client.h"
#include "app/main_frame.h"
#include "app/program_state.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "resources/ids.h"
#include "tests/app/forget_program_state.h"
#include "tests/support/desktop_application.h"
#include "tests/support/test_env.h"
#include "tests/support/ui_pump.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace {

namespace x11 = testenv::x11;
using namespace std::chrono_literals;

[[maybe_unused]] const ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new testenv::DesktopApplication("app_log_desktop_test"));

// Hang guards only: a window manager under load maps windows late.
constexpr int kShownMs = 15000;
constexpr int kRunMs = 30000;
constexpr int kDrivenMs = 90000;

const std::string Completed = "job(346) Completed Successfully...";

// A job of one Set User Variable action: it succeeds without the log.
void StoreJob(short id, const std::string& description) {
    RegisterNetActionKinds();  // the program's own connection settings
    RegisterLocalActionKinds();
    TJob job(id);
    job.Description.Set(description);
    job.Actions.push_back(CreateJobAction(28, job.KeyPath(), 0x40));
    job.SaveToRegistry();
}

TJob* FindJob(const std::string& description) {
    for (TJob* job : JobList)
        if (job->GetDescription() == description)
            return job;
    return nullptr;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error bar's message field (its other field is the clock, a label).
QFrame* MessageField() {
    for (QFrame* frame : ErrorBar->GetWidget()->findChildren<QFrame*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QLabel*>(frame))
            return frame;
    return nullptr;
}

// The screen shows the field as it draws itself now.
bool OnScreenAsDrawn(QWidget* widget) {
    QWindow* handle = widget->window()->windowHandle();
    if (!handle || !handle->isExposed())
        return false;
    const QPoint at = widget->mapTo(widget->window(), QPoint(0, 0));
    const QImage screen = widget->screen()
                              ->grabWindow(widget->window()->winId(), at.x(), at.y(),
                                           widget->width(), widget->height())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    return screen == widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs the job as a run request does and waits until it has completed.
bool RunToCompletion(TQuillanDlgClient& client, TJob& job) {
    {
        std::lock_guard guard(job.Lock);
        job.Status.Set("");
    }
    client.RunJobByName(job.GetDescription());
    return testenv::PumpUntil([&] { return job.GetStatus() == "Completed Successfully..."; },
                              kRunMs);
}

std::uint32_t ShownClient(const std::string& title) {
    std::uint32_t window = 0;
    testenv::WaitUntil([&] {
        window = x11::FindClient(title);
        return window && x11::StateOf(window) == testenv::WindowState::Normal;
    });
    return window;
}

// Types `name` into the dialog's "Log Filename:" field and presses Enter.
void TypeLogName(std::uint32_t dialog, const std::string& name) {
    EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(dialog)}), 0);
    EXPECT_EQ(testenv::Xdotool({"key", "--clearmodifiers", "alt+l", "ctrl+a", "BackSpace"}), 0);
    EXPECT_EQ(testenv::Xdotool({"type", "--delay", "20", name}), 0);
    EXPECT_EQ(testenv::Xdotool({"key", "Return"}), 0);
}

// Whether the dialog's "Log All Actions" box is ticked, asked of the UI
// thread from the thread that drives the desktop.
bool LogAllTicked() {
    bool ticked = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            for (QWidget* widget : QApplication::allWidgets())
                if (auto* box = qobject_cast<QCheckBox*>(widget))
                    ticked = ticked || (box->text() == "Log &All Actions" && box->isChecked());
        },
        Qt::BlockingQueuedConnection);
    return ticked;
}

TEST(LogOnTheDesktop, AFailureStaysOnTheErrorBarThroughRunsUntilANameThatWorks) {
    const std::string missing = testenv::TempPath("no-such-folder") + "/quillan.log";
    const std::string failure =
        "Cannot write the log file " + missing + ": No such file or directory";
    const std::string works = testenv::TempPath("quillan.log");
    StoreJob(0x0131, "Nightly");
    TAppSettings& s = AppSettings();
    s.NoSplash.Set(true);
    s.Survey01.Set("REFUSED");
    s.LogFilename.Set(missing);
    s.Flush();

    auto app = std::make_unique<TQuillanApp>();
    app->InitInstance();
    TQuillanDlgClient* client = app->GetClient();
    TSDIDecFrame* frame = app->GetFrame();
    ASSERT_TRUE(client && frame && ErrorBar);
    const auto frameWindow = std::uint32_t(frame->GetWidget()->winId());
    ASSERT_TRUE(testenv::PumpUntil(
        [&] { return x11::StateOf(frameWindow) == testenv::WindowState::Normal; }, kShownMs));
    QFrame* message = MessageField();
    ASSERT_NE(message, nullptr);
    TJob* job = FindJob("Nightly");
    ASSERT_NE(job, nullptr);

    // Twice: the second run is told nothing new about the log, and its own
    // texts come after the failure all the same.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(RunToCompletion(*client, *job)) << job->GetStatus();
        EXPECT_EQ(job->LastRunStatus.Get(), 1);
        EXPECT_EQ(ErrorBar->GetShownText(), failure) << "after \"" << Completed << "\"";
        EXPECT_TRUE(testenv::PumpUntil([&] { return OnScreenAsDrawn(message); }, kShownMs));
    }

    // File > Properties with the failing name left as it was: "Log All
    // Actions" ticked and OK save at once, and the error line keeps the
    // failure.
    ASSERT_FALSE(AppSettings().LogAll.Get());
    std::atomic<bool> driven{false};
    std::atomic<bool> boxShown{false};
    std::thread driver([&] {
        if (const std::uint32_t dialog = ShownClient("Program Properties")) {
            EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(dialog)}), 0);
            // The mnemonic clicks the box a moment later; OK waits for it.
            EXPECT_EQ(testenv::Xdotool({"key", "--clearmodifiers", "alt+a"}), 0);
            EXPECT_TRUE(testenv::WaitUntil(LogAllTicked));
            EXPECT_EQ(testenv::Xdotool({"key", "Return"}), 0);
            if (!testenv::WaitUntil([] { return x11::FindClient("Program Properties") == 0; })) {
                boxShown = x11::FindClient("Log File Error") != 0;
                // Not left for the test to hang on.
                testenv::Xdotool({"key", "Return"});
                testenv::WaitUntil([] { return x11::FindClient("Log File Error") == 0; });
                testenv::Xdotool({"windowactivate", std::to_string(dialog)});
                testenv::Xdotool({"key", "Escape"});
            }
        }
        driven = true;
    });
    client->PostMessage(win32::WM_COMMAND, resources::CM_PROGRAMPROPERTIES, 0);
    bool done = testenv::PumpUntil([&] { return driven.load(); }, kDrivenMs);
    driver.join();
    ASSERT_TRUE(done);
    EXPECT_FALSE(boxShown) << "the name left as it was held up the other settings";
    EXPECT_TRUE(AppSettings().LogAll.Get());
    EXPECT_EQ(AppSettings().LogFilename.Get(), missing);
    EXPECT_EQ(ErrorBar->GetShownText(), failure);
    EXPECT_TRUE(testenv::PumpUntil([&] { return OnScreenAsDrawn(message); }, kShownMs));

    // File > Properties: a name pasted with a blank before its "/" is refused
    // in a box, and the dialog stays for a full name that works.
    driven = false;
    boxShown = false;
    std::thread typist([&] {
        const std::uint32_t dialog = ShownClient("Program Properties");
        if (dialog) {
            TypeLogName(dialog, " " + works);
            if (const std::uint32_t box = ShownClient("Log File Error")) {
                boxShown = true;
                EXPECT_EQ(testenv::Xdotool({"windowactivate", "--sync", std::to_string(box)}), 0);
                EXPECT_EQ(testenv::Xdotool({"key", "Return"}), 0);
                testenv::WaitUntil([] { return x11::FindClient("Log File Error") == 0; });
            }
            EXPECT_NE(x11::FindClient("Program Properties"), 0u) << "closed on a refused name";
            TypeLogName(dialog, works);
            if (!testenv::WaitUntil([] { return x11::FindClient("Program Properties") == 0; })) {
                // Not left for the test to hang on.
                testenv::Xdotool({"windowactivate", std::to_string(dialog)});
                testenv::Xdotool({"key", "Escape"});
            }
        }
        driven = true;
    });
    client->PostMessage(win32::WM_COMMAND, resources::CM_PROGRAMPROPERTIES, 0);
    done = testenv::PumpUntil([&] { return driven.load(); }, kDrivenMs);
    typist.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(boxShown) << "no box said why the name with a blank first was refused";
    EXPECT_EQ(AppSettings().LogFilename.Get(), works);
    struct stat info {};
    EXPECT_EQ(::stat(works.c_str(), &info), 0) << "the name was tried by opening it";
    EXPECT_EQ(ErrorBar->GetShownText(), Completed) << "the hold ends with the name";

    ASSERT_TRUE(RunToCompletion(*client, *job));
    EXPECT_EQ(ErrorBar->GetShownText(), Completed);
    EXPECT_NE(ReadFile(works).find(Completed), std::string::npos) << ReadFile(works);
    EXPECT_TRUE(testenv::PumpUntil([&] { return OnScreenAsDrawn(message); }, kShownMs));
    app.reset();
    // Dropped without running to its end, the program leaves its tray icon,
    // and the icon's removal waits among the posted events.
    owl::TTrayService::Get().Clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    AppSettings().LogFilename.Set("");
    AppSettings().LogAll.Set(false);
}

}  // namespace
