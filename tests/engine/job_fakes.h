/*
 * Test doubles for the job engine. Fake action classes record what they do in one shared event
 * list. Template create and copy functions register those fakes in the factory table under real
 * type codes. Helpers build jobs and read values under HKEY_CLASSES_ROOT. RegisterFakeKinds must
 * run before actions are created so that CreateJobAction returns these classes, and Events must be
 * cleared between cases.
 */
#pragma once

#include "engine/action_key.h"
#include "engine/action_type.h"
#include "engine/job.h"
#include "engine/job_host.h"
#include "engine/settings.h"
#include "platform/win32/registry/registry.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Recording fake action kinds, registered through the factory table, for the
// job record and job run tests.
namespace jobfakes {

// A function-local static: every fake and test shares one list, which keeps its entries across
// tests until cleared.
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

// A plain action: runs by appending "run <Name>" and returning Result.
// Name and Result are stored, so records round-trip.
class TFakeAction : public TJobAction {
public:
    using TJobAction::TJobAction;
    std::string Name;
    // Returned from Execute and stored as the last run status; the tests treat 1 as success and
    // any other value as failure.
    short Result = 1;
    // Runs inside Execute, as a message pump would deliver commands.
    std::function<void()> During;

    // During lets a test act while the action is running, such as cancelling the current action
    // from inside it.
    int Execute(owl::TWindow*) override {
        Events().push_back("run " + Name);
        if (During)
            During();
        SetLastRunStatus(Result);
        return Result;
    }
    void Cancel() override { Events().push_back("cancel " + Name); }
    // The bracketed name lets log lines and host updates tell apart fakes of the same type.
    std::string GetDescription() override {
        return TJobAction::GetDescription() + " [" + Name + "]";
    }
    // Base fields are written first, then Name and Result under the action's own key, so
    // LoadFromRegistry rebuilds the same fake.
    void SaveToRegistry(const std::string& parent) override {
        TJobAction::SaveToRegistry(parent);
        TActionKey key(KeyPath(parent), TActionKey::Create);
        key.WriteString("Name", Name);
        key.WriteNumber("Result", Result);
    }
    void LoadFromRegistry(const std::string& parent) override {
        TJobAction::LoadFromRegistry(parent);
        TActionKey key(KeyPath(parent), TActionKey::OpenOnly);
        key.ReadString("Name", Name);
        key.ReadShort("Result", Result);
    }
};

// Stands in for a job's connect slot. Through TNetConnectSettings the job reads method, entry name
// and use-existing from it.
class TFakeConnect : public TJobAction, public TNetConnectSettings {
public:
    explicit TFakeConnect(short id) : TJobAction(id) {}
    short Method = 5;
    std::string Entry;
    bool UseExisting = false;
    short Result = 1;
    std::string FailText = "Unable to connect";

    short GetMethod() override { return Method; }
    void SetMethod(short method) override { Method = method; }
    unsigned short GetConnectionMask() override {
        // Methods 1 and 2 give mask 1, 3 gives 2 and 4 gives 4; any other method, including the
        // default 5, gives 0.
        return Method == 1 || Method == 2 ? 1 : Method == 3 ? 2 : Method == 4 ? 4 : 0;
    }
    std::string GetConnectionName() override { return Entry; }
    bool GetUseExisting() override { return UseExisting; }
    void SetUseExisting(bool v) override { UseExisting = v; }

    // A non-1 Result sets the base Status to FailText under Lock, so the job can report the
    // connect's own failure text.
    int Execute(owl::TWindow*) override {
        Events().push_back("connect " + Entry + (UseExisting ? " existing" : ""));
        if (Result != 1) {
            std::lock_guard guard(Lock);
            Status = FailText;
        }
        return Result;
    }
    void Cancel() override { Events().push_back("cancel connect"); }
    // Only Method and Entry round-trip; after a load, UseExisting, Result and FailText keep their
    // member defaults.
    void SaveToRegistry(const std::string& parent) override {
        TJobAction::SaveToRegistry(parent);
        TActionKey key(KeyPath(parent), TActionKey::Create);
        key.WriteNumber("Method", Method);
        key.WriteString("Entry", Entry);
    }
    void LoadFromRegistry(const std::string& parent) override {
        TJobAction::LoadFromRegistry(parent);
        TActionKey key(KeyPath(parent), TActionKey::OpenOnly);
        key.ReadShort("Method", Method);
        key.ReadString("Entry", Entry);
    }
};

class TFakeDisconnect : public TJobAction {
public:
    using TJobAction::TJobAction;
    int Execute(owl::TWindow*) override {
        Events().push_back("disconnect");
        return 1;
    }
};

class TFakeMail : public TJobAction, public TMailCheckResult {
public:
    explicit TFakeMail(short id) : TJobAction(id) {}
    short Messages = 0;
    short Previous = 0;
    bool Notify = false;
    short RunJobId = 0;
    std::string WaveFile;

