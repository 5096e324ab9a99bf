#pragma once

#include "actions/frame/action_dialog.h"
#include "platform/archive/archive.h"

#include <memory>
#include <string>

namespace owl {
class TGauge;
class TStatic;
}  // namespace owl
class TArchiveAction;

// What tells the twin status dialogs apart.
struct TArchiveActionDlgTexts {
    int ResourceId;
    int TextId;  // the gauge's id follows it
    const char* FirstText;
    const char* FailureText;
    const char* ModuleName;  // labels its log lines
};

// Status dialog of Compress File and Decompress File: the work runs once,
// inside the first timer tick, with its progress in the gauge. Cancel sets
// the running archive's status to an error, which ends the work with a
// failure; the work then closes the dialog.
class TArchiveActionDlg : public TActionDlg {
public:
    void SetupWindow() override;
    void EvTimer(win32::UINT timerId) override;
    void CmCancel() override;

    // The archive object while the work runs, null otherwise.
    al::ALArchive* GetArchive() const { return Archive; }
    int GetGaugeValue() const;

    // The delay of the first tick (1000 ms); tests shorten it.
    static win32::UINT FirstTickDelay;

protected:
    TArchiveActionDlg(TArchiveAction& action, const TArchiveActionDlgTexts& texts);

    // The work; 1 or 2. A failure text of its own is reported by it.
    virtual int Work(al::ALMonitor& monitor) = 0;

    void Report(const std::string& text);
    // The archive object and the tool kit of the action's format; null when
    // the stored format is neither, after reporting so.
    std::unique_ptr<al::ALArchive> MakeArchive(const std::string& fileName, al::ALToolKit& tools);
    // Ends the work: the text and the end code. A failure names its cause,
    // when it has one, after the failure text, and is logged.
    int Finish(bool success, const std::string& cause = "");
    // Reports `text` with its cause, logged; 2.
    int Fail(int line, const std::string& text, const std::string& cause);
    // What the archive's status says went wrong; empty after a cancel.
    std::string CauseOf(const al::ALArchive& archive) const;

    TArchiveAction& ArchiveAction;
    al::ALArchive* Archive = nullptr;

private:
    const TArchiveActionDlgTexts& Texts;
    owl::TStatic* StatusText;
    owl::TGauge* Gauge;
};

class TJACompressFileActionDlg : public TArchiveActionDlg {
public:
    static const TArchiveActionDlgTexts DialogTexts;
    explicit TJACompressFileActionDlg(TArchiveAction& action);

protected:
    int Work(al::ALMonitor& monitor) override;
};

class TJADecompressFileActionDlg : public TArchiveActionDlg {
public:
    static const TArchiveActionDlgTexts DialogTexts;
    explicit TJADecompressFileActionDlg(TArchiveAction& action);

protected:
    int Work(al::ALMonitor& monitor) override;
};
