/*
 * Holds the running program's declared version resource under one lock and serves it as version
 * data only for the file name the running executable resolves to. GetFileVersionInfoSize and
 * GetFileVersionInfo each rebuild a flat block from that resource, so a caller sizes a buffer with
 * the first, fills it with the second, then passes it to VerQueryValue, which walks the block's
 * layout.
 */
#include "platform/win32/version.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <strings.h>
#include <unistd.h>

namespace win32 {

namespace {

std::mutex& ResourceLock() {
    static std::mutex lock;
    return lock;
}

std::optional<TVersionResource>& ProgramResource() {
    static std::optional<TVersionResource> resource;
    return resource;
}

std::string ProgramFile() {
    char path[4096];
    // readlink writes no terminator, so the length comes from its result; on failure the name is
    // empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// The block: the translation DWORD, the string block's name ("llllcccc",
// zero-terminated), then key and text pairs, each zero-terminated, and an
// empty key to end.
std::string Serialise(const TVersionResource& r) {
    std::string block(4, '\0');
    // For example Language 0x0001 and CodePage 0x0002 give 0x00020001, and the block name
    // "00010002".
    const DWORD translation = DWORD(r.Language) | DWORD(r.CodePage) << 16;
    std::memcpy(block.data(), &translation, 4);
    char name[16];
    std::snprintf(name, sizeof name, "%04X%04X", unsigned(r.Language), unsigned(r.CodePage));
    block += name;
    block += '\0';
    for (const auto& [key, text] : r.Strings) {
        // An empty key would end the list early in VerQueryValue, so it is dropped.
        if (key.empty())
            continue;
        block += key;
        block += '\0';
        block += text;
        block += '\0';
    }
    block += '\0';
    return block;
}

std::optional<std::string> BlockOf(const char* fileName) {
    if (!fileName)
        return std::nullopt;
    std::lock_guard guard(ResourceLock());
    // The name must equal the executable's path exactly; any other file has no data.
    if (!ProgramResource() || ProgramFile() != fileName)
        return std::nullopt;
    return Serialise(*ProgramResource());
}

}  // namespace

void SetProgramVersionResource(std::optional<TVersionResource> resource) {
    std::lock_guard guard(ResourceLock());
    ProgramResource() = std::move(resource);
}

DWORD GetModuleFileName(char* buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    const std::string file = ProgramFile();
    const std::size_t n = std::min<std::size_t>(file.size(), size - 1);
    std::memcpy(buffer, file.data(), n);
    buffer[n] = '\0';
    return DWORD(n);
}

DWORD GetFileVersionInfoSize(const char* fileName) {
    const auto block = BlockOf(fileName);
    return block ? DWORD(block->size()) : 0;
}

BOOL GetFileVersionInfo(const char* fileName, DWORD size, void* data) {
    const auto block = BlockOf(fileName);
    // A buffer smaller than the rebuilt block is refused rather than truncated.
    if (!block || !data || size < block->size())
        return FALSE;
    std::memcpy(data, block->data(), block->size());
    return TRUE;
}

BOOL VerQueryValue(void* block, const char* subBlock, void** buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    auto* bytes = static_cast<char*>(block);
    if (strcasecmp(subBlock, "\\VarFileInfo\\Translation") == 0) {
        *buffer = bytes;
        *length = 4;
        return TRUE;
    }
    const char* prefix = "\\StringFileInfo\\";
    const std::size_t prefixLength = std::strlen(prefix);
    if (strncasecmp(subBlock, prefix, prefixLength) != 0)
        return FALSE;
    // The block name sits right after the four translation bytes.
    const char* name = bytes + 4;
    const std::size_t nameLength = std::strlen(name);
    const char* rest = subBlock + prefixLength;
    // The name matches without regard to case and must be followed by a backslash before the key.
    if (strncasecmp(rest, name, nameLength) != 0 || rest[nameLength] != '\\')
        return FALSE;
    const char* wanted = rest + nameLength + 1;
    // Walks key and text pairs until the empty key that Serialise appends.
    for (char* key = bytes + 4 + nameLength + 1; *key;) {
        char* text = key + std::strlen(key) + 1;
        if (strcasecmp(key, wanted) == 0) {
            *buffer = text;
            *length = UINT(std::strlen(text) + 1);
            return TRUE;
        }
        key = text + std::strlen(text) + 1;
    }
    return FALSE;
}

}  // namespace win32
