#pragma once

#include "app/dropbox_dde.h"

class TQuillanDlgClient;

// Completes what the browser hands over to the Drop-Box: the explanation on
// first use, the duplicate notice, and the destination of a new entry. Its
// boxes and its file dialog run on the UI thread through the layer's UI
// calls; the thread only waits for them.
class TDropBoxThread : public TKickedThread {
public:
    explicit TDropBoxThread(TQuillanDlgClient* client);
    ~TDropBoxThread() override;

    bool IsBusy();

protected:
    int Run() override;

private:
    TQuillanDlgClient* Client;
    bool Busy = false;
};

// Asks for the destination of entry PendingDropBoxEntry and completes or
// removes it; the job tree is then rebuilt on the UI thread.
bool QueueDropBoxFile(TDropBoxThread& thread, TQuillanDlgClient* client);

inline constexpr const char* DropBoxDuplicateText =
    "This file is already queued for Drop-Box downloading...";
// The three lines of the first-use explanation.
extern const char* const DropBoxExplanation;
