/*
 * Prepares the Qt platform and event loop from the environment, then owns the QApplication and the
 * main window and runs the start-up, loop and shut-down sequence. PrepareDisplay and
 * EventLoopNeedsGlib must run before the QApplication is made, since Qt reads the platform and the
 * loop choice when it is built; the constructor calls them in that order. A file-wide pointer
 * records the registered application. The nested pump functions share a depth counter with the
 * blocking hook that each constructor installs, so a name look-up waiting on the UI thread keeps
 * handling messages.
 */
#include "platform/owl/applicat.h"

#include "platform/owl/framewin.h"
#include "platform/win32/window.h"
#include "platform/winsock/winsock.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTimer>

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace owl {

namespace {

// Set by each constructor; the destructor clears it only while it still points at that object.
TApplication* applicationObject = nullptr;
// Counts nesting through PumpWaitingMessages, WaitForMessages and the look-up hook's wait together
// against kMaxPumpDepth.
int pumpDepth = 0;
// Nested pumps beyond this depth would only be runaway recursion.
constexpr int kMaxPumpDepth = 32;

bool PlatformChosenByUser() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Whether the X server that DISPLAY names on this machine answers, so that a
// stale DISPLAY falls back quietly. Remote displays are left to Qt.
bool LocalDisplayAnswers(const std::string& display) {
    std::string rest = display;
    // Cutting four characters keeps the colon: "unix:0" becomes ":0". A host before the colon, as
    // in "host:0", is a remote display and is not probed.
    if (rest.rfind("unix:", 0) == 0)
        rest = rest.substr(4);
    if (rest.empty() || rest[0] != ':')
        return true;
    // The number runs from after the colon up to any screen suffix: ":1.0" gives "1", so the
    // socket tried is /tmp/.X11-unix/X1.
    std::string number = rest.substr(
        1, rest.find('.') == std::string::npos ? std::string::npos : rest.find('.') - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return true;
    const std::string path = "/tmp/.X11-unix/X" + number;
    // The abstract socket is tried first (a zero byte before the name), then the file; either one
    // answering is enough.
    for (bool abstract : {true, false}) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        // The abstract name's length counts no terminating zero, while the file path's counts one.
        socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        close(fd);
        if (connected)
            return true;
    }
    return false;
}

// The desktops on which Qt picks its GTK theme, as it names them.
bool GtkDesktop() {
    std::string names;
    if (Set("XDG_CURRENT_DESKTOP"))
        names = std::getenv("XDG_CURRENT_DESKTOP");
    else if (Set("DESKTOP_SESSION"))
        names = std::getenv("DESKTOP_SESSION");
    else if (Set("GNOME_DESKTOP_SESSION_ID"))
        names = "GNOME";
    // Upper-cased, so case is ignored. The value may be a colon list: "ubuntu:GNOME" is checked as
    // "UBUNTU" and "GNOME", and one match is enough.
    for (char& c : names)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    static const char* const gtkDesktops[] = {"GNOME", "X-CINNAMON", "UNITY", "MATE", "XFCE",
                                              "LXDE"};
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(':', start);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(start, end - start);
        for (const char* desktop : gtkDesktops)
            if (name == desktop)
                return true;
        start = end + 1;
    }
    return false;
}

bool GtkThemeInstalled() {
    QStringList folders = QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH"))
                              .split(QDir::listSeparator(), Qt::SkipEmptyParts);
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    for (const QString& folder : folders)
        if (!QDir(folder + QStringLiteral("/platformthemes"))
                 .entryList({QStringLiteral("*gtk*")}, QDir::Files)
                 .isEmpty())
            return true;
    return false;
}

QtMessageHandler previousHandler = nullptr;

// The offscreen platform notes every window it cannot size from hints; that
// says nothing to a user who was already told there is no display.
void HeadlessMessageHandler(QtMsgType type, const QMessageLogContext& context,
                            const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

// A look-up on the UI thread lets its messages be handled while it waits,
// so Stop and the close reach it.
winsock::TBlockingHook LookUpHook() {
    return {
        [] { return win32::IsUiThread(); },
        [](const std::function<bool()>& finished, int waitMs) {
            if (pumpDepth >= kMaxPumpDepth)
                return false;
            // The deadline is fixed once, so each wait takes only what is left: with waitMs 500
            // and a message after 200 ms, the next wait is at most about 300 ms.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            while (!finished()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                WaitForMessages(win32::DWORD(left.count()));
                PumpWaitingMessages();
            }
            return true;
        },
        [] { win32::PostToUiThread([] {}); },
    };
}

}  // namespace

TApplication* GetApplicationObject() {
    return applicationObject;
}

