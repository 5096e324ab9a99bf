#pragma once

#include "platform/owl/resource.h"
#include "platform/win32/messages.h"
#include "resources/app_dialogs.h"
#include "resources/archive_dialogs.h"
#include "resources/ftp_dialogs.h"
#include "resources/job_dialogs.h"
#include "resources/local_simple_dialogs.h"
#include "resources/mail_dialogs.h"
#include "resources/net_dialogs.h"
#include "resources/program_dialogs.h"
#include "resources/prop_dialogs.h"
#include "resources/telnet_dialogs.h"
#include "resources/wallpaper_dialogs.h"

#include <cctype>
#include <cstddef>
#include <vector>

namespace testenv {

// Every dialog resource of the program.
inline std::vector<const owl::TDialogResource*> AllDialogResources() {
    std::vector<const owl::TDialogResource*> all;
    for (const auto* list :
         {&resources::AppDialogResources(), &resources::ArchiveDialogResources(),
          &resources::FtpDialogResources(), &resources::JobDialogResources(),
          &resources::LocalSimpleDialogResources(), &resources::MailDialogResources(),
          &resources::NetDialogResources(), &resources::ProgramDialogResources(),
          &resources::PropDialogResources(), &resources::TelnetDialogResources(),
          &resources::WallpaperDialogResources()})
        for (const owl::TDialogResource& d : *list)
            all.push_back(&d);
    return all;
}

// The letter a text marks with "&" ("&&" is an ampersand), or 0.
inline char MarkedLetter(const char* text) {
    for (const char* p = text ? text : ""; p[0] && p[1]; ++p) {
        if (p[0] != '&')
            continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        return char(std::tolower(static_cast<unsigned char>(p[1])));
    }
    return 0;
}

// A static that shows a text, its marks read as marks.
inline bool IsTextLabel(const owl::TControlResource& c) {
    const win32::DWORD type = c.Style & win32::SS_TYPEMASK;
    return c.Kind == owl::TControlKind::Static && !(c.Style & win32::SS_NOPREFIX) &&
           type != win32::SS_ICON && type != win32::SS_ETCHEDHORZ && type != win32::SS_ETCHEDFRAME;
}

inline bool TakesFocus(const owl::TControlResource& c) {
    using K = owl::TControlKind;
    return c.Kind != K::Static && c.Kind != K::GroupBox && c.Kind != K::Gauge &&
           c.Kind != K::UpDown && c.Visible && !(c.Style & win32::WS_DISABLED);
}

// Where a label's Alt key leads, read from the table alone: the first entry
// after it that takes the focus, round to the start; null for none.
inline const owl::TControlResource* NextTabStop(const owl::TDialogResource& d, std::size_t label) {
    const std::size_t n = d.Controls.size();
    for (std::size_t step = 1; step < n; ++step) {
        const owl::TControlResource& c = d.Controls[(label + step) % n];
        if (TakesFocus(c))
            return &c;
    }
    return nullptr;
}

}  // namespace testenv
