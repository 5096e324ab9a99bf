// The properties dialogs of both wallpaper kinds: the tables, the selection,
// OK and Cancel, the randomize switch and the help; and the anti-virus
// updater's, which shares their dialog.
#include "actions/local/antivirus.h"
#include "actions/local/antivirus_dialog.h"
#include "actions/local/comic_wallpaper.h"
#include "actions/local/kinds.h"
#include "actions/local/wallpaper_tables.h"
#include "actions/local/weather_map.h"
#include "engine/action_type.h"
#include "platform/owl/applicat.h"
#include "platform/owl/control.h"
#include "platform/owl/dialog.h"
#include "platform/owl/listbox.h"
#include "platform/win32/window.h"
#include "platform/win32/winhelp.h"
#include "tests/actions/frame/frame_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Fixture for the properties dialogs: each test opens a dialog through an action's EditProperties,
// plays the user inside the execute hook, and then checks what the action kept.
class WallpaperDialogTest : public ::testing::Test {
protected:
    // The kinds must be registered before CreateJobAction can build an action from its type
    // number.
    void SetUp() override { RegisterLocalActionKinds(); }
    // Clears the execute hook so a later dialog never runs a lambda whose captured locals are
    // gone.
    void TearDown() override { owl::SetExecuteHook(nullptr); }

    // Builds the action for a type number and hands it over as Kind; if that number's action is
    // not a Kind, the EXPECT fails and the pointer is null. Here 26, 27 and 32 give the weather
    // map, comic and anti-virus actions.
    template <class Kind>
    std::unique_ptr<Kind> Make(short type) {
        std::unique_ptr<TJobAction> action = CreateJobAction(type, "Test", 1);
        auto* kind = dynamic_cast<Kind*>(action.release());
        EXPECT_NE(kind, nullptr);
        return std::unique_ptr<Kind>(kind);
    }
    // Installs a hook that runs `user` on the dialog when it executes, then opens the dialog. The
    // result is EditProperties' own: in these tests it is 1 after OK and 2 after Cancel.
    int Edit(TJobAction& action, std::function<void(owl::TDialog&)> user) {
        owl::SetExecuteHook([&](owl::TDialog& dialog) { user(dialog); });
        return action.EditProperties(nullptr);
    }
    // Looks up a combo box by control id; if no child with that id is a combo box, the failure
    // message carries the id.
    static owl::TComboBox& Combo(owl::TDialog& d, int id) {
        auto* combo = dynamic_cast<owl::TComboBox*>(d.ChildWithId(id));
        EXPECT_NE(combo, nullptr) << id;
        return *combo;
    }
    // Reads every string of the combo box in list order.
    static Strings Items(owl::TDialog& d, int id) {
        Strings items;
        for (int i = 0; i < Combo(d, id).GetCount(); ++i)
            items.push_back(Combo(d, id).GetString(i));
        return items;
    }
    // The selected string, or an empty string when the selection index is negative and nothing is
    // chosen.
    static std::string Selected(owl::TDialog& d, int id) {
        const int index = Combo(d, id).GetSelIndex();
        return index < 0 ? std::string() : Combo(d, id).GetString(index);
    }
    // Selects the item whose text equals title, using its index in the list. An absent title fails
    // with the title shown; the ASSERT ends only this helper, so the caller goes on.
    static void Choose(owl::TDialog& d, int id, const std::string& title) {
        const Strings items = Items(d, id);
        const auto at = std::find(items.begin(), items.end(), title);
        ASSERT_NE(at, items.end()) << title;
        Combo(d, id).SetSelIndex(int(at - items.begin()));
    }

    // The application object the dialogs are built under; it lives as long as each test.
    owl::TApplication App{"quillan-test"};
};

