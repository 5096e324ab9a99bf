#pragma once

#include <functional>
#include <string>

namespace shutter {

// How many times the window is looked for again after the close request.
constexpr int kWaitAttempts = 15;

// Posts a close request to the first window of the class, then looks again
// up to kWaitAttempts times, calling `pause` after each look, until it is
// gone. 0 once the request was posted, 1 when there was none to post it to.
int CloseWindowOfClass(const std::string& className, const std::function<void()>& pause);

}  // namespace shutter
