#pragma once

#include "actions/frame/action_frame.h"
#include "dialogs/framework.h"

#include <memory>

class TArchiveAction;

// What tells the twin properties dialogs apart.
struct TArchiveDlgLayout {
    int ResourceId;
    int FirstEdit;  // holds Source; the second edit (+1) holds Destination
    int FirstBrowse;
    int SecondBrowse;
    int FormatList;
    win32::DWORD HelpTopic;
    const char* SourceModule;
    const char* FirstTitle;
    const char* FirstFilter;
    const char* SecondTitle;
    const char* SecondFilter;
    THelpTable HelpTable;
};

// Properties of Compress File and Decompress File: the two paths, each with
// a browse button, and the format list.
class TArchiveDlg : public TTDialog {
public:
    // The format list's texts, modes 1 and 2 in order.
    static const char* const FormatTexts[2];

    void CloseWindow(int retVal = 1) override;
    void EvHelp(const win32::HELPINFO& info) override;
    void CmHelp();
    // A browse button: which edit it fills, and its remembered chooser.
    void Browse(int editId, int which);

protected:
    TArchiveDlg(owl::TWindow* parent, TArchiveAction& action, const TArchiveDlgLayout& layout);

private:
    TArchiveAction& Action;
    const TArchiveDlgLayout& Layout;
};

class TJACompressFileDlg : public TArchiveDlg {
public:
    static const TArchiveDlgLayout DialogLayout;
    TJACompressFileDlg(owl::TWindow* parent, TArchiveAction& action);
};

class TJADecompressFileDlg : public TArchiveDlg {
public:
    static const TArchiveDlgLayout DialogLayout;
    TJADecompressFileDlg(owl::TWindow* parent, TArchiveAction& action);
};
