#pragma once

#include "actions/local/archive.h"

// Compress File (type 13): puts the files that match a path into an archive.
class TJobAction_CompressFile : public TArchiveAction {
public:
    explicit TJobAction_CompressFile(short id);
    TJobAction_CompressFile(const TJobAction_CompressFile& source) = default;

    int EditProperties(owl::TWindow* parent) override;  // archive_dialog.cpp
    int Execute(owl::TWindow* parent) override;         // archive_window.cpp
};
