// Archives from anywhere: whatever the bytes, reading and extracting them
// writes only regular files and folders, only inside the destination, never
// under a name holding a control character, and nothing at all when the
// extraction fails; an entry's name as shown holds no control character.
#include "platform/archive/archive.h"
#include "platform/bcl/printable_text.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One private folder per fuzzing process, with a neighbour the entries aim
// at; removed at exit by the object that owns its path.
struct TTempFolder {
    fs::path Path;
    ~TTempFolder() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

const fs::path& Root() {
    static const TTempFolder root{[] {
        fs::path path = fs::temp_directory_path() / ("archive-fuzz-" + std::to_string(getpid()));
        fs::create_directories(path / "outside");
        return path;
    }()};
    return root.Path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const fs::path archivePath = Root() / "input";
    const fs::path out = Root() / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::ofstream(archivePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));

    // The first byte picks the format.
    std::unique_ptr<al::ALArchive> archive;
    if (data[0] & 1)
        archive = std::make_unique<al::ALGlArchive>(archivePath.string());
    else
        archive = std::make_unique<al::ALPkArchive>(archivePath.string());
    al::ALEntryList list(nullptr, al::PkTools(6, 15, 8));
    if (archive->ReadDirectory(list) < 0)
        return 0;
    auto hasControl = [](const std::string& text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return true;
        }
        return false;
    };
    const std::string folder = out.string() + "/";
    for (al::ALEntry* entry = list.GetFirstEntry(); entry; entry = entry->GetNextEntry()) {
        if (hasControl(bcl::EscapeControlCharacters(entry->GetArchiveName())))
            std::abort();
        entry->mpStorageObject->mName = al::ALName(folder) + entry->mpStorageObject->mName.GetName();
    }
    const int marked = list.SetMarkState("", 1);
    const int result = archive->Extract(list);
    if (result > marked)
        std::abort();
    if (!fs::is_empty(Root() / "outside"))
        std::abort();
    if (result <= 0 && !fs::is_empty(out))
        std::abort();
    for (const auto& item : fs::recursive_directory_iterator(out)) {
        if (item.is_symlink() || !(item.is_regular_file() || item.is_directory()) ||
            hasControl(item.path().filename().string()))
            std::abort();
    }
    return 0;
}
