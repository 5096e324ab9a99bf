#include "resources/app_menus.h"

#include <map>

namespace resources {

namespace {

AppMenuItem Item(const char* text, int id, bool checked = false) {
    return AppMenuItem{text, id, checked, {}};
}
AppMenuItem Separator() {
    return AppMenuItem{};
}
AppMenuItem Popup(const char* text, std::vector<AppMenuItem> items) {
    return AppMenuItem{text, 0, false, std::move(items)};
}

}  // namespace

const std::vector<AppMenuItem>& MainMenu() {
    static const std::vector<AppMenuItem> menu = {
        Popup("&File", {Item("&Enable Scheduler", 10014, true), Item("&Run Job", 10006),
                        Item("&Stop Job", 10024), Separator(), Item("&Disconnect", 10009),
                        Item("A&bort Disconnection", 10010), Separator(),
                        Item("&Hide When Icon", 10008, true), Item("&Properties", 10007),
                        Item("De&fault Connection Properties", 10011), Separator(),
                        Item("E&xit\tAlt+F4", 24310)}),
        Popup("&Edit", {Item("&Add Job\tIns", 10001), Item("&Copy Job", 10012), Separator(),
                        Item("&Delete Job/Action\tDel", 10005), Item("Add Ac&tion", 10004),
                        Separator(), Item("&Show Last Status", 10021, true),
                        Item("Cl&ear Last Status", 10022), Item("Clea&r All Status", 10023),
                        Separator(), Item("Job/Action &Properties\tF3", 10003)}),
        Popup("&Drop-Box", {Item("&Enable", 10013, true), Item("&Properties...", 10016)}),
        Popup("&Information", {Item("Current &Version...", 10017, true), Separator(),
                               Item("&Important Message...", 10018, true)}),
        Popup("&Help", {Item("&Contents", 2001), Item("&Using help", 2002),
                        Item("Quillan &FAQ", 1169), Separator(), Item("&About...", 2009)}),
    };
    return menu;
}

const std::vector<AppAccelerator>& MainAccelerators() {
    // Virtual keys: VK_INSERT 0x2D, VK_DELETE 0x2E, VK_F3 0x72.
    static const std::vector<AppAccelerator> table = {{0x2D, 10001}, {0x2E, 10005}, {0x72, 10003}};
    return table;
}

std::string CommandHint(int id) {
    static const std::map<int, std::string> hints = {
        {2001, "Help table of contents"},
        {2002, "Help on using online Help"},
        {2009, "About the application"},
        {10001, "Adds a new job"},
        {10002, "Deletes the selected job and all of its actions"},
        {10003, "Modify the selected job or action properties"},
        {10004, "Adds a new job action"},
        {10005, "Deletes the selected job/action"},
        {10006, "Manually run the selected job"},
        {10007, "Modify the program properties"},
        {10009, "Disconnect the phone line"},
        {10010, "Abort the Disconnect timeout"},
        {10011, "Modify the default network connection properties"},
        {10012, "Adds a new job by copying an existing job"},
        {10014, "Enable/Disable Job Scheduling"},
        {10017, "Current Quillan Version Information"},
        {10018, "Important Message From Merrowind!"},
        {10023, "Clear the status of all jobs/actions"},
        {10024, "Cancel the currently running job/action"},
        {24310, "Quits program"},
    };
    auto it = hints.find(id);
    return it == hints.end() ? std::string() : it->second;
}

}  // namespace resources
