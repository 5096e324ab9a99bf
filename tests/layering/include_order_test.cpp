// The layering the build lists, held by every include: a folder of the
// program includes only itself and the folders listed before it in the
// top-level CMakeLists.txt. tests/, bench/ and fuzz/ may include anything.
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whole file as text; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folders of `set(QUILLAN_FOLDERS ...)`, lowest layer first.
std::vector<std::string> FolderOrder(const std::string& cmakeLists) {
    std::vector<std::string> folders;
    // Only the first set(QUILLAN_FOLDERS ...) call is read; when there is none the list comes back
    // empty, which the folder-count check then fails.
    const auto start = cmakeLists.find("set(QUILLAN_FOLDERS");
    if (start == std::string::npos)
        return folders;
    const auto end = cmakeLists.find(')', start);
    // Skips the 19 characters of "set(QUILLAN_FOLDERS" and splits on whitespace up to the closing
    // parenthesis, so each word is one folder, in order.
    std::istringstream words(cmakeLists.substr(start + 19, end - start - 19));
    for (std::string word; words >> word;)
        folders.push_back(word);
    return folders;
}

// The layer of a path: the index of the longest listed folder holding it.
std::optional<std::size_t> LayerOf(const std::vector<std::string>& folders,
                                   const std::string& path) {
    std::optional<std::size_t> layer;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        // A folder holds the path only when '/' follows it in the path, and the size check keeps
        // that index in range. So "appendix/x.cpp" is not in "app", and
        // "platform/win32/registry/registry.h" matches both win32 folders but takes index 1, the
        // longer one.
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/' && folder.size() > longest) {
            layer = i;
            longest = folder.size();
        }
    }
    return layer;
}

// Whether a file at `from` may include the project file `included`.
bool MayInclude(const std::vector<std::string>& folders, const std::string& from,
                const std::string& included) {
    const auto fromLayer = LayerOf(folders, from);
    const auto includedLayer = LayerOf(folders, included);
    if (!fromLayer)
        return true;  // tests, benches, fuzz targets
    // A listed includer may use only files in a listed folder at its own index or lower; an
    // unlisted target is refused, as "unlisted/thing.h" included from engine shows.
    return includedLayer && *includedLayer <= *fromLayer;
}

// Lowest layer first, with "platform/win32/registry" listed after "platform/win32" so the
// longest-folder rule must choose between them.
const std::vector<std::string> Folders = {"platform/win32", "platform/win32/registry",
                                          "platform/owl", "engine", "app"};

TEST(IncludeOrder, IncludesAreJudgedByTheLongestListedFolder) {
    struct Case {
        const char* From;
        const char* Included;
        bool Allowed;
    };
    const Case cases[] = {
        {"app/main.cpp", "engine/job.h", true},
        {"engine/job.cpp", "engine/job.h", true},
        {"engine/job.cpp", "app/main_client.h", false},
        {"platform/owl/window.cpp", "platform/win32/registry/registry.h", true},
        {"platform/win32/help.cpp", "platform/win32/registry/registry.h", false},
        {"platform/win32/registry/registry.cpp", "platform/win32/help.h", true},
        {"engine/job.cpp", "unlisted/thing.h", false},
        {"tests/app/main_test.cpp", "app/main_client.h", true},
        {"appendix/x.cpp", "app/main_client.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MayInclude(Folders, c.From, c.Included), c.Allowed)
            << c.From << " includes " << c.Included;
}

TEST(IncludeOrder, EveryFileIncludesOnlyItsOwnAndLowerLayers) {
    const std::string root = testenv::SourceDir();
    const std::vector<std::string> folders = FolderOrder(ReadText(fs::path(root) / "CMakeLists.txt"));
    // The real list must name more than ten folders, which also catches a set call that is missing
    // or misread.
    ASSERT_GT(folders.size(), 10u) << "no folder list in CMakeLists.txt";

    // Only quoted includes are checked, since angle-bracket headers never match. The capture is
    // the path as written, which is compared with folder names relative to the source root.
    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<std::string> wrong;
    std::size_t files = 0;
    for (std::size_t layer = 0; layer < folders.size(); ++layer) {
        const fs::path dir = fs::path(root) / folders[layer];
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
                continue;
            // Relative to the root, the same form the folder list and the include lines use.
            const std::string from = fs::relative(entry.path(), root).string();
            // A file below a longer listed folder is walked again on that folder's own turn, so
            // skipping it here checks and counts each file once.
            if (LayerOf(folders, from) != layer)
                continue;  // a folder of its own, listed apart
            ++files;
            std::istringstream lines(ReadText(entry.path()));
            int number = 0;
            for (std::string line; std::getline(lines, line);) {
                ++number;
                std::smatch match;
                if (std::regex_search(line, match, include) &&
                    !MayInclude(folders, from, match[1].str()))
                    wrong.push_back(from + ":" + std::to_string(number) + " includes " +
                                    match[1].str());
            }
        }
    }
    // A floor on the files seen, so a wrong root or an empty walk cannot pass with nothing
    // checked.
    EXPECT_GT(files, 100u);
    std::string list;
    for (const std::string& w : wrong)
        list += "\n  " + w;
    // Every offending include is listed at once, each as path:line.
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " includes against the folder order:" << list;
}

}  // namespace
