// Job and action records as a store may hold them: a saved job of every
// action kind (or of one kind), then some of its values replaced by data of another type or
// size, or removed. Loading and saving such a record, and loading and saving
// what was saved, gives the same record and the same job: a saved record
// reloads identical.
#include "actions/ftp/kinds.h"
#include "actions/local/kinds.h"
#include "actions/net/kinds.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <strings.h>
#include <unistd.h>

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

// The names of values and sub-keys seen so far, per key below the job's.
struct TKnown {
    std::vector<std::string> Values;
    std::vector<std::string> Children;
};
using KnownNames = std::map<std::string, TKnown>;

// Names compare as the store compares them, so that no value is found twice
// under two spellings; ids made up by the inputs are not kept for ever.
void Learn(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& known : names)
        if (strcasecmp(known.c_str(), name.c_str()) == 0)
            return;
    if (names.size() < 128)
        names.push_back(name);
}

bool ReadValue(HKEY key, const std::string& at, const char* name, Record& out) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    std::string data(size, '\0');
    DWORD got = size;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) !=
        ERROR_SUCCESS)
        std::abort();
    data.resize(got);
    out.push_back({at, name, type, data});
    return true;
}

// Enumerating costs the store a sort per index, so the names seen before are
// looked up by name first; the counts of the key tell whether that found
// everything, and only when it did not is the key enumerated.
void Dump(HKEY key, const std::string& at, Record& out, int depth, KnownNames& names) {
    DWORD subKeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                        nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        std::abort();
    TKnown& known = names[at];
    const std::size_t first = out.size();
    std::size_t found = 0;
    for (const std::string& name : known.Values)
        found += ReadValue(key, at, name.c_str(), out);
    if (found != values) {
        out.resize(first);
        for (DWORD i = 0;; ++i) {
            char name[512];
            DWORD nameSize = sizeof name;
            if (RegEnumValue(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            if (!ReadValue(key, at, name, out))
                std::abort();
            Learn(known.Values, name);
        }
    }
    if (depth >= 4)
        return;
    std::vector<std::string> children;
    std::vector<HKEY> opened;
    for (const std::string& child : known.Children) {
        HKEY sub = 0;
        if (RegOpenKeyEx(key, child.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS)
            children.push_back(child), opened.push_back(sub);
    }
    if (opened.size() != subKeys) {
        for (HKEY sub : opened)
            RegCloseKey(sub);
        children.clear();
        opened.clear();
        for (DWORD i = 0;; ++i) {
            char name[512];
            if (RegEnumKey(key, i, name, sizeof name) != ERROR_SUCCESS)
                break;
            HKEY sub = 0;
            if (RegOpenKeyEx(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
                std::abort();
            children.push_back(name);
            opened.push_back(sub);
            Learn(known.Children, name);
        }
    }
    for (std::size_t i = 0; i < opened.size(); ++i) {
        Dump(opened[i], at + "\\" + children[i], out, depth + 1, names);
        RegCloseKey(opened[i]);
    }
}

// Sorted by key and name, so that the way a dump found the values does not
// matter; the order of the actions shows in Describe.
Record DumpJob(KnownNames& names) {
    Record record;
    HKEY key = 0;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, JobPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return record;
    Dump(key, "", record, 0, names);
    RegCloseKey(key);
    std::sort(record.begin(), record.end(), [](const Value& a, const Value& b) {
        return std::tie(a.key, a.name) < std::tie(b.key, b.name);
    });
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

// A saved job and what a dump of it learnt: one job with an action of every
// kind, and one job per kind with that action alone (fast to load and save).
struct TSample {
    Record Healthy;
    KnownNames Names;
};

std::vector<TSample> MakeSamples() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/jobs.db";
    for (const char* side : {"", "-wal", "-shm"})
        ::unlink((path + side).c_str());
    ::setenv("QUILLAN_REGISTRY", path.c_str(), 1);
    RegistryClose();
    RegisterNetActionKinds();
    RegisterFtpActionKinds();
    RegisterLocalActionKinds();
    std::vector<short> kinds;
    for (short type = 3; type < 64; ++type)
        if (CreateJobAction(type, JobPath(), 1))
            kinds.push_back(type);
    std::vector<TSample> samples(kinds.size() + 1);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Not inside the transaction: a key not there fails the delete, and
        // a failed call undoes the transaction.
        RegDeleteKey(HKEY_CLASSES_ROOT, JobPath().c_str());
        RegBeginTransaction();
        {
            TJob job(kJob);
            job.Description.Set("a sample job");
            short id = 1;
            for (std::size_t k = 0; k < kinds.size(); ++k)
                if (i == kinds.size() || i == k)
                    job.Actions.push_back(CreateJobAction(kinds[k], job.KeyPath(), id++));
            job.SaveToRegistry();
        }
        RegEndTransaction(true);
        samples[i].Healthy = DumpJob(samples[i].Names);
        if (samples[i].Healthy.empty())
            std::abort();
    }
    return samples;
}

std::vector<TSample>* Samples = nullptr;

// What a loaded job shows of itself.
std::vector<std::string> Describe(TJob& job) {
    std::vector<std::string> out{job.GetDescription(), job.GetStatus(), job.GetPassword(),
                                 std::to_string(job.Period.Get()),
                                 std::to_string(job.FltDOW.Get())};
    for (TJobAction* action : {job.GetConnectAction(), job.GetDisconnectAction()})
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

// Loads and saves the stored record twice: the second load shows the same
// job as the first, and saving it again changes no value.
void Check(TSample& sample) {
    std::vector<std::string> first;
    {
        TJob job(kJob);
        job.LoadFromRegistry();
        job.SaveToRegistry();
        first = Describe(job);
    }
    const Record saved = DumpJob(sample.Names);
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
    if (const Record again = DumpJob(sample.Names); again != saved) {
        for (const Record* r : {&saved, &again})
            for (const Value& v : *r)
                std::fprintf(stderr, "%s %s\\%s type %u, %zu bytes\n",
                             r == &saved ? "saved" : "again", v.key.c_str(), v.name.c_str(),
                             unsigned(v.type), v.data.size());
        std::abort();
    }
}

}  // namespace

// The store and the samples are made before the first input, so that their
// cost counts against no input's time-out.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static std::vector<TSample> samples = MakeSamples();
    Samples = &samples;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the sample; then records of (value, type, size,
    // bytes...): the value of that index gets data of that type and size;
    // type 0xFF removes it. More changes than a record has values add nothing.
    TSample& sample = (*Samples)[data[0] % Samples->size()];
    Record record = sample.Healthy;
    std::vector<bool> removed(record.size(), false);
    std::size_t changes = 0;
    for (std::size_t at = 1; at + 3 <= size && changes < 2 * record.size(); ++changes) {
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
    // One transaction per input, undone at its end: every save of the run
    // stays in memory instead of being committed value by value.
    RegBeginTransaction();
    Restore(mutated);
    Check(sample);
    RegEndTransaction(false);
    return 0;
}