    short GetMessages() override { return Messages; }
    short GetPreviousMessages() override { return Previous; }
    bool GetNotify() override { return Notify; }
    short GetRunJobId() override { return RunJobId; }
    std::string GetWaveFile() override { return WaveFile; }
    std::string GetMailbox() override { return "user@host"; }
    int Execute(owl::TWindow*) override {
        Events().push_back("mail");
        return 1;
    }
};

// Runs another job of JobList inside this run, as Run Existing Job does.
class TFakeRunJob : public TJobAction {
public:
    using TJobAction::TJobAction;
    short RunJobId = 0;
    // Finds the job by id in JobList and runs it nested inside the current run, recording the
    // inner result. An unknown id records only "runjob". The fake returns 1 whatever the inner run
    // gave.
    int Execute(owl::TWindow* parent) override {
        Events().push_back("runjob " + std::to_string(RunJobId));
        for (TJob* job : JobList)
            if (job->GetId() == RunJobId) {
                Events().push_back("inner result " + std::to_string(job->Run(parent)));
                break;
            }
        return 1;
    }
};

// The key and path are ignored; the object is built from the id alone.
template <class Kind>
std::unique_ptr<TJobAction> Create(owl::TRegKey&, const std::string&, short id) {
    return std::make_unique<Kind>(id);
}

// Copies through the class's copy constructor, or gives null when the source is not that class.
template <class Kind>
std::unique_ptr<TJobAction> Copy(const TJobAction& source) {
    auto* kind = dynamic_cast<const Kind*>(&source);
    return kind ? std::make_unique<Kind>(*kind) : nullptr;
}

// Types used: 1 connect, 2 disconnect, 5 and 22 mail checks, 9 run job,
// 6 (network only), 7, 24, 25 (any connection), 15 a group with child
// kind 19.
inline void RegisterFakeKinds() {
    RegisterActionKind(1, &Create<TFakeConnect>, &Copy<TFakeConnect>);
    RegisterActionKind(2, &Create<TFakeDisconnect>, &Copy<TFakeDisconnect>);
    RegisterActionKind(5, &Create<TFakeMail>, &Copy<TFakeMail>);
    RegisterActionKind(22, &Create<TFakeMail>, &Copy<TFakeMail>);
    RegisterActionKind(9, &Create<TFakeRunJob>, &Copy<TFakeRunJob>);
    // These six codes share the plain recording fake, while the table row still supplies their
    // name and category.
    for (short type : {6, 7, 15, 19, 24, 25})
        RegisterActionKind(type, &Create<TFakeAction>, &Copy<TFakeAction>);
}

template <class Kind = TFakeAction>
Kind* AddAction(TJob& job, short type, short id) {
    std::unique_ptr<TJobAction> action = CreateJobAction(type, job.KeyPath(), id);
    Kind* kind = dynamic_cast<Kind*>(action.get());
    job.Actions.push_back(std::move(action));
    return kind;
}

// Needs a code registered to TFakeAction, because the result of AddAction is dereferenced.
inline TFakeAction* AddNamed(TJob& job, short type, short id, const std::string& name,
                             short result = 1) {
    TFakeAction* action = AddAction(job, type, id);
    action->Name = name;
    action->Result = result;
    return action;
}

// A dynamic_cast to a reference throws std::bad_cast when the connect slot is not a TFakeConnect.
inline TFakeConnect& ConnectOf(TJob& job) {
    return dynamic_cast<TFakeConnect&>(*job.GetConnectAction());
}

inline std::string JobPath(short id) {
    return JobKeyPath(AppKeyName, id);
}

inline bool KeyExists(const std::string& path) {
    // NoCreate means probing a path never creates it; IsOpen then tells whether the key exists.
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path, win32::KEY_ALL_ACCESS, owl::TRegKey::NoCreate);
    return key.IsOpen();
}

inline bool ValueExists(const std::string& path, const std::string& name) {
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path, win32::KEY_ALL_ACCESS, owl::TRegKey::NoCreate);
    std::vector<win32::BYTE> data;
    win32::DWORD type = 0;
    return key.IsOpen() && key.QueryValue(name, &type, data) == win32::ERROR_SUCCESS;
}

inline std::vector<win32::BYTE> RawValue(const std::string& path, const std::string& name,
                                         win32::DWORD* typeOut = nullptr) {
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path, win32::KEY_ALL_ACCESS, owl::TRegKey::NoCreate);
    std::vector<win32::BYTE> data;
    win32::DWORD type = 0;
    // A failed query leaves data empty and type 0.
    key.QueryValue(name, &type, data);
    if (typeOut)
        *typeOut = type;
    return data;
}

// Assembles up to four bytes little-endian. Bytes 01 02 00 00 give 0x201, and a missing value
// gives 0.
inline std::uint32_t DwordValue(const std::string& path, const std::string& name) {
    std::vector<win32::BYTE> d = RawValue(path, name);
    std::uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < d.size(); ++i)
        v |= static_cast<std::uint32_t>(d[i]) << (8 * i);
    return v;
}

inline void WriteDword(const std::string& path, const std::string& name, std::uint32_t value) {
    owl::TRegKey key(win32::HKEY_CLASSES_ROOT, path);
    key.SetValue(name, value);
}

// Reads the whole file; if the file cannot be opened the result is an empty string.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace jobfakes
