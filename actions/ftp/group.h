#pragma once

#include "engine/action.h"

#include <string>

// FTP Group (type 15): one FTP login whose children (FTP kinds of category 4)
// run one after another over that connection.
class TJobAction_FTPSuper : public TJobAction {
public:
    explicit TJobAction_FTPSuper(short id);
    TJobAction_FTPSuper(const TJobAction_FTPSuper& source);

    bool HasProperties() override { return true; }
    int EditProperties(owl::TWindow* parent) override;
    int Execute(owl::TWindow* parent) override;
    void Cancel() override;
    void SaveToRegistry(const std::string& parentKeyPath) override;
    void LoadFromRegistry(const std::string& parentKeyPath) override;
    void DeleteFromRegistry(const std::string& parentKeyPath) override;
    std::string GetDescription() override;

    std::string GetHostname() const;
    std::string GetUsername() const;
    std::string GetPassword() const;
    std::string GetAccount() const;
    std::string GetProxyHost() const;
    short GetPort() const;

    std::string Hostname;
    std::string Username;
    std::string Password;
    short Port = 21;
    std::string Account;
    std::string ProxyHost;  // kept and stored; connections always go to Hostname
};
