#pragma once

#include "engine/action.h"

#include <cstdint>
#include <string>

// The Weather Channel Wallpaper (type 26): makes a downloaded weather map the wallpaper.
// Description: the type name alone.
class TJobAction_WeatherMap : public TJobAction {
public:
    explicit TJobAction_WeatherMap(short id);
    TJobAction_WeatherMap(const TJobAction_WeatherMap& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;

    std::string GetURL() const;

    std::string URL = "/images/satellite/ussat.gif";
    std::int32_t LastUpdate = 1;
};
