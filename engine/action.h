#pragma once

#include "engine/value_lock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace owl {
class TWindow;
}  // namespace owl

// Base of every action kind. Every field is read and written under Lock
// (a recursive lock, never held across a call into another action, a dialog
// or a run). Registry records live under the program's root key
// (HKEY_CLASSES_ROOT): the action's key is FormatKeyPath(parent path, Id).
class TJobAction {
public:
    // The base part as the factory builds it: LastRunStatus 1, Type 0 (the
    // factory sets it last), CancelRequested 0, Status "No errors...",
    // Progress 0, no children.
    explicit TJobAction(short id);
    // Copies the base fields and clones every child (CloneJobAction; a child
    // that cannot be cloned is skipped).
    TJobAction(const TJobAction& source);
    TJobAction& operator=(const TJobAction&) = delete;
    virtual ~TJobAction();

    // The twelve operations, in their slot order.
    virtual bool HasProperties();
    virtual int EditProperties(owl::TWindow* parent);
    virtual int Execute(owl::TWindow* parent);
    virtual void AfterJobRun(owl::TWindow* parent);
    virtual void Cancel();
    virtual void SaveToRegistry(const std::string& parentKeyPath);
    virtual void LoadFromRegistry(const std::string& parentKeyPath);
    virtual void DeleteFromRegistry(const std::string& parentKeyPath);
    virtual void SaveChild(const std::string& parentKeyPath, TJobAction* action);
    virtual void DeleteChild(const std::string& parentKeyPath, TJobAction* action);
    virtual std::string GetDescription();

    // ReportError (or ReportErrorCode), then Status := the plain text.
    void SetStatus(const std::string& module, int line, const std::string& text,
                   unsigned char show);
    void SetStatusCode(const std::string& module, int line, std::int32_t code, unsigned char show);

    // Copies taken under the lock.
    std::string GetStatusText() const;
    short GetType() const;
    short GetId() const;
    short GetLastRunStatus() const;
    void SetLastRunStatus(short status);
    short GetProgressValue() const;
    void SetProgressValue(short percent);
    bool IsCancelRequested() const;
    void SetCancelRequested(bool requested);

    // The action's own key path below `parentKeyPath`.
    std::string KeyPath(const std::string& parentKeyPath) const;

    // Appends a child (the group kinds); the action owns it.
    void AddChild(std::unique_ptr<TJobAction> child);

    mutable TValueLock Lock;
    // The small fields side by side: a store holds tens of thousands of
    // actions.
    short LastRunStatus = 1;
    short Type = 0;
    short Id;
    short Progress = 0;
    unsigned char CancelRequested = 0;
    std::string Status;
    std::vector<std::unique_ptr<TJobAction>> Children;

    // The children as they are now, taken under the lock, so that the calls
    // made on them can lock in turn.
    std::vector<TJobAction*> ChildrenNow() const;

private:
    // Calls `found` on the child that is `action`, else `deeper` on every child.
    void ForChild(const std::string& parentKeyPath, TJobAction* action,
                  void (TJobAction::*found)(const std::string&),
                  void (TJobAction::*deeper)(const std::string&, TJobAction*));
};

// The stored layout version every save writes (1.16).
inline constexpr short ActionMajorVersion = 1;
inline constexpr short ActionMinorVersion = 16;
