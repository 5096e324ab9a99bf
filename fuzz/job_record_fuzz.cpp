// Job and action records as a store may hold them: a saved job of every
// action kind, then some of its values replaced by data of another type or
// size, or removed. Loading and saving such a record, and loading and saving
// what was saved, gives the same record and the same job: a saved record
// reloads identical.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "actions/ftp/ftpkinds.h"
#include "actions/local/localkinds.h"
#include "actions/net/netkinds.h"
#include "engine/actiontype.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"

using namespace win32;

namespace {

constexpr short kJob = 1;

struct Value {
    std::string key;  // below the job's key, "" for the job's own
    std::string name;
    DWORD type;
    std::string data;
    bool operator==(const Value& o) const {
        return std::tie(key, name, type, data) == std::tie(o.key, o.name, o.type, o.data);
    }
};
using Record = std::vector<Value>;

std::string JobPath() {
    return JobKeyPath(AppKeyName, kJob);
}

void Dump(HKEY key, const std::string& at, Record& out, int depth) {
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD nameSize = sizeof name;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValue(key, i, name, &nameSize, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::string data(size, '\0');
        DWORD got = size;
        if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                            &got) != ERROR_SUCCESS)
            std::abort();
        data.resize(got);
        out.push_back({at, name, type, data});
    }
    for (DWORD i = 0; depth < 4; ++i) {
        char name[512];
        if (RegEnumKey(key, i, name, sizeof name) != ERROR_SUCCESS)
            break;
        HKEY sub = 0;
        if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            std::abort();
        Dump(sub, at + "\\" + name, out, depth + 1);
        RegCloseKey(sub);
    }
}

Record DumpJob() {
    Record record;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, JobPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return record;
    Dump(key, "", record, 0);
    RegCloseKey(key);
    return record;
}

void Restore(const Record& record) {
    RegDeleteKey(HKEY_CLASSES_ROOT, JobPath().c_str());
    for (const Value& v : record) {
        HKEY key = 0;
        const std::string path = JobPath() + v.key;
        if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr) != ERROR_SUCCESS)
            std::abort();
        RegSetValueEx(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                      DWORD(v.data.size()));
        RegCloseKey(key);
    }
}

// A saved job with one action of every kind there is.
Record HealthyRecord() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/jobs.db";
    for (const char* side : {"", "-wal", "-shm"})
        ::unlink((path + side).c_str());
    ::setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    RegistryClose();
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    RegisterLocalActionKinds();
    {
        TJob job(kJob);
        job.Description.Set("a job of every kind");
        short id = 1;
        for (short type = 3; type < 64; ++type)
            if (auto action = CreateJobAction(type, job.KeyPath(), id))
                job.Actions.push_back(std::move(action)), ++id;
        job.SaveToRegistry();
    }
    return DumpJob();
}

// What a loaded job shows of itself.
std::vector<std::string> Describe(TJob& job) {
    std::vector<std::string> out{job.GetDescription(), job.GetStatus(), job.GetPassword(),
                                 std::to_string(job.Period.Get()),
                                 std::to_string(job.FltDOW.Get())};
    for (TJobAction* action : {job.ConnectAction.get(), job.DisconnectAction.get()})
        out.push_back(action ? std::to_string(action->GetType()) + action->GetDescription() : "-");
    for (const auto& action : job.Actions) {
        std::string description = action->GetDescription();
        // The time synchronisation shows the clock in its description.
        if (action->GetType() == 6)
            description = description.substr(0, description.find('['));
        out.push_back(std::to_string(action->GetType()) + ":" + std::to_string(action->GetId()) +
                      ":" + description);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Record healthy = HealthyRecord();
    if (healthy.empty())
        std::abort();
    // Records of (value, type, size, bytes...): the value of that index gets
    // data of that type and size; type 0xFF removes it.
    Record record = healthy;
    std::vector<bool> removed(record.size(), false);
    for (std::size_t at = 0; at + 3 <= size;) {
        const std::size_t index = data[at] % record.size();
        const std::uint8_t type = data[at + 1];
        const std::size_t length = std::min<std::size_t>(data[at + 2] % 48, size - at - 3);
        Value& v = record[index];
        removed[index] = type == 0xFF;
        v.type = type % 5;
        v.data.assign(reinterpret_cast<const char*>(data) + at + 3, length);
        at += 3 + length;
    }
    Record mutated;
    for (std::size_t i = 0; i < record.size(); ++i)
        if (!removed[i])
            mutated.push_back(record[i]);
    RegBeginTransaction();
    Restore(mutated);
    RegEndTransaction(true);

    std::vector<std::string> first;
    {
        TJob job(kJob);
        job.LoadFromRegistry();
        job.SaveToRegistry();
        first = Describe(job);
    }
    const Record saved = DumpJob();
    {
        TJob job(kJob);
        job.LoadFromRegistry();
        // The saved record must load as the same job.
        if (const auto second = Describe(job); second != first) {
            for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i)
                std::fprintf(stderr, "%s || %s\n", i < first.size() ? first[i].c_str() : "",
                             i < second.size() ? second[i].c_str() : "");
            std::abort();
        }
        job.SaveToRegistry();
    }
    // Saving what was loaded from a saved record changes nothing.
    if (const Record again = DumpJob(); again != saved) {
        for (const Record* r : {&saved, &again})
            for (const Value& v : *r)
                std::fprintf(stderr, "%s %s\\%s type %u, %zu bytes\n",
                             r == &saved ? "saved" : "again", v.key.c_str(), v.name.c_str(),
                             unsigned(v.type), v.data.size());
        std::abort();
    }
    return 0;
}
