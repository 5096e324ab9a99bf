/*
 * Takes the main window's part in engine tests. Constructing it registers it as the engine's main
 * window link, and destroying it passes nullptr to clear the link, whatever link is installed at
 * that point. Each call the engine makes is appended to its own vector while holding the one
 * mutex, so engine threads can report while a test reads. Tests inspect the vectors afterwards and
 * should take Lock if engine threads may still be calling.
 */
#pragma once

#include "engine/main_link.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Records what the engine hands to the main window; installs itself while it
// lives.
class TRecordingMainLink : public TMainWindowLink {
public:
    // One tray icon update as received; Tip is empty when the engine passed no tip.
    struct TTrayCall {
        int Operation;
        int Kind;
        std::optional<std::string> Tip;
    };

    TRecordingMainLink() { SetMainWindowLink(this); }
    ~TRecordingMainLink() override { SetMainWindowLink(nullptr); }

    void SetStatusText(const std::string& text) override {
        std::lock_guard<std::mutex> guard(Lock);
        StatusTexts.push_back(text);
    }
    void SetProgress(int percent) override {
        std::lock_guard<std::mutex> guard(Lock);
        Progress.push_back(percent);
    }
    void SetErrorBarText(const std::string& line) override {
        std::lock_guard<std::mutex> guard(Lock);
        ErrorBar.push_back(line);
    }
    void SetLogFailureText(const std::string& text) override {
        std::lock_guard<std::mutex> guard(Lock);
        LogFailures.push_back(text);
    }
    void UpdateTrayIcon(int operation, int kind, const std::optional<std::string>& tip) override {
        std::lock_guard<std::mutex> guard(Lock);
        Tray.push_back({operation, kind, tip});
    }

    std::mutex Lock;
    std::vector<std::string> StatusTexts;
    std::vector<int> Progress;
    std::vector<std::string> ErrorBar;
    std::vector<std::string> LogFailures;
    std::vector<TTrayCall> Tray;
};
