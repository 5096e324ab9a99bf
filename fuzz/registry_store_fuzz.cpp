// The registry store opened from a damaged file: a healthy store with a few
// bytes changed, cut short, or bytes of any kind. A store that is refused
// keeps every byte of its file and names the file in its message; a store
// that is taken answers reads and writes, and a value written reads back
// as it was written.
#include "platform/win32/registry/registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

using namespace win32;

namespace {

std::string Folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void RemoveStore(const std::string& path) {
    for (const char* side : {"", "-wal", "-shm", "-journal"})
        ::unlink((path + side).c_str());
}

// A healthy store of a few jobs, as bytes.
std::string HealthyImage() {
    const std::string path = Folder() + "/healthy-store.db";
    RemoveStore(path);
    ::setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    RegistryClose();
    for (int job = 1; job <= 6; ++job) {
        HKEY key = 0;
        const std::string name = "Software\\Quillan\\Jobs\\" + std::to_string(job);
        if (RegCreateKeyEx(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS)
            std::abort();
        for (int v = 0; v < 12; ++v) {
            const std::string value = "Value" + std::to_string(v);
            if (v % 2) {
                DWORD n = DWORD(job * 100 + v);
                RegSetValueEx(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4);
            } else {
                const std::string text = "text of job " + std::to_string(job);
                RegSetValueEx(key, value.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
            }
        }
        RegCloseKey(key);
    }
    RegistryClose();
    std::string image = ReadAll(path);
    RemoveStore(path);
    if (image.size() < 1024)
        std::abort();
    return image;
}

// Reads every key and value below key, a bounded number of them.
void Walk(HKEY key, int depth, int& budget) {
    for (DWORD i = 0; budget > 0; ++i, --budget) {
        char name[300];
        DWORD nameSize = sizeof name;
        DWORD type = 0;
        BYTE data[512];
        DWORD dataSize = sizeof data;
        LONG rc = RegEnumValue(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
            break;
        if (nameSize >= sizeof name || (rc == ERROR_SUCCESS && dataSize > sizeof data))
            std::abort();
    }
    for (DWORD i = 0; budget > 0 && depth < 8; ++i, --budget) {
        char name[300];
        if (RegEnumKey(key, i, name, sizeof name) != ERROR_SUCCESS)
            break;
        if (std::strlen(name) >= sizeof name)
            std::abort();
        HKEY sub = 0;
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            Walk(sub, depth + 1, budget);
            RegCloseKey(sub);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string image = HealthyImage();
    if (size < 1)
        return 0;
    // The first byte picks the damage: changed bytes, a cut, or the input itself.
    std::string bytes;
    const std::uint8_t mode = data[0] % 4;
    if (mode == 3) {
        bytes.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        bytes = image;
        std::size_t at = 1;
        if (mode == 2 && size >= 3) {
            bytes.resize((std::size_t(data[1]) << 8 | data[2]) % image.size());
            at = 3;
        }
        // Then (offset high, offset low, mask) triples, xor-ed in.
        for (; at + 3 <= size; at += 3) {
            std::size_t offset = (std::size_t(data[at]) << 8 | data[at + 1]) % image.size();
            if (offset < bytes.size())
                bytes[offset] = char(bytes[offset] ^ data[at + 2]);
        }
    }

    const std::string path = Folder() + "/store.db";
    RemoveStore(path);
    WriteAll(path, bytes);
    ::setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    RegistryClose();
    std::string error;
    const LONG rc = RegistryOpen(&error);
    if (rc != ERROR_SUCCESS) {
        if (ReadAll(path) != bytes)
            std::abort();  // refused, yet changed
        if (error.find(path) == std::string::npos)
            std::abort();
        RegistryClose();
        return 0;
    }
    int budget = 2000;
    Walk(HKEY_CURRENT_USER, 0, budget);
    budget = 2000;
    Walk(HKEY_CLASSES_ROOT, 0, budget);
    HKEY key = 0;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Quillan\\Fuzz", 0, nullptr, 0,
                       KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
        if (RegSetValueEx(key, "Written", 0, REG_BINARY,
                          reinterpret_cast<const BYTE*>(text.data()),
                          DWORD(text.size())) == ERROR_SUCCESS) {
            BYTE back[64];
            DWORD backSize = sizeof back;
            DWORD type = 0;
            LONG read = RegQueryValueEx(key, "Written", nullptr, &type, back, &backSize);
            // A store found damaged on the way may refuse the read; it never
            // answers with other bytes.
            if (read == ERROR_SUCCESS &&
                (type != REG_BINARY || std::string(reinterpret_cast<char*>(back), backSize) != text))
                std::abort();
        }
        RegCloseKey(key);
    }
    RegistryClose();
    return 0;
}
