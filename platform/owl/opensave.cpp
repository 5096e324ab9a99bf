/*
 * Shows the common open and save dialogs with Qt. Execute gathers the dialog's parameters into a
 * FileDialogCall. It then either hands the call to the installed hook, cancels when Qt runs
 * offscreen, or builds a QFileDialog from the title, the converted filter, the start path and the
 * flags. Only an accepted choice writes back into the shared TData.
 */
#include "platform/owl/opensave.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <utility>

namespace owl {

namespace {

std::mutex hookMutex;
FileDialogHook fileDialogHook;

// "Text|*.a;*.b|Text|*|" becomes Qt's "Text (*.a *.b);;Text (*)"; "*.*"
// means every file.
QString QtFilter(const std::string& filter) {
    QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read in name and pattern pairs, and a leftover last part is skipped. The empty
    // piece after a trailing "|" is one such leftover.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QLatin1String("*.*"), QLatin1String("*"));
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns.trimmed());
    }
    return filters.join(QLatin1String(";;"));
}

}  // namespace

// Returns the hook it replaces, so a caller can put the old one back later.
FileDialogHook SetFileDialogHook(FileDialogHook hook) {
    std::lock_guard lock(hookMutex);
    return std::exchange(fileDialogHook, std::move(hook));
}

TOpenSaveDialog::TOpenSaveDialog(TWindow* parent, TData& data, const char* title, bool save)
    : Parent(parent), Data(data), Title(title ? title : ""), Save(save) {}

int TOpenSaveDialog::Execute() {
    FileDialogCall call{Save,
                        Parent ? Parent->GetHandle() : 0,
                        Title,
                        Data.Filter,
                        Data.InitialDir,
                        Data.FileName,
                        Data.Flags};
    FileDialogHook hook;
    {
        std::lock_guard lock(hookMutex);
        hook = fileDialogHook;
    }
    std::optional<std::string> chosen;
    if (hook) {
        chosen = hook(call);
    } else if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // With no display there is nothing to show, so the dialog reports the problem on stderr
        // and ends as Cancel.
        std::fprintf(stderr, "%s: no display to choose a file on\n", Title.c_str());
    } else {
        QWidget* owner = Parent && Parent->GetWidget() ? Parent->GetWidget()->window() : nullptr;
        // The start is InitialDir joined to FileName with "/", or whichever one is set. For
        // example, "/tmp" and "a.txt" give "/tmp/a.txt".
        QString start = QString::fromStdString(Data.InitialDir);
        if (!Data.FileName.empty())
            start = start.isEmpty()
                        ? QString::fromStdString(Data.FileName)
                        : start + QLatin1Char('/') + QString::fromStdString(Data.FileName);
        QFileDialog dialog(owner, QString::fromStdString(Title), QString(), QtFilter(Data.Filter));
        dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // An open dialog without "file must exist" names a file still to be
        // made (a download's target), so a new name is accepted.
        const bool mustExist = !Save && (Data.Flags & OFN_FILEMUSTEXIST);
        dialog.setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        // A desktop's own open dialog may insist on an existing file.
        if (!Save && !mustExist)
            dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Saving over an existing file asks for confirmation only when OFN_OVERWRITEPROMPT is set.
        if (!(Data.Flags & OFN_OVERWRITEPROMPT))
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!start.isEmpty())
            dialog.selectFile(start);
        // Only the first selected file is used.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front().toStdString();
    }
    // On Cancel, Data.FileName keeps the name that was proposed.
    if (!chosen)
        return win32::IDCANCEL;
    Data.FileName = *chosen;
    return win32::IDOK;
}

// The template id and the module are accepted but not used.
TFileOpenDialog::TFileOpenDialog(TWindow* parent, TData& data, int, const char* title, TModule*)
    : TOpenSaveDialog(parent, data, title, false) {}

TFileSaveDialog::TFileSaveDialog(TWindow* parent, TData& data, int, const char* title, TModule*)
    : TOpenSaveDialog(parent, data, title, true) {}

}  // namespace owl
