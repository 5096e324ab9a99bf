/*
 * Shows the last report line unless a log-failure text is held, which takes its place until
 * cleared.
 */
#include "app/error_bar.h"

void TErrorBar::SetReportText(const std::string& line) {
    LastReport = line;
    if (LogFailure.empty())
        SetText(line);
}

void TErrorBar::SetLogFailureText(const std::string& text) {
    LogFailure = text;
    SetText(text.empty() ? LastReport : text);
}
