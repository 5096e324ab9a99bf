#pragma once

#include "engine/action.h"
#include "platform/bcl/time.h"

#include <string>

// Comic-Strip Wallpaper (type 27): makes a downloaded comic strip the wallpaper. Description: the
// type name alone.
class TJobAction_ComicWallpaper : public TJobAction {
public:
    explicit TJobAction_ComicWallpaper(short id);
    TJobAction_ComicWallpaper(const TJobAction_ComicWallpaper& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;

    // Takes the host, path and marker of the row the non-negative random
    // number picks (modulo the rows); any row may come up, this one too.
    void ChooseRandomStrip(long random);

    std::string GetURL() const;
    std::string GetHost() const;
    std::string GetTag() const;

    std::string URL;
    std::string Host;
    std::string Tag;
    unsigned char Random = 0;
};

// Anti-Virus Updater (type 32): stored, shown, copied and edited, but never
// offered and never run. Description: the type name alone.
class TJobAction_AntiVirusUpdate : public TJobAction {
public:
    explicit TJobAction_AntiVirusUpdate(short id);
    // Copies only the base part: the copy's own values start empty, zero and
    // false, its LastUpdate at the time of copying.
    TJobAction_AntiVirusUpdate(const TJobAction_AntiVirusUpdate& source);

    bool HasProperties() override { return true; }
    // The dialog shows the values and changes none of them.
    int EditProperties(owl::TWindow* parent) override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;

    short LastVersion = 0;
    std::string Name;
    std::string URL;
    std::string CommandLine;
    std::string LocalFile;  // not stored
    bcl::TTime LastUpdate;
    unsigned char Download = 0;
    unsigned char Install = 0;
};
