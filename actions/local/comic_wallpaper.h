#pragma once

#include "engine/action.h"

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
