/*
 * Declares the Popup Message action: one message text, the registry, description and properties
 * hooks it overrides, and a getter that returns the text by value.
 */
#pragma once

#include "engine/action.h"

#include <string>

// Popup Message (type 25): shows its text in a message box.
class TJobAction_PopupMessage : public TJobAction {
public:
    explicit TJobAction_PopupMessage(short id);
    TJobAction_PopupMessage(const TJobAction_PopupMessage& source);

    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetMessage() const;

    std::string Message;
};
