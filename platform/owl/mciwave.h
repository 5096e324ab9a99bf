#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace owl {

// Plays one wave file through the desktop's sound service. The player is an
// outside program (paplay, else aplay), so a file that never ends or a stuck
// sound server cannot hold the caller for longer than the bound.
class TMciWaveAudio {
public:
    static constexpr std::chrono::milliseconds MaxWait{30000};

    explicit TMciWaveAudio(std::string elementName);

    // Plays the file once and returns when it has ended or after `limit`
    // (never more than MaxWait), stopping the player then. 0 on success,
    // -1 when the file or a player is missing or the player failed.
    int Play(std::chrono::milliseconds limit = MaxWait);

    const std::string& GetElementName() const { return ElementName; }

private:
    std::string ElementName;
};

// Test seam: while set, Play hands the file and its bound to the hook
// instead of starting a player, and returns the hook's result.
using TWavePlayHook = std::function<int(const std::string& file, std::chrono::milliseconds limit)>;
void SetWavePlayHook(TWavePlayHook hook);

}  // namespace owl
