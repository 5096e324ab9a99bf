#pragma once

#include <string>

namespace win32 {

// One running copy per store: an exclusive lock on the store file, held from
// Acquire until Release or the object's end (and by the kernel until the
// process ends, whatever way it ends). The store's own locks are apart.
class TStoreLock {
public:
    TStoreLock() = default;
    ~TStoreLock();
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;

    // True when this object holds the store now. False when another process
    // holds it or the file cannot be opened; `error` (may be null) then
    // receives a message that names the file.
    bool Acquire(const std::string& path, std::string* error = nullptr);
    void Release();
    bool Held() const { return Locked; }

private:
    int Fd = -1;
    bool Locked = false;
};

}  // namespace win32
