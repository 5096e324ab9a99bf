// The message count an e-mail program shows in a window, as the driver reads
// it: the program may answer WM_GETTEXT with any length and fill the whole
// buffer, yet the text read stays within the bound, ends at the first NUL
// and is what the program wrote; the count equals a plain digit-by-digit
// reading (0 for no number or one too large).
#include "actions/local/email_window.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// One window whose program writes `Text` into whatever buffer it is given,
// up to the buffer's full size (no NUL when the text fills it), and answers
// `Claimed`.
class TOneWindow : public win32::ForeignWindows {
public:
    std::string Text;
    win32::LRESULT Claimed = 0;

    win32::XHWND FindWindowEx(win32::XHWND, win32::XHWND, const char*, const char*) override {
        return {};
    }
    win32::XHWND GetDlgItem(win32::XHWND, int) override { return {}; }
    int GetWindowText(win32::XHWND, char*, int) override { return 0; }
    win32::BOOL IsWindowVisible(win32::XHWND) override { return win32::FALSE; }
    win32::BOOL ShowWindow(win32::XHWND, int) override { return win32::FALSE; }
    win32::BOOL PostMessage(win32::XHWND, win32::UINT, win32::WPARAM, win32::LPARAM) override {
        return win32::FALSE;
    }
    win32::LRESULT SendMessage(win32::XHWND, win32::UINT message, win32::WPARAM wParam,
                               win32::LPARAM lParam) override {
        if (message != win32::WM_GETTEXT ||
            wParam != win32::WPARAM(TJASndRcvEmailActionWnd::TextLimit))
            std::abort();
        std::memcpy(reinterpret_cast<char*>(lParam), Text.data(),
                    std::min<std::size_t>(Text.size(), wParam));
        return Claimed;
    }
};

long ReferenceCount(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative)
        ++at;
    if (at == text.size() || text[at] < '0' || text[at] > '9')
        return 0;
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(LONG_MAX) + 1 : LONG_MAX;
    unsigned long long magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        if (magnitude > (limit - digit) / 10)
            return 0;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<long>(magnitude);
    return magnitude == limit ? LONG_MIN : -static_cast<long>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::int32_t claimed;
    std::memcpy(&claimed, data, sizeof claimed);
    TOneWindow window;
    window.Text.assign(reinterpret_cast<const char*>(data) + 4, size - 4);
    window.Claimed = claimed;

    win32::ForeignWindows* previous = win32::SetForeignWindowsHook(&window);
    const std::string text = ReadWindowText(win32::XHWND{1});
    win32::SetForeignWindowsHook(previous);

    constexpr std::size_t Bound = TJASndRcvEmailActionWnd::TextLimit - 1;
    if (text.size() > Bound || text.find('\0') != std::string::npos ||
        window.Text.compare(0, text.size(), text) != 0)
        std::abort();
    const std::size_t honest = std::min(window.Text.size(), Bound);
    const std::string_view written(window.Text.data(), honest);
    if (claimed == std::int32_t(honest) && text != written.substr(0, written.find('\0')))
        std::abort();

    if (ParseMailCount(text) != ReferenceCount(text))
        std::abort();
    // The whole input as one exact-size text: a read past it is caught.
    const std::string whole(window.Text);
    if (ParseMailCount(whole) != ReferenceCount(whole))
        std::abort();
    return 0;
}
