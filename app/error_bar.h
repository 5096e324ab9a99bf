#pragma once

#include "platform/owl/gadgets.h"

#include <string>

// The main window's error bar: the last report line, except while the log
// cannot be written. Then it holds why: every report line is lost from the
// log meanwhile, and the run's own lines, which follow at once, would hide it.
class TErrorBar : public owl::TStatusBar {
public:
    explicit TErrorBar(owl::TWindow* parent, owl::TBorderStyle border = owl::TBorderStyle::Recessed)
        : owl::TStatusBar(parent, border) {}

    // A report line: shown now, or once the hold ends.
    void SetReportText(const std::string& line);
    // Holds the log's failure; an empty text ends the hold.
    void SetLogFailureText(const std::string& text);
    const std::string& GetLogFailureText() const { return LogFailure; }

private:
    std::string LastReport;
    std::string LogFailure;
};
