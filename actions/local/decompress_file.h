#pragma once

#include "actions/local/archive.h"

// Decompress File (type 14): extracts the entries of an archive into a folder.
class TJobAction_DecompressFile : public TArchiveAction {
public:
    explicit TJobAction_DecompressFile(short id);
    TJobAction_DecompressFile(const TJobAction_DecompressFile& source) = default;

    int EditProperties(owl::TWindow* parent) override;  // archive_dialog.cpp
    int Execute(owl::TWindow* parent) override;         // archive_window.cpp
};
