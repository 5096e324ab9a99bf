/*
 * Declares the Decompress File action: a source text, a destination text and a mode, with the
 * registry, description and properties hooks it overrides. The getters return the texts by value.
 */
#pragma once

#include "engine/action.h"

#include <string>

// Decompress File (type 14): extracts the entries of an archive into a folder.
class TJobAction_DecompressFile : public TJobAction {
public:
    explicit TJobAction_DecompressFile(short id);
    TJobAction_DecompressFile(const TJobAction_DecompressFile& source);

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
