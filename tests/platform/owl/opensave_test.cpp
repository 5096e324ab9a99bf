/*
 * Checks that the save and open dialogs hand their settings to the file-dialog hook and take its
 * answer: a returned path gives IDOK and becomes the data's FileName, while no path gives IDCANCEL
 * and leaves FileName as it was.
 */
#include "platform/owl/opensave.h"

#include <gtest/gtest.h>

namespace {

using namespace owl;

TEST(TFileOpenDialog, TheHookChoosesOrCancels) {
    std::vector<FileDialogCall> calls;
    // The hook answers with a path on its first call only, so the save dialog gets one and the
    // later open dialog does not.
    SetFileDialogHook([&](const FileDialogCall& call) -> std::optional<std::string> {
        calls.push_back(call);
        if (calls.size() == 1)
            return "/tmp/chosen.zip";
        return std::nullopt;
    });
    TOpenSaveDialog::TData data(OFN_OVERWRITEPROMPT, "All Files (*.*)|*.*|", "/srv/last");
    data.FileName = "proposed.zip";
    TFileSaveDialog save(nullptr, data, 0, "ftp.example.com -- Select Destination Filename");
    EXPECT_EQ(save.Execute(), win32::IDOK);
    EXPECT_EQ(data.FileName, "/tmp/chosen.zip");
    TFileOpenDialog open(nullptr, data);
    EXPECT_EQ(open.Execute(), win32::IDCANCEL);
    EXPECT_EQ(data.FileName, "/tmp/chosen.zip");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].save);
    EXPECT_EQ(calls[0].title, "ftp.example.com -- Select Destination Filename");
    EXPECT_EQ(calls[0].filter, "All Files (*.*)|*.*|");
    EXPECT_EQ(calls[0].initialDir, "/srv/last");
    EXPECT_EQ(calls[0].fileName, "proposed.zip");
    EXPECT_FALSE(calls[1].save);
    SetFileDialogHook(nullptr);
    // Offscreen, with nobody to choose, it cancels.
    EXPECT_EQ(open.Execute(), win32::IDCANCEL);
}

}  // namespace
