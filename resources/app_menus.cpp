/*
 * Describes the main window's menu bar, its keyboard accelerators and the status hints of commands
 * as constant tables, each built once on first use. The menu is a tree of AppMenuItem values made
 * by three small builders. Accelerators pair a virtual key with a command id, and LoadString finds
 * a hint text by command id.
 */
#include "resources/app_menus.h"

#include <map>

namespace resources {

namespace {

// A leaf item has no sub-items, so its non-zero id is the command it sends.
AppMenuItem Item(const char* text, int id, bool checked = false) {
    return AppMenuItem{text, id, checked, {}};
}
// All fields keep their defaults: empty text and id 0. Empty text is what tells a separator apart
// from a submenu, which also has id 0.
AppMenuItem Separator() {
    return AppMenuItem{};
}
// A submenu keeps id 0 and owns its items; the vector is moved in rather than copied.
AppMenuItem Popup(const char* text, std::vector<AppMenuItem> items) {
    return AppMenuItem{text, 0, false, std::move(items)};
}

}  // namespace

const std::vector<AppMenuItem>& MainMenu() {
    // The text after a tab only names the key shown beside the item. The keys themselves are bound
    // in MainAccelerators (Ins, Del and F3 here).
    static const std::vector<AppMenuItem> menu = {
        Popup("&File",
              {Item("&Enable Scheduler", CM_ENABLESCHEDULER, true), Item("&Run Job", CM_RUNJOB),
               Item("&Stop Job", CM_STOPJOB), Separator(), Item("&Disconnect", CM_DISCONNECT),
               Item("A&bort Disconnection", CM_ABORTDISCONNECT), Separator(),
               Item("&Hide When Icon", CM_HIDEWHENICON, true),
               Item("&Properties", CM_PROGRAMPROPERTIES),
               Item("De&fault Connection Properties", CM_DEFAULTCONNECTION), Separator(),
               Item("E&xit\tAlt+F4", CM_EXIT)}),
        Popup("&Edit",
              {Item("&Add Job\tIns", CM_ADDJOB), Item("&Copy Job", CM_COPYJOB), Separator(),
               Item("&Delete Job/Action\tDel", CM_DELETE), Item("Add Ac&tion", CM_ADDACTION),
               Separator(), Item("&Show Last Status", CM_SHOWLASTSTATUS, true),
               Item("Cl&ear Last Status", CM_CLEARLASTSTATUS),
               Item("Clea&r All Status", CM_CLEARALLSTATUS), Separator(),
               Item("Job/Action &Properties\tF3", CM_PROPERTIES)}),
        Popup("&Drop-Box", {Item("&Enable", CM_DROPBOXENABLE, true),
                            Item("&Properties...", CM_DROPBOXPROPERTIES)}),
        Popup("&Information", {Item("Current &Version...", CM_VERSIONMENU, true), Separator(),
                               Item("&Important Message...", CM_MESSAGEMENU, true)}),
        Popup("&Help",
              {Item("&Contents", CM_HELPCONTENTS), Item("&Using help", CM_HELPUSING),
               Item("Quillan &FAQ", CM_HELPFAQ), Separator(), Item("&About...", CM_HELPABOUT)}),
    };
    return menu;
}

const std::vector<AppAccelerator>& MainAccelerators() {
    // Virtual keys: VK_INSERT 0x2D, VK_DELETE 0x2E, VK_F3 0x72.
    static const std::vector<AppAccelerator> table = {
        {0x2D, CM_ADDJOB}, {0x2E, CM_DELETE}, {0x72, CM_PROPERTIES}};
    return table;
}

// Ids without an entry get an empty string, which covers the 0 of separators and submenus. Some
// entries, such as CM_DELETEJOB, have no menu item.
std::string LoadString(int id) {
    static const std::map<int, std::string> strings = {
        {CM_HELPCONTENTS, "Help table of contents"},
        {CM_HELPUSING, "Help on using online Help"},
        {CM_HELPABOUT, "About the application"},
        {CM_ADDJOB, "Adds a new job"},
        {CM_DELETEJOB, "Deletes the selected job and all of its actions"},
        {CM_PROPERTIES, "Modify the selected job or action properties"},
        {CM_ADDACTION, "Adds a new job action"},
        {CM_DELETE, "Deletes the selected job/action"},
        {CM_RUNJOB, "Manually run the selected job"},
        {CM_PROGRAMPROPERTIES, "Modify the program properties"},
        {CM_DISCONNECT, "Disconnect the phone line"},
        {CM_ABORTDISCONNECT, "Abort the Disconnect timeout"},
        {CM_DEFAULTCONNECTION, "Modify the default network connection properties"},
        {CM_COPYJOB, "Adds a new job by copying an existing job"},
        {CM_ENABLESCHEDULER, "Enable/Disable Job Scheduling"},
        {CM_VERSIONMENU, "Current Quillan Version Information"},
        {CM_MESSAGEMENU, "Important Message From Merrowind!"},
        {CM_CLEARALLSTATUS, "Clear the status of all jobs/actions"},
        {CM_STOPJOB, "Cancel the currently running job/action"},
        {CM_EXIT, "Quits program"},
        {CM_EMPTYITEM, "(empty)"},
    };
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
}

std::string CommandHint(int id) {
    return LoadString(id);
}

}  // namespace resources