// The main window's link with a CurrentInfo table; without a table the
// statistics service is missing.
class TInfoLink : public framefakes::TRecordingLink {
public:
    // Counts every read, then answers as the main window would: no value without a table, an empty
    // string for a key the table lacks, else the stored text.
    std::optional<std::string> GetCurrentInfoValue(const std::string& key) override {
        ++Reads;
        if (!Table)
            return std::nullopt;
        const auto found = Table->find(key);
        return found == Table->end() ? std::string() : found->second;
    }
    // Unset means there is no statistics service; when set, it is the CurrentInfo table by key.
    std::optional<std::map<std::string, std::string>> Table;
    // Each call to GetCurrentInfoValue adds one, so a case can tell how many keys were asked for.
    int Reads = 0;
};

// Builds a table whose count text is `count`, holding "Program 1" to "Program <names>" under AVN1
// to AVN<names>. "CC" is an extra key that never shows up in the list.
std::map<std::string, std::string> NamedPrograms(const std::string& count, int names) {
    std::map<std::string, std::string> table{{"AVCNT", count}, {"CC", "9"}};
    for (int n = 1; n <= names; ++n)
        table["AVN" + std::to_string(n)] = "Program " + std::to_string(n);
    return table;
}

// The list holds "AVN1" to "AVN<AVCNT>"; a count the table lacks, cannot
// read or overstates lists what it can, never more than the bound.
TEST(AntiVirusProgramNames, FollowTheCountWithinItsBound) {
    // Reads is one for AVCNT plus one per name read. For count 3 that is 1 + 3 = 4; for count 5000
    // the bound stops at 1000 names, giving 1 + 1000 = 1001.
    struct Case {
        const char* Name;
        std::optional<std::map<std::string, std::string>> Table;
        Strings Names;
        int Reads;
    };
    // The expected list for any count over the bound: "Program 1" to "Program 1000".
    Strings thousand;
    for (int n = 1; n <= 1000; ++n)
        thousand.push_back("Program " + std::to_string(n));
    // Only leading blanks and digits of the count are used, so " 2 programs" reads as 2. "-4" and
    // "many" give no list, with only the count read. A name the table lacks reads as an empty
    // entry.
    const Case cases[] = {
        {"no statistics service", std::nullopt, {}, 1},
        {"no count", std::map<std::string, std::string>{{"AVN1", "First"}}, {}, 1},
        {"count 0", NamedPrograms("0", 2), {}, 1},
        {"count 3", NamedPrograms("3", 4), {"Program 1", "Program 2", "Program 3"}, 4},
        {"count 3, second missing",
         std::map<std::string, std::string>{{"AVCNT", "3"}, {"AVN1", "A"}, {"AVN3", "C"}},
         {"A", "", "C"},
         4},
        {"count 5000", NamedPrograms("5000", 1200), thousand, 1001},
        {"count past any number", NamedPrograms("99999999999999999999999", 1001), thousand, 1001},
        {"negative count", NamedPrograms("-4", 2), {}, 1},
        {"count not a number", NamedPrograms("many", 2), {}, 1},
        {"count with blanks and a tail", NamedPrograms(" 2 programs", 3),
         {"Program 1", "Program 2"}, 3},
    };
    // Each case builds its own link, so one case's reads never add to another's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TInfoLink link;
        link.Table = c.Table;
        EXPECT_EQ(AntiVirusProgramNames(), c.Names);
        EXPECT_EQ(link.Reads, c.Reads);
    }
    // No main window at all.
    EXPECT_EQ(AntiVirusProgramNames(), Strings{});
}

