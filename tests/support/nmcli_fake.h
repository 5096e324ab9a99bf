#pragma once

#include "tests/support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>

namespace nmfake {

// A scripted nmcli first on PATH: answers from files of a state folder and
// logs every call. Nothing dials for real. A dial's password file is copied
// to "secrets", so that tests can see what was handed over.
constexpr const char* Script = R"SH(#!/bin/sh
d="$FAKE_NM_DIR"
echo "$*" >> "$d/log"
args="$*"
case "$args" in
  "-t -f NAME,TYPE connection show --active") cat "$d/active" 2>/dev/null ;;
  "-t -f NAME,TYPE connection show") cat "$d/connections" 2>/dev/null ;;
  "-t -f NAME,TYPE,STATE connection show --active") cat "$d/active_state" 2>/dev/null ;;
  *"-g "*" connection show id "*)
      field=$(echo "$args" | sed 's/.*-g \([^ ]*\) .*/\1/')
      name=$(echo "$args" | sed 's/.* connection show id //')
      cat "$d/value.$field.$name" 2>/dev/null ;;
  *"connection up id "*)
      f=$(echo "$args" | sed -n 's/.* passwd-file \(.*\)/\1/p')
      [ -n "$f" ] && cat "$f" > "$d/secrets"
      [ -f "$d/up_sleep" ] && sleep "$(cat "$d/up_sleep")"
      cat "$d/up_msg" 2>/dev/null
      exit "$(cat "$d/up_rc" 2>/dev/null || echo 0)" ;;
  *) ;;
esac
exit 0
)SH";

// Puts the script first on PATH for the object's lifetime.
class TFakeNetworkManager {
public:
    TFakeNetworkManager() {
        State = testenv::TempPath("nm");
        Bin = testenv::TempPath("bin");
        std::filesystem::create_directories(State);
        std::filesystem::create_directories(Bin);
        std::ofstream(Bin + "/nmcli") << Script;
        chmod((Bin + "/nmcli").c_str(), 0755);
        OldPath = std::getenv("PATH");
        setenv("PATH", (Bin + ":" + OldPath).c_str(), 1);
        setenv("FAKE_NM_DIR", State.c_str(), 1);
    }
    ~TFakeNetworkManager() { setenv("PATH", OldPath.c_str(), 1); }

    void Set(const std::string& name, const std::string& text) const {
        std::ofstream(State + "/" + name) << text;
    }
    // A file of the state folder; empty when there is none.
    std::string Read(const std::string& name) const {
        std::ifstream in(State + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every nmcli call so far, one per line.
    std::string Calls() const { return Read("log"); }
    bool Called(const std::string& what) const { return Calls().find(what) != std::string::npos; }

    std::string State, Bin, OldPath;
};

}  // namespace nmfake
