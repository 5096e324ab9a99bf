#pragma once

#include "resources/ids.h"

#include <string>
#include <vector>

// The main window's menu, accelerators and command hints.
namespace resources {

struct AppMenuItem {
    std::string Text;  // "" for a separator; "\t" separates the key name
    int Id = 0;        // command id; 0 for a separator or a submenu
    bool Checked = false;
    std::vector<AppMenuItem> Items;  // a submenu's items
};

struct AppAccelerator {
    int VirtualKey;
    int Id;
};

// Menu 100, one entry per pull-down.
const std::vector<AppMenuItem>& MainMenu();
// Accelerator table 100.
const std::vector<AppAccelerator>& MainAccelerators();
// The string-table entry `id`, "" when there is none.
std::string LoadString(int id);
// The hint text of a command: its string-table entry.
std::string CommandHint(int id);

}  // namespace resources
