/*
 * Declares the Compress File action: a source text, a destination text and a mode, with the
 * registry, description and properties hooks it overrides. The getters return the texts by value.
 */
#pragma once

#include "engine/action.h"

#include <string>

// Compress File (type 13): puts the files that match a path into an archive.
class TJobAction_CompressFile : public TJobAction {
public:
    explicit TJobAction_CompressFile(short id);
    TJobAction_CompressFile(const TJobAction_CompressFile& source);

    bool HasProperties() override { return true; }
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetSource() const;
    std::string GetDestination() const;

    std::string Source;
    std::string Destination;
    // A new action starts in mode 1.
    short Mode = 1;
};