// The dialog lists the programs with the action's Name selected, shows the
// switches and the (never stored) local file, and changes nothing on OK.
TEST_F(WallpaperDialogTest, AntiVirusDialogShowsTheTableAndChangesNothing) {
    // The table order Zeta, Alpha, Mid differs from the alphabetical order the list shows, so the
    // check below shows the list is sorted.
    TInfoLink link;
    link.Table = {{"AVCNT", "3"}, {"AVN1", "Zeta Scan"}, {"AVN2", "Alpha Guard"},
                  {"AVN3", "Mid Shield"}};
    auto updater = Make<TJobAction_AntiVirusUpdate>(32);
    updater->Name = "Mid Shield";
    updater->URL = "http://example.invalid/av";
    updater->CommandLine = "install.exe";
    updater->LastVersion = 7;
    updater->Download = 1;
    updater->Install = 0;
    // The time is taken before any edit and compared as a DWORD after each pass through the
    // dialog.
    const bcl::TTime lastUpdate = updater->LastUpdate;
    // The same edits are made each time, closed once with OK and once with Cancel; neither way
    // stores anything.
    for (int end : {win32::IDOK, win32::IDCANCEL}) {
        SCOPED_TRACE(end);
        Edit(*updater, [&](owl::TDialog& d) {
            EXPECT_EQ(d.GetCaption(), "Anti-Virus Updater Properties");
            EXPECT_EQ(Items(d, 5401), (Strings{"Alpha Guard", "Mid Shield", "Zeta Scan"}));
            EXPECT_EQ(Selected(d, 5401), "Mid Shield");
            // With Download 1 and Install 0, control 5402 shows checked and 5403 unchecked.
            EXPECT_EQ(win32::IsDlgButtonChecked(d.GetHandle(), 5402), win32::BST_CHECKED);
            EXPECT_EQ(win32::IsDlgButtonChecked(d.GetHandle(), 5403), win32::BST_UNCHECKED);
            EXPECT_EQ(d.GetDlgItemText(5404), "");
            // The user changes everything, and it is not kept.
            Choose(d, 5401, "Alpha Guard");
            d.SetDlgItemText(5404, "/tmp/update.zip");
            d.CloseWindow(end);
        });
        EXPECT_EQ(updater->Name, "Mid Shield");
        EXPECT_EQ(updater->URL, "http://example.invalid/av");
        EXPECT_EQ(updater->CommandLine, "install.exe");
        EXPECT_EQ(updater->LastVersion, 7);
        EXPECT_EQ(updater->Download, 1);
        EXPECT_EQ(updater->Install, 0);
        // LocalFile stays empty even though the box held a path when OK was pressed.
        EXPECT_EQ(updater->LocalFile, "");
        EXPECT_EQ(updater->LastUpdate.AsDword(), lastUpdate.AsDword());
    }
    // Without a CurrentInfo table the list is empty.
    link.Table.reset();
    // With the table reset, GetCurrentInfoValue returns no value, as when there is no statistics
    // service.
    Edit(*updater, [&](owl::TDialog& d) {
        EXPECT_TRUE(Items(d, 5401).empty());
        EXPECT_EQ(Selected(d, 5401), "");
        d.CloseWindow(win32::IDOK);
    });
}

