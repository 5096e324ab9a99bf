#pragma once

#include "platform/owl/dialog.h"
#include "resources/ids.h"

#include <memory>

namespace owl {
class TModule;
class TStatic;
}

// The version resource of the program file, read once: texts point into the
// version data and stay valid while the object lives.
class TProjectRCVersion {
public:
    explicit TProjectRCVersion(owl::TModule* module);
    virtual ~TProjectRCVersion();
    TProjectRCVersion(const TProjectRCVersion&) = delete;
    TProjectRCVersion& operator=(const TProjectRCVersion&) = delete;

    // False without version data or without the entry.
    bool GetProductName(const char*& text);
    bool GetProductVersion(const char*& text);
    bool GetLegalCopyright(const char*& text);
    bool GetSpecialBuild(const char*& text);

private:
    bool Query(const char* key, const char*& text);

    // Rewritten after loading as (language << 16) | code page.
    unsigned* Translation = nullptr;
    std::unique_ptr<unsigned char[]> VersionData;
};

// The about box: product name, version, copyright and the installation id.
class TQuillanAboutDlg : public owl::TDialog {
public:
    TQuillanAboutDlg(owl::TWindow* parent, int resId = resources::IDD_ABOUT,
                     owl::TModule* module = nullptr);
    void SetupWindow() override;

private:
    owl::TStatic* Product;
    owl::TStatic* Version;
    owl::TStatic* Copyright;
    owl::TStatic* Machine;
};
