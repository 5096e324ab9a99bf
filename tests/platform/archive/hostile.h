/*
 * Shell helpers for the archive tests. Shell runs a command and returns its exit code with stdout
 * and stderr captured together. Quoted turns any string into one single-quoted shell word.
 * MakeHostileSet runs a python3 script that writes the five Hostile kinds, each as .zip and .tgz,
 * into one folder. The script and HostilePath both build file names from HostileName, so the two
 * must stay in step.
 */
#pragma once

#include <cstdio>
#include <string>

// Archives made by other tools for the archive tests: python's zipfile and
// tarfile write what a hostile or damaged archive holds.
namespace archivetest {

// Runs a shell command; its exit code, its output in `output` when given.
inline int Shell(const std::string& command, std::string* output = nullptr) {
    // "2>&1" folds stderr into the captured text, so error messages show in `output`.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t got;
    // Reads until fread returns 0 at the end of the output, appending each chunk.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    // A command ended by a signal gives -1, like a failed popen; otherwise the command's exit
    // status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quoted(const std::string& text) {
    // Each single quote becomes '\'' (close, escaped quote, reopen), because nothing can be
    // escaped inside single quotes; e.g. it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The kinds of damage; each archive also holds a harmless "good.txt" first.
enum class Hostile { DotDot, Absolute, Link, BadCrc, Truncated };

inline const char* HostileName(Hostile kind) {
    switch (kind) {
        case Hostile::DotDot:
            return "dot-dot";
        case Hostile::Absolute:
            return "absolute";
        case Hostile::Link:
            return "link";
        case Hostile::BadCrc:
            return "bad-crc";
        case Hostile::Truncated:
            return "truncated";
    }
    // Reached only for a value outside the enum.
    return "";
}

// Writes every kind in both formats into `folder` in one go, as
// HostilePath names them; `outside` is where the hostile names point.
inline bool MakeHostileSet(const std::string& folder, const std::string& outside) {
    // For each kind the script starts from good.txt and adds: a member climbing eight levels up to
    // `outside`, one with the absolute `outside` path, a link `sub` to `outside` followed by
    // sub/x, or a 1 MiB big.bin to damage. bad-crc flips one byte mid-stream in the gzip data, and
    // for zip flips bytes at fixed offsets before the first and last big.bin names. truncated
    // keeps the first two thirds.
    const std::string script =
        "import sys, zipfile, tarfile, io, gzip\n"
        "folder, outside = sys.argv[1], sys.argv[2]\n"
        "big = bytes(range(256)) * 4096\n"
        "for kind in ('dot-dot', 'absolute', 'link', 'bad-crc', 'truncated'):\n"
        "  members = [('good.txt', b'good\\n', None)]\n"
        "  if kind == 'dot-dot': members.append(('../' * 8 + outside.lstrip('/') + '/x', "
        "b'evil\\n', None))\n"
        "  if kind == 'absolute': members.append((outside + '/x', b'evil\\n', None))\n"
        "  if kind == 'link': members += [('sub', b'', outside), ('sub/x', b'evil\\n', None)]\n"
        "  if kind in ('bad-crc', 'truncated'): members.append(('big.bin', big, None))\n"
        "  for tar in (False, True):\n"
        "    raw = io.BytesIO()\n"
        "    if tar:\n"
        "      with tarfile.open(fileobj=raw, mode='w') as t:\n"
        "        for name, data, link in members:\n"
        "          info = tarfile.TarInfo(name)\n"
        "          if link is not None:\n"
        "            info.type, info.linkname = tarfile.SYMTYPE, link\n"
        "          else:\n"
        "            info.size = len(data)\n"
        "          t.addfile(info, io.BytesIO(data))\n"
        "      data = bytearray(gzip.compress(raw.getvalue()))\n"
        "      if kind == 'bad-crc': data[len(data) // 2] ^= 0x55\n"
        "    else:\n"
        "      with zipfile.ZipFile(raw, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "        for name, data, link in members:\n"
        "          if link is not None:\n"
        "            info = zipfile.ZipInfo(name)\n"
        "            info.create_system = 3\n"
        "            info.external_attr = 0o120777 << 16\n"
        "            z.writestr(info, link)\n"
        "          else:\n"
        "            z.writestr(name, data)\n"
        "      data = bytearray(raw.getvalue())\n"
        "      if kind == 'bad-crc':\n"
        "        data[data.find(b'big.bin') - 16] ^= 0xFF\n"
        "        data[data.rfind(b'big.bin') - 30] ^= 0xFF\n"
        "    if kind == 'truncated': data = data[:len(data) * 2 // 3]\n"
        "    open(folder + '/' + kind + ('.tgz' if tar else '.zip'), 'wb').write(bytes(data))\n";
    // True only when python3 exits 0.
    return Shell("python3 -c " + Quoted(script) + " " + Quoted(folder) + " " + Quoted(outside)) ==
           0;
}

inline std::string HostilePath(const std::string& folder, Hostile kind, bool tar) {
    return folder + "/" + HostileName(kind) + (tar ? ".tgz" : ".zip");
}

}  // namespace archivetest