// Each table ends at a row whose Title is null; each walk counts the rows up to it. A set of
// titles as large as the table shows that no title repeats.
TEST_F(WallpaperDialogTest, TablesHoldTheirRowsWithUniqueTitles) {
    int rows = 0;
    std::set<std::string> titles;
    for (const TWeatherMapRow* row = WeatherMapTable; row->Title; ++row, ++rows) {
        titles.insert(row->Title);
        // Every weather path starts with a slash and names a .gif.
        EXPECT_EQ(row->Path[0], '/') << row->Title;
        EXPECT_NE(std::strstr(row->Path, ".gif"), nullptr) << row->Title;
    }
    EXPECT_EQ(rows, WeatherMapCount);
    EXPECT_EQ(titles.size(), 152u);
    EXPECT_STREQ(WeatherMapTable[0].Title, "Satellite/Infrared -- United States");
    EXPECT_STREQ(WeatherMapTable[84].Title, "Local Doppler -- Pheonix, AZ (Small)");
    EXPECT_STREQ(WeatherMapTable[151].Title,
                 "Yesterday, Today, Tommorow -- Frost and Freeze Advisories (Small)");
    EXPECT_STREQ(WeatherMapTable[99].Path, "/images/radar/single_site/bwibrf_426x450.gif");

    rows = 0;
    titles.clear();
    std::set<std::string> hosts;
    // Comic rows carry their own host: seven distinct hosts among 77 rows, each under the reserved
    // .invalid domain.
    for (const TComicStripRow* row = ComicStripTable; row->Title; ++row, ++rows) {
        titles.insert(row->Title);
        hosts.insert(row->Host);
        EXPECT_NE(std::strstr(row->Host, ".invalid"), nullptr) << row->Title;
        // A page has a marker, a picture has none.
        EXPECT_EQ(std::strstr(row->Path, ".html") != nullptr, row->Tag[0] != '\0') << row->Title;
    }
    EXPECT_EQ(rows, ComicStripCount);
    EXPECT_EQ(titles.size(), 77u);
    EXPECT_EQ(hosts.size(), 7u);
    // Spot checks pin rows by index; the comic dialog test below relies on row 26 being "Arlo &
    // Janis (Daily)".
    EXPECT_STREQ(ComicStripTable[26].Title, "Arlo & Janis (Daily)");
    EXPECT_STREQ(ComicStripTable[1].Path, "/comics/dilbert/archive/latest_sunday.html");
    EXPECT_STREQ(ComicStripTable[1].Tag, "<!-- Dummy Strip");
    EXPECT_STREQ(ComicStripTable[76].Title, "Serf City");
}

TEST_F(WallpaperDialogTest, WeatherDialogChoosesTheMapByTitle) {
    // The list shows every weather title, sorted. A chosen title is stored as its row's path, and
    // reopening selects the title whose path equals URL.
    auto map = Make<TJobAction_WeatherMap>(26);
    // The factory map is none of the table's: nothing is selected.
    EXPECT_EQ(Edit(*map,
                   [&](owl::TDialog& d) {
                       EXPECT_EQ(d.GetCaption(), "The Weather Channel Wallpaper Properties");
                       const Strings items = Items(d, 4701);
                       EXPECT_EQ(items.size(), 152u);
                       EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
                       // Index -1 is the combo box's "no selection".
                       EXPECT_EQ(Combo(d, 4701).GetSelIndex(), -1);
                       d.CloseWindow(win32::IDOK);
                   }),
              1);
    // OK with nothing chosen leaves the default URL in place.
    EXPECT_EQ(map->URL, "/images/satellite/ussat.gif");
    EXPECT_EQ(map->LastUpdate, 1);

    Edit(*map, [&](owl::TDialog& d) {
        Choose(d, 4701, WeatherMapTable[45].Title);
        d.CloseWindow(win32::IDOK);
    });
    EXPECT_EQ(map->URL, "/images/maps/current/curwx_440x275.gif");
    EXPECT_EQ(Edit(*map,
                   [&](owl::TDialog& d) {
                       // The reopened dialog finds the title again from the stored path.
                       EXPECT_EQ(Selected(d, 4701), WeatherMapTable[45].Title);
                       Choose(d, 4701, WeatherMapTable[0].Title);
                       d.CloseWindow(win32::IDCANCEL);
                   }),
              2);
    // Cancel dropped the choice of row 0, so URL is still row 45's path.
    EXPECT_EQ(map->URL, "/images/maps/current/curwx_440x275.gif");
}

