#pragma once

#include "engine/action.h"
#include "engine/job_host.h"

#include <string>

// Connect to Internet (type 1): a job's connection settings, also the
// program-wide default connection. Description: the type name alone.
class TJobAction_NetConnect : public TJobAction, public TNetConnectSettings {
public:
    // Connection methods.
    static constexpr short MethodDirect = 1;
    static constexpr short MethodDialUp = 2;
    static constexpr short MethodCompuServe = 3;
    static constexpr short MethodNone = 4;
    static constexpr short MethodDefault = 5;

    explicit TJobAction_NetConnect(short id);
    TJobAction_NetConnect(const TJobAction_NetConnect& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    // Connects by Method (dialling a Dial-Up Networking entry where needed);
    // 1 or 2, stored as the last result.
    int Execute(owl::TWindow* parent) override;
    // Cancels a dial in progress.
    void Cancel() override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;

    short GetMethod() override;
    void SetMethod(short method) override;
    // 1 for a direct or dial-up connection, 2 for CompuServe, 4 for none, 0
    // for the program default and any other method.
    unsigned short GetConnectionMask() override;
    std::string GetConnectionName() override;
    bool GetUseExisting() override;
    void SetUseExisting(bool useExisting) override;
    void SetOnlyExisting(bool onlyExisting) override;
    std::string GetUsername() const;
    std::string GetPassword() const;

    // The properties dialog (resource 1002); programDefault hides the
    // program-wide default choice. 1 after OK, 2 after Cancel.
    static int RunPropertiesDialog(TJobAction_NetConnect& action, owl::TWindow* parent,
                                   bool programDefault);

    // Every job holds one, so the small fields sit side by side.
    short Method = MethodDefault;
    unsigned char DefUsername = 1;
    unsigned char DefPassword = 1;
    unsigned char UseExisting = 0;
    unsigned char OnlyExisting = 0;
    std::string Entry;
    std::string Username;
    std::string Password;
};
