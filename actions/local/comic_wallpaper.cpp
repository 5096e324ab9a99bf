#include "actions/local/comic_wallpaper.h"

#include "engine/action_key.h"

// Holds the Comic-Strip Wallpaper settings, page address, host, marker and Random byte, and
// copies, saves, loads and deletes them as values under the action's registry key. Every read and
// write takes the action's lock. The base class's part is saved and loaded first and deleted last.
TJobAction_ComicWallpaper::TJobAction_ComicWallpaper(short id) : TJobAction(id) {}

TJobAction_ComicWallpaper::TJobAction_ComicWallpaper(const TJobAction_ComicWallpaper& source)
    : TJobAction(source) {
    // Only the source is locked; the new copy is not yet reachable by anyone else.
    std::lock_guard guard(source.Lock);
    URL = source.URL;
    Host = source.Host;
    Tag = source.Tag;
    Random = source.Random;
}

void TJobAction_ComicWallpaper::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("URL", URL);
    key.WriteString("Host", Host);
    key.WriteString("Tag", Tag);
    // The byte goes out as a number through signed char and comes back through ReadByte.
    key.WriteNumber("Random", static_cast<signed char>(Random));
}

void TJobAction_ComicWallpaper::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("URL", URL);
    key.ReadString("Host", Host);
    key.ReadString("Tag", Tag);
    key.ReadByte("Random", Random);
}

void TJobAction_ComicWallpaper::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        // The key closes before the base deletion runs.
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("URL");
        key.Delete("Host");
        key.Delete("Tag");
        key.Delete("Random");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_ComicWallpaper::GetURL() const {
    std::lock_guard guard(Lock);
    return URL;
}

std::string TJobAction_ComicWallpaper::GetHost() const {
    std::lock_guard guard(Lock);
    return Host;
}

std::string TJobAction_ComicWallpaper::GetTag() const {
    std::lock_guard guard(Lock);
    return Tag;
}