TEST_F(WallpaperDialogTest, ComicDialogChoosesTheStripAndTheRandomSwitch) {
    auto comic = Make<TJobAction_ComicWallpaper>(27);
    Edit(*comic, [&](owl::TDialog& d) {
        EXPECT_EQ(d.GetCaption(), "Comic-Strip Wallpaper Properties");
        EXPECT_EQ(Items(d, 4901).size(), 77u);
        EXPECT_EQ(Combo(d, 4901).GetSelIndex(), -1);
        EXPECT_TRUE(win32::IsWindowEnabled(d.GetDlgItem(4901)));
        Choose(d, 4901, "Arlo & Janis (Daily)");
        d.CloseWindow(win32::IDOK);
    });
    // Row 26 is the row chosen by title, so its Host, path and marker are now the action's. It has
    // a marker because its path is an .html page.
    EXPECT_EQ(comic->Host, ComicStripTable[26].Host);
    EXPECT_EQ(comic->URL, "/comics/arlonjanis/index.html");
    EXPECT_EQ(comic->Tag, "<!-- Daily Strip");
    EXPECT_EQ(comic->Random, 0);

    // The list is usable only while the switch is clear; OK with nothing
    // chosen stores only the switch.
    Edit(*comic, [&](owl::TDialog& d) {
        EXPECT_EQ(Selected(d, 4901), "Arlo & Janis (Daily)");
        auto* check = dynamic_cast<owl::TCheckBox*>(d.ChildWithId(4902));
        ASSERT_NE(check, nullptr);
        check->SetCheck(win32::BST_CHECKED);
        // The WM_COMMAND carrying the switch's id is the notice the dialog reacts to; after it the
        // list is disabled.
        d.SendMessage(win32::WM_COMMAND, 4902, 0);
        EXPECT_FALSE(win32::IsWindowEnabled(d.GetDlgItem(4901)));
        Combo(d, 4901).SetSelIndex(-1);
        d.CloseWindow(win32::IDOK);
    });
    EXPECT_EQ(comic->URL, "/comics/arlonjanis/index.html");
    EXPECT_EQ(comic->Random, 1);
    Edit(*comic, [&](owl::TDialog& d) {
        // A stored Random of 1 disables the list as soon as the dialog opens.
        EXPECT_FALSE(win32::IsWindowEnabled(d.GetDlgItem(4901)));
        d.CloseWindow(win32::IDCANCEL);
    });
}

// The three dialogs: the Help button opens topic 1070, F1 a pop-up of the
// control's own id, with no table and no error box.
TEST_F(WallpaperDialogTest, HelpOpensTheTopicAndControlPopups) {
    // One action of each kind, each paired below with a control id from its own dialog for the F1
    // pop-up.
    auto map = Make<TJobAction_WeatherMap>(26);
    auto comic = Make<TJobAction_ComicWallpaper>(27);
    auto updater = Make<TJobAction_AntiVirusUpdate>(32);
    for (std::pair<TJobAction*, int> kind : {std::pair<TJobAction*, int>{map.get(), 4701},
                                             std::pair<TJobAction*, int>{comic.get(), 4902},
                                             std::pair<TJobAction*, int>{updater.get(), 5403}}) {
        // A fresh recorder per dialog, so the two calls counted belong to that dialog alone.
        win32::WinHelpRecorder help;
        Edit(*kind.first, [&](owl::TDialog& d) {
            // The Help button arrives as WM_COMMAND with IDHELP; F1 arrives as EvHelp with the
            // control's id in HELPINFO.
            d.SendMessage(win32::WM_COMMAND, win32::IDHELP, 0);
            win32::HELPINFO info{};
            info.iCtrlId = kind.second;
            d.EvHelp(info);
            d.CloseWindow(win32::IDCANCEL);
        });
        // Exactly two help calls: the button's context topic first, then the control's pop-up,
        // whose data is the control id itself.
        ASSERT_EQ(help.Calls().size(), 2u);
        EXPECT_EQ(help.Calls()[0].command, win32::HELP_CONTEXT);
        EXPECT_EQ(help.Calls()[0].data, 1070u);
        EXPECT_EQ(help.Calls()[1].command, win32::HELP_CONTEXTPOPUP);
        EXPECT_EQ(help.Calls()[1].data, std::uintptr_t(kind.second));
    }
}

}  // namespace
