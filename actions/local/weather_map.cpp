/*
 * Copies, stores and reads the weather map action's picture path (URL) and its LastUpdate number,
 * each under the action's Lock. Saving and loading call the base class first and then use the
 * action's own key. Deleting removes the two values before the base class deletes its part.
 */
#include "actions/local/weather_map.h"

#include "engine/action_key.h"

TJobAction_WeatherMap::TJobAction_WeatherMap(short id) : TJobAction(id) {}

TJobAction_WeatherMap::TJobAction_WeatherMap(const TJobAction_WeatherMap& source)
    : TJobAction(source) {
    // The source's lock is taken, so URL and LastUpdate are read as one consistent pair.
    std::lock_guard guard(source.Lock);
    URL = source.URL;
    LastUpdate = source.LastUpdate;
}

void TJobAction_WeatherMap::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard guard(Lock);
    key.WriteString("URL", URL);
    key.WriteNumber("LastUpdate", LastUpdate);
}

void TJobAction_WeatherMap::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard guard(Lock);
    key.ReadString("URL", URL);
    key.ReadNumber("LastUpdate", LastUpdate);
}

void TJobAction_WeatherMap::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        key.Delete("URL");
        key.Delete("LastUpdate");
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_WeatherMap::GetURL() const {
    std::lock_guard guard(Lock);
    return URL;
}
