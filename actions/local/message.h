#pragma once

#include "engine/action.h"

#include <string>

// What Log File Entry and Popup Message share: the text, its stored value and
// the description. The kinds differ only in where the text goes.
class TMessageAction : public TJobAction {
public:
    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetMessage() const;

    std::string Message;

protected:
    explicit TMessageAction(short id);
    TMessageAction(const TMessageAction& source);
};