bool PrepareDisplay(const std::string&) {
    // A platform the user named is left alone; it counts as headless only when it is exactly
    // "offscreen".
    if (PlatformChosenByUser())
        return std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0;
    if (Set("DISPLAY") && LocalDisplayAnswers(std::getenv("DISPLAY"))) {
        // Each list lets Qt fall back to the next platform when one fails to start, with offscreen
        // last.
        setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
        return false;
    }
    if (Set("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "wayland;xcb;offscreen", 1);
        return false;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

bool EventLoopNeedsGlib() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Only the exact value skips glib; "xcb;offscreen" still goes on to the theme checks.
    if (platform && std::strcmp(platform, "offscreen") == 0)
        return false;
    if (Set("QT_QPA_PLATFORMTHEME")) {
        std::string theme = std::getenv("QT_QPA_PLATFORMTHEME");
        for (char& c : theme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return theme.find("gtk") != std::string::npos;
    }
    return GtkDesktop() && GtkThemeInstalled();
}

TApplication::TApplication(const std::string& name, int& argc, char** argv)
    : TModule(name), Argc(argc) {
    // Read before PrepareDisplay sets QT_QPA_PLATFORM itself, so the notice below appears only
    // when the user did not choose the platform.
    bool chosen = PlatformChosenByUser();
    PrepareDisplay(name);
    // Qt's own loop costs less at every wake-up than glib's; a GTK theme's
    // native dialogs need glib's. Programs the jobs start get the
    // environment as it was.
    const bool plainLoop = !Set("QT_NO_GLIB") && !EventLoopNeedsGlib();
    if (plainLoop)
        setenv("QT_NO_GLIB", "1", 1);
    // Argc is declared before OwnedApp and so outlives it, as QApplication requires of the argc it
    // is given.
    OwnedApp = std::make_unique<QApplication>(Argc, argv);
    if (plainLoop)
        unsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QString::fromStdString(name));
    if (IsHeadless())
        previousHandler = qInstallMessageHandler(HeadlessMessageHandler);
    if (!chosen && IsHeadless())
        std::fprintf(stderr, "%s: no display found; running without windows\n", name.c_str());
    for (int i = 0; i < argc; ++i)
        Arguments.emplace_back(argv[i]);
    applicationObject = this;
    winsock::WSASetBlockingHook(LookUpHook());
}

TApplication::TApplication(const std::string& name) : TModule(name) {
    for (const QString& argument : QCoreApplication::arguments())
        Arguments.push_back(argument.toStdString());
    applicationObject = this;
    winsock::WSASetBlockingHook(LookUpHook());
}

TApplication::~TApplication() {
    MainWindow.reset();
    // The program ends with its own Qt application; a borrowed one (tests)
    // goes on.
    if (OwnedApp)
        win32::ShutdownMessaging();
    // Only the registered application clears the pointer and the hook, so destroying another
    // TApplication leaves both in place.
    if (applicationObject == this) {
        applicationObject = nullptr;
        winsock::WSASetBlockingHook({});
    }
    OwnedApp.reset();
}

int TApplication::Run() {
    InitApplication();
    win32::TakeQuitMessage(nullptr);
    InitInstance();
    // A close during start-up (a dialog's nested loop took its quit) ends
    // the program rather than leave a loop running with no window.
    int status = 0;
    // A quit message already waiting after InitInstance gives the exit status, and the loop is
    // never entered.
    if (!win32::TakeQuitMessage(&status))
        status = QCoreApplication::exec();
    win32::ShutdownMessaging();
    return TermInstance(status);
}

void TApplication::InitInstance() {
    InitMainWindow();
    if (MainWindow) {
        MainWindow->SetFlag(wfMainWindow);
        if (MainWindow->Create())
            MainWindow->ShowWindow(nCmdShow);
    }
}

void TApplication::SetMainWindow(std::unique_ptr<TFrameWindow> window) {
    if (MainWindow)
        MainWindow->ClearFlag(wfMainWindow);
    MainWindow = std::move(window);
    if (MainWindow)
        MainWindow->SetFlag(wfMainWindow);
}

bool TApplication::PumpWaitingMessages() {
    return owl::PumpWaitingMessages();
}

void TApplication::WaitForMessages(win32::DWORD maxWaitMs) {
    owl::WaitForMessages(maxWaitMs);
}

bool PumpWaitingMessages() {
    if (pumpDepth >= kMaxPumpDepth)
        return false;
    ++pumpDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    win32::DispatchQueuedMessages();
    --pumpDepth;
    return true;
}

void WaitForMessages(win32::DWORD maxWaitMs) {
    if (pumpDepth >= kMaxPumpDepth)
        return;
    ++pumpDepth;
    // The single-shot timer is itself an event, so the wait below returns by maxWaitMs at the
    // latest. It stops when it goes out of scope.
    QTimer bound;
    bound.setSingleShot(true);
    // QTimer takes an int, so the wait is capped at 2^30 ms; a DWORD such as 0xFFFFFFFF would not
    // fit.
    bound.start(int(std::min<win32::DWORD>(maxWaitMs, 1u << 30)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    --pumpDepth;
}

bool TApplication::IsHeadless() const {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

}  // namespace owl
