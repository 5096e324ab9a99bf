#include "app/about_dialog.h"

#include "app/usage_report.h"
#include "platform/owl/control.h"
#include "platform/win32/version.h"

#include <cstdio>
#include <cstring>

TProjectRCVersion::TProjectRCVersion(owl::TModule* module) {
    (void)module;  // a program file holds one module
    char fileName[256];
    win32::GetModuleFileName(fileName, sizeof fileName);
    const win32::DWORD size = win32::GetFileVersionInfoSize(fileName);
    // Without a version resource, VersionData stays empty and every getter returns false.
    if (size == 0)
        return;
    VersionData = std::make_unique<unsigned char[]>(size);
    void* translation = nullptr;
    win32::UINT length = 0;
    if (!win32::GetFileVersionInfo(fileName, size, VersionData.get()) ||
        !win32::VerQueryValue(VersionData.get(), "\\VarFileInfo\\Translation", &translation,
                              &length) ||
        length < 4) {
        VersionData.reset();
        return;
    }
    // Translation points into VersionData, so the swap below edits the loaded copy in place, once
    // per object.
    Translation = static_cast<unsigned*>(translation);
    // Language into the high half, so the value formats as the block's name.
    std::uint32_t value;
    std::memcpy(&value, Translation, 4);
    // Example: language 0x0001 and code page 0x0002 read as 0x00020001 on a little-endian machine
    // and become 0x00010002, which formats as 00010002.
    value = (value << 16) | (value >> 16);
    std::memcpy(Translation, &value, 4);
}

TProjectRCVersion::~TProjectRCVersion() = default;

bool TProjectRCVersion::Query(const char* key, const char*& text) {
    if (!VersionData)
        return false;
    std::uint32_t translation;
    std::memcpy(&translation, Translation, 4);
    char subBlock[128];
    // Builds the path under the first translation's block; snprintf truncates any path longer than
    // the 128-byte buffer.
    std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%08lx\\%s",
                  static_cast<unsigned long>(translation), key);
    void* found = nullptr;
    win32::UINT length = 0;
    if (!win32::VerQueryValue(VersionData.get(), subBlock, &found, &length))
        return false;
    // The text points into VersionData rather than into a copy.
    text = static_cast<const char*>(found);
    return true;
}

bool TProjectRCVersion::GetProductName(const char*& text) {
    return Query("ProductName", text);
}

bool TProjectRCVersion::GetProductVersion(const char*& text) {
    return Query("ProductVersion", text);
}

bool TProjectRCVersion::GetLegalCopyright(const char*& text) {
    return Query("LegalCopyright", text);
}

bool TProjectRCVersion::GetSpecialBuild(const char*& text) {
    return Query("SpecialBuild", text);
}

TQuillanAboutDlg::TQuillanAboutDlg(owl::TWindow* parent, int resId, owl::TModule* module)
    : owl::TDialog(parent, resId, module),
      Product(new owl::TStatic(this, 22004, 255)),
      Version(new owl::TStatic(this, 22001, 255)),
      Copyright(new owl::TStatic(this, 22002, 255)),
      Machine(new owl::TStatic(this, 22003, 255)) {}

void TQuillanAboutDlg::SetupWindow() {
    owl::TDialog::SetupWindow();

    TProjectRCVersion rc(GetModule());
    const char* name = nullptr;
    const char* number = nullptr;
    if (rc.GetProductName(name) && rc.GetProductVersion(number)) {
        // The template's own text, cut to 128 characters, goes between the name and the number.
        // The fields change only when both entries exist.
        std::string label = Version->GetText().substr(0, 128);
        Version->SetText(std::string(name) + " " + label + " " + number);
        Product->SetText(name);
    }
    const char* notice = nullptr;
    if (rc.GetLegalCopyright(notice))
        Copyright->SetText(notice);
    char id[16];
    // Shows the high and low halves as four hex digits each: 0x12345678 appears as 1234-5678.
    std::snprintf(id, sizeof id, "%04X-%04X", unsigned(MachineId >> 16),
                  unsigned(MachineId & 0xFFFF));
    Machine->SetText(id);
}
