#pragma once

#include "engine/action.h"

#include <string>

// Download FTP Drop-Box (type 12): works off the queued downloads. It has no
// values of its own and no properties to edit.
class TJobAction_FTPDropBox : public TJobAction {
public:
    explicit TJobAction_FTPDropBox(short id);
    TJobAction_FTPDropBox(const TJobAction_FTPDropBox& source) = default;

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow*) override { return 1; }
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    std::string GetDescription() override;
};
