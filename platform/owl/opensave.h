#pragma once

#include "platform/owl/window.h"

#include <functional>
#include <optional>
#include <string>

namespace owl {

// Flags of the common file dialogs.
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// The common file dialog: the filter is "Name|pattern|Name|pattern|" as the
// system writes it (patterns separated by ';').
class TOpenSaveDialog {
public:
    struct TData {
        explicit TData(DWORD flags = 0, const char* filter = nullptr,
                       const char* initialDir = nullptr, const char* defExt = nullptr)
            : Flags(flags),
              Filter(filter ? filter : ""),
              InitialDir(initialDir ? initialDir : ""),
              DefExt(defExt ? defExt : "") {}
        DWORD Flags;
        std::string FileName;  // in: proposed name; out: the chosen path
        std::string Filter;
        int FilterIndex = 1;
        std::string InitialDir;
        std::string DefExt;
        DWORD Error = 0;
    };

    TOpenSaveDialog(TWindow* parent, TData& data, const char* title, bool save);
    virtual ~TOpenSaveDialog() = default;
    // IDOK with Data.FileName set, or IDCANCEL.
    int Execute();

protected:
    TWindow* Parent;
    TData& Data;
    std::string Title;
    bool Save;
};

class TFileOpenDialog : public TOpenSaveDialog {
public:
    TFileOpenDialog(TWindow* parent, TData& data, int templateId = 0, const char* title = nullptr,
                    TModule* module = nullptr);
};

class TFileSaveDialog : public TOpenSaveDialog {
public:
    TFileSaveDialog(TWindow* parent, TData& data, int templateId = 0, const char* title = nullptr,
                    TModule* module = nullptr);
};

struct FileDialogCall {
    bool save = false;
    HWND owner = 0;
    std::string title;
    std::string filter;
    std::string initialDir;
    std::string fileName;
    DWORD flags = 0;
};

// Test seam: answers every file dialog with a path, or nullopt for Cancel.
using FileDialogHook = std::function<std::optional<std::string>(const FileDialogCall&)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);

}  // namespace owl
