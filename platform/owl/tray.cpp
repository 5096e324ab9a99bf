/*
 * Keeps every notification-area icon in one process-wide map from id to state, guarded by a
 * recursive mutex. Add and Modify change that state at once, then hand copies of the picture and
 * tip to ApplyOnUiThread, which makes or updates the Qt tray icon on the UI thread, queued there
 * when called from another thread. Qt activation reasons come back as the mouse message numbers
 * below and go through Notify to the icon's function. Delete erases the entry first and then
 * deletes the Qt icon on the UI thread.
 */
#include "platform/owl/tray.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSystemTrayIcon>
#include <QThread>

namespace owl {

namespace {

// Win32 mouse message numbers, handed to the notify functions as the mouse message.
constexpr win32::UINT WM_LBUTTONUP = 0x0202;
constexpr win32::UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr win32::UINT WM_RBUTTONUP = 0x0205;

// Without an application object there is no UI thread, and ApplyOnUiThread then runs its work
// directly.
bool OnUiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

TTrayService& TTrayService::Get() {
    // A function-local static, made on the first call and kept until program end; the queued work
    // and the Qt signal handlers rely on it outliving them.
    static TTrayService service;
    return service;
}

bool TTrayService::HasDesktop() {
    // Tray icons need a widget application (not a plain QCoreApplication) and a real platform
    // plugin; offscreen and minimal have no desktop.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

bool TTrayService::IsAvailable() const {
    if (AvailableForTest)
        return *AvailableForTest;
    return HasDesktop() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool TTrayService::Add(win32::UINT id, const TPicture* picture, const std::string* tip,
                       TNotify notify) {
    {
        std::lock_guard lock(Lock);
        // A duplicate id is refused and the existing entry is left untouched.
        if (Icons.count(id))
            return false;
        TIcon& icon = Icons[id];
        icon.NotifyFn = std::move(notify);
        if (tip)
            icon.Tip = *tip;
        if (picture)
            ++icon.PictureChanges;
    }
    // The copies are shared so that queued work still holds them after the caller's objects are
    // gone. Add always passes a tip, empty when none was given, so a new Qt icon gets its tooltip
    // set too.
    ApplyOnUiThread(id, picture ? std::make_shared<TPicture>(*picture) : nullptr,
                    std::make_shared<std::string>(tip ? *tip : std::string()));
    return true;
}

bool TTrayService::Modify(win32::UINT id, const TPicture* picture, const std::string* tip) {
    {
        std::lock_guard lock(Lock);
        auto it = Icons.find(id);
        if (it == Icons.end())
            return false;
        if (tip)
            it->second.Tip = *tip;
        if (picture)
            ++it->second.PictureChanges;
    }
    // Nothing to change: nothing to redraw.
    if (!picture && !tip)
        return true;
    // Here a null tip stays null, and the Qt icon keeps the tooltip it has.
    ApplyOnUiThread(id, picture ? std::make_shared<TPicture>(*picture) : nullptr,
                    tip ? std::make_shared<std::string>(*tip) : nullptr);
    return true;
}

bool TTrayService::Delete(win32::UINT id) {
    QSystemTrayIcon* qt = nullptr;
    {
        std::lock_guard lock(Lock);
        auto it = Icons.find(id);
        if (it == Icons.end())
            return false;
        // The entry is erased before the Qt icon is deleted, so queued work for this id finds no
        // entry and does nothing.
        qt = it->second.Qt;
        Icons.erase(it);
    }
    if (!qt)
        return true;
    if (OnUiThread())
        delete qt;
    else
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [qt] { delete qt; }, Qt::QueuedConnection);
    return true;
}

void TTrayService::ApplyOnUiThread(win32::UINT id, std::shared_ptr<TPicture> picture,
                                   std::shared_ptr<std::string> tip) {
    // The id is looked up again when the work runs, so an icon deleted between queuing and running
    // is skipped.
    auto apply = [this, id, picture, tip] {
        std::lock_guard lock(Lock);
        auto it = Icons.find(id);
        if (it == Icons.end())
            return;
        TIcon& icon = it->second;
        // Made also while no tray host runs: the icon shows up as soon as
        // one starts.
        if (!icon.Qt && HasDesktop()) {
            // Made only here, on the UI thread, and owned through the raw pointer in the entry.
            icon.Qt = new QSystemTrayIcon();
            QObject::connect(icon.Qt, &QSystemTrayIcon::activated,
                             [this, id](QSystemTrayIcon::ActivationReason reason) {
                                 switch (reason) {
                                     case QSystemTrayIcon::Trigger:
                                         Notify(id, WM_LBUTTONUP);
                                         break;
                                     case QSystemTrayIcon::DoubleClick:
                                         // The second click of a double click
                                         // also ends in a button release.
                                         Notify(id, WM_LBUTTONDBLCLK);
                                         Notify(id, WM_LBUTTONUP);
                                         break;
                                     case QSystemTrayIcon::Context:
                                         Notify(id, WM_RBUTTONUP);
                                         break;
                                     default:
                                         break;
                                 }
                             });
        }
        if (!icon.Qt)
            return;
        if (picture)
            icon.Qt->setIcon(PictureToIcon(*picture));
        if (tip)
            icon.Qt->setToolTip(QString::fromStdString(*tip));
        // Shown only with a picture: an icon without one is refused, with a
        // warning on every start.
        if (!icon.Qt->isVisible() && !icon.Qt->icon().isNull())
            icon.Qt->show();
    };
    // With no application object the work runs at once; HasDesktop is then false, so only the map
    // changes.
    if (OnUiThread() || !QCoreApplication::instance())
        apply();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), apply, Qt::QueuedConnection);
}

bool TTrayService::IsPresent(win32::UINT id) const {
    std::lock_guard lock(Lock);
    return Icons.count(id) != 0;
}

std::string TTrayService::GetTip(win32::UINT id) const {
    std::lock_guard lock(Lock);
    auto it = Icons.find(id);
    return it == Icons.end() ? std::string() : it->second.Tip;
}

int TTrayService::GetPictureChanges(win32::UINT id) const {
    std::lock_guard lock(Lock);
    auto it = Icons.find(id);
    return it == Icons.end() ? 0 : it->second.PictureChanges;
}

// The function is copied under the lock and called after it is released, so it may add, change or
// delete icons, even this one, and other threads are not held up while it runs.
void TTrayService::Notify(win32::UINT id, win32::UINT mouseMessage) {
    TNotify fn;
    {
        std::lock_guard lock(Lock);
        auto it = Icons.find(id);
        if (it == Icons.end())
            return;
        fn = it->second.NotifyFn;
    }
    if (fn)
        fn(id, mouseMessage);
}

// The Qt icons are deleted at once, under the lock, rather than queued to the UI thread.
void TTrayService::Clear() {
    std::lock_guard lock(Lock);
    for (auto& [id, icon] : Icons)
        delete icon.Qt;
    Icons.clear();
}

}  // namespace owl
