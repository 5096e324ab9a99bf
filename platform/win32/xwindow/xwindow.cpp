/*
 * Carries out this layer's calls on other programs' X11 windows over xcb. Each public call goes to
 * an installed ForeignWindows hook when one is set, and otherwise to its X-prefixed version here.
 * Each X-call opens its own Display, a connection whose single deadline bounds every reply the
 * call waits for, and the connection closes on return. Searches list candidate windows with their
 * WM_CLASS, filter them by class, and only then fetch titles. Requests are batched before any
 * reply is awaited, so a list costs one round trip per level. Searches and text reads whose
 * connection broke or timed out return the empty result instead of a partial one.
 */
#include "platform/win32/xwindow/xwindow.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <locale.h>
#include <poll.h>

namespace win32 {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds a whole call when the display stops answering.
std::atomic<std::chrono::milliseconds::rep> callTimeoutMs{5000};

// Window managers put a client one or a few windows below its frame.
constexpr int kLevelsBelowFrame = 3;

// In 32-bit units; more than any class name or title needs.
constexpr std::uint32_t kPropertyLongs = 16384;

// Releases xcb replies, which the caller must free with free().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;

// One connection for one call. Every reply is awaited with the call's
// deadline: xcb returns errors as values, so a window that is gone by the
// time its request arrives only yields an empty reply.
class Display {
public:
    // The deadline starts at construction, so one budget (callTimeoutMs at that moment) covers
    // every reply of the call. A later SetDisplayCallTimeout does not affect a Display already
    // made.
    Display() : deadline_(Clock::now() + std::chrono::milliseconds(callTimeoutMs.load())) {
        int screen = 0;
        // A null display name means the DISPLAY environment variable; screen receives the default
        // screen number.
        conn_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(conn_))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        // Steps to the screen the display name asked for. If the setup lists fewer screens, root_
        // stays 0 and Ok is false.
        for (int i = 0; i < screen && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem > 0)
            root_ = it.data->root;
    }
    // xcb_connect returns an error connection rather than null, so disconnecting is needed even
    // after a failed connect.
    ~Display() { xcb_disconnect(conn_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // A single timeout marks the Display as failed, so every later Wait returns null at once and
    // one call costs at most one deadline.
    bool Ok() const { return root_ != 0 && !timedOut_ && !xcb_connection_has_error(conn_); }
    xcb_connection_t* Conn() const { return conn_; }
    xcb_window_t Root() const { return root_; }

    // Null when the request failed, the connection broke or time ran out.
    template <typename Reply>
    XReply<Reply> Wait(unsigned int sequence) {
        // Requests sit in xcb's buffer until flushed; without the flush the server would never see
        // them and the wait would run to the deadline.
        if (!Ok() || xcb_flush(conn_) <= 0)
            return nullptr;
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            // Nonzero once the reply or error for this sequence has arrived. An error leaves reply
            // null, which callers read as a missing window.
            if (xcb_poll_for_reply(conn_, sequence, &reply, &error)) {
                std::free(error);
                return XReply<Reply>(static_cast<Reply*>(reply));
            }
            if (xcb_connection_has_error(conn_))
                return nullptr;
            // Rounded up, so that for example 0.4 ms left polls for 1 ms instead of spinning with
            // a timeout of 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                timedOut_ = true;
                return nullptr;
            }
            pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
            // Wakes on any input on the socket, not only this reply, so the loop polls xcb again
            // each time.
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    // With onlyIfExists set, an atom no client has interned comes back as XCB_ATOM_NONE; without
    // it, the server creates the atom.
    xcb_atom_t Atom(const char* name, bool onlyIfExists) {
        auto cookie =
            xcb_intern_atom(conn_, onlyIfExists, std::char_traits<char>::length(name), name);
        auto reply = Wait<xcb_intern_atom_reply_t>(cookie.sequence);
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // Sends without waiting and returns the sequence number for Wait, so many requests can be
    // queued before the first reply is read. Reads from offset 0 up to kPropertyLongs units and
    // never deletes the property.
    unsigned int RequestProperty(xcb_window_t window, xcb_atom_t property) {
        return xcb_get_property(conn_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                kPropertyLongs)
            .sequence;
    }

private:
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    Clock::time_point deadline_;
    bool timedOut_ = false;
};

// The bytes of a property of 8-bit items; nothing when the window lacks it.
std::optional<std::string_view> PropertyText(const xcb_get_property_reply_t* reply) {
    // Type NONE means the window lacks the property; data in format 16 or 32 is not text.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    auto* data = static_cast<const char*>(xcb_get_property_value(reply));
    int length = xcb_get_property_value_length(reply);
    // A negative length from a malformed reply reads as empty text.
    return std::string_view(data, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// Decodes UTF-8; false for anything that is not well-formed.
bool DecodeUtf8(std::string_view text, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int extra;
        if (lead < 0x80) {
            extra = 0;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3;
        } else {
            return false;
        }
        // The lead byte needs extra continuation bytes after it. For example, lead 0xE2 at the
        // last index leaves size - i == 1 <= 2, so the text is cut short.
        if (text.size() - i <= static_cast<std::size_t>(extra))
            return false;
        // Keeps the payload bits of the lead byte: 0x3F >> 1 = 0x1F for two-byte forms, 0x0F for
        // three-byte forms and 0x07 for four-byte forms.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, values past U+10FFFF and surrogates. For example, E0 80 80
        // decodes to 0, which is below the 0x800 minimum for three bytes.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += extra + 1;
    }
    return true;
}

// Texts of type STRING are Latin-1 by the book, yet many programs put UTF-8
// there: well-formed UTF-8 is taken as such.
std::string ToUtf8(std::string_view text) {
    std::u32string ignored;
    // Decoding only checks the text here; well-formed text passes through unchanged.
    if (DecodeUtf8(text, ignored))
        return std::string(text);
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // A Latin-1 byte c is code point c, written as two bytes; for example, 0xE9 becomes C3
            // A9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

char32_t FoldCase(char32_t c) {
    // ASCII is upper-cased without any locale.
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    // The process's own locale may be "C", which knows no letters beyond ASCII.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8)
        return c;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    std::u32string wa, wb;
    if (!DecodeUtf8(a, wa) || !DecodeUtf8(b, wb)) {
        // When either side is not valid UTF-8, the texts are compared byte by byte, each byte
        // folded as a code point of its own.
        return std::ranges::equal(a, b, [](char x, char y) {
            return FoldCase(static_cast<unsigned char>(x)) ==
                   FoldCase(static_cast<unsigned char>(y));
        });
    }
    // The texts must have the same number of code points to be equal.
    return std::ranges::equal(wa, wb,
                              [](char32_t x, char32_t y) { return FoldCase(x) == FoldCase(y); });
}

// A window that carries WM_CLASS, paired with the class part of that property converted to UTF-8.
struct TopLevel {
    xcb_window_t Window;
    std::string Class;
};

// The class part of WM_CLASS: "instance\0class\0".
std::string ClassPart(std::string_view wmClass) {
    // Without a NUL after the instance part, the class comes back empty, and no non-empty class
    // name matches an empty class.
    auto end = wmClass.find('\0');
    if (end == std::string_view::npos)
        return {};
    wmClass.remove_prefix(end + 1);
    // The class may lack its closing NUL; find then returns npos and substr takes the rest.
    return ToUtf8(wmClass.substr(0, wmClass.find('\0')));
}

// Windows with WM_CLASS among the root's children, looking below those
// without it (a window manager's frames), topmost first.
std::vector<TopLevel> TopLevelWindows(Display& display) {
    xcb_connection_t* c = display.Conn();
    struct Pending {
        xcb_window_t Window;
        std::size_t Rank;  // of the root's child it lies under, topmost 0
    };

    // Children come bottom-most first; the search goes from the top.
    auto appendChildren = [](const xcb_query_tree_reply_t* tree, std::size_t rank, bool isRoot,
                             std::vector<Pending>& out) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) {
            // For the root, the rank is the position in out, so the topmost child gets 0. Below a
            // frame, every descendant inherits its frame's rank.
            out.push_back({children[i], isRoot ? out.size() : rank});
        }
    };

    std::vector<Pending> level;
    auto rootTree =
        display.Wait<xcb_query_tree_reply_t>(xcb_query_tree(c, display.Root()).sequence);
    if (!rootTree)
        return {};
    appendChildren(rootTree.get(), 0, true, level);

    std::vector<std::pair<std::size_t, TopLevel>> found;
    // Each pass requests WM_CLASS for the whole level at once, then reads the replies. Windows
    // that have WM_CLASS are found; those without it are taken as frames and searched one level
    // deeper, down to kLevelsBelowFrame levels below the root's children.
    for (int depth = 0; depth <= kLevelsBelowFrame && !level.empty(); ++depth) {
        std::vector<unsigned int> classRequests;
        classRequests.reserve(level.size());
        for (const Pending& p : level) {
            classRequests.push_back(display.RequestProperty(p.Window, XCB_ATOM_WM_CLASS));
        }
        std::vector<Pending> frames;
        for (std::size_t i = 0; i < level.size(); ++i) {
            auto reply = display.Wait<xcb_get_property_reply_t>(classRequests[i]);
            if (auto wmClass = PropertyText(reply.get())) {
                found.push_back({level[i].Rank, {level[i].Window, ClassPart(*wmClass)}});
            } else if (reply) {
                frames.push_back(level[i]);
            }
        }
        level.clear();
        // On the last level no further children are fetched.
        if (depth == kLevelsBelowFrame)
            break;

        std::vector<unsigned int> treeRequests;
        treeRequests.reserve(frames.size());
        for (const Pending& p : frames)
            treeRequests.push_back(xcb_query_tree(c, p.Window).sequence);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (auto tree = display.Wait<xcb_query_tree_reply_t>(treeRequests[i])) {
                appendChildren(tree.get(), frames[i].Rank, false, level);
            }
        }
    }

    // The sort is stable by rank, so each frame's clients stay together in stacking order. For
    // example, with frames of rank 0 and 1, a client found at depth 2 under rank 0 still precedes
    // one found at depth 0 with rank 1.
    std::ranges::stable_sort(found, {}, &std::pair<std::size_t, TopLevel>::first);
    std::vector<TopLevel> windows;
    windows.reserve(found.size());
    for (auto& [rank, window] : found)
        windows.push_back(std::move(window));
    return windows;
}

// The direct children of a window, in the order the program made them (the
// bottom of the stacking order first), each with one property of its own,
// asked for all at once.
std::vector<std::pair<xcb_window_t, XReply<xcb_get_property_reply_t>>> ChildrenWithProperty(
    Display& display, xcb_window_t parent, xcb_atom_t property) {
    // Returns an empty list when the parent is gone or the wait failed. A child whose own reply
    // failed still appears, paired with a null reply.
    auto tree = display.Wait<xcb_query_tree_reply_t>(xcb_query_tree(display.Conn(), parent).sequence);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<unsigned int> requests;
    // All property requests go out before any reply is read, which costs one round trip for the
    // whole list.
    for (int i = 0; i < count; ++i)
        requests.push_back(display.RequestProperty(children[i], property));
    std::vector<std::pair<xcb_window_t, XReply<xcb_get_property_reply_t>>> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(children[i], display.Wait<xcb_get_property_reply_t>(requests[i]));
    return out;
}

// Direct children of a window that carry WM_CLASS, in the order the
// program made them.
std::vector<TopLevel> ChildWindows(Display& display, xcb_window_t parent) {
    std::vector<TopLevel> windows;
    for (auto& [child, reply] : ChildrenWithProperty(display, parent, XCB_ATOM_WM_CLASS)) {
        if (auto wmClass = PropertyText(reply.get()))
            windows.push_back({child, ClassPart(*wmClass)});
    }
    return windows;
}

// Titles of the windows, asked for all at once: one round trip, not one per
// window. Nothing for a window that is gone.
std::vector<std::optional<std::string>> Titles(Display& display,
                                               const std::vector<xcb_window_t>& windows) {
    // Requested only if the atom exists; if no client has made _NET_WM_NAME, no window can carry
    // it, so only WM_NAME is asked for.
    xcb_atom_t netWmName = display.Atom("_NET_WM_NAME", true);
    std::vector<std::pair<unsigned int, unsigned int>> requests;
    for (xcb_window_t w : windows) {
        requests.emplace_back(
            netWmName != XCB_ATOM_NONE ? display.RequestProperty(w, netWmName) : 0,
            display.RequestProperty(w, XCB_ATOM_WM_NAME));
    }
    std::vector<std::optional<std::string>> titles;
    for (auto [netRequest, nameRequest] : requests) {
        auto net = netRequest ? display.Wait<xcb_get_property_reply_t>(netRequest) : nullptr;
        auto name = display.Wait<xcb_get_property_reply_t>(nameRequest);
        // Both replies failing means the window is gone. A window that has neither property gets
        // an empty title, not nothing.
        if (!net && !name) {
            titles.emplace_back();
            continue;
        }
        std::string title;
        // _NET_WM_NAME is preferred over WM_NAME; either one goes through ToUtf8.
        if (auto text = PropertyText(net.get())) {
            title = ToUtf8(*text);
        } else if (auto text = PropertyText(name.get())) {
            title = ToUtf8(*text);
        }
        titles.emplace_back(std::move(title));
    }
    return titles;
}

XHWND XFindWindowEx(XHWND parent, XHWND childAfter, const char* className,
                    const char* windowName) {
    // An empty class name matches no window.
    if (className && !*className)
        return {};
    Display display;
    if (!display.Ok())
        return {};

    // With a parent, only its direct children in creation order are searched; without one, the
    // top-level windows are searched, topmost first.
    std::vector<TopLevel> windows =
        parent ? ChildWindows(display, parent.Window) : TopLevelWindows(display);
    // A search cut short could name a window that is not the first match.
    if (!display.Ok())
        return {};
    auto first = windows.begin();
    // childAfter must be in the same list. If it is missing the search ends; otherwise matching
    // starts just after it.
    if (childAfter) {
        first = std::ranges::find(windows, childAfter.Window, &TopLevel::Window);
        if (first == windows.end())
            return {};
        ++first;
    }
    std::vector<xcb_window_t> candidates;
    for (auto it = first; it != windows.end(); ++it) {
        // A null className matches every class.
        if (!className || SameTextIgnoringCase(it->Class, className)) {
            candidates.push_back(it->Window);
        }
    }
    if (candidates.empty())
        return {};
    // With no title to match, the first class match wins and no title is fetched.
    if (!windowName)
        return XHWND{candidates.front()};

    // Titles are fetched only for the class matches, all in one batch.
    auto titles = Titles(display, candidates);
    if (!display.Ok())
        return {};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (titles[i] && SameTextIgnoringCase(*titles[i], windowName))
            return XHWND{candidates[i]};
    }
    return {};
}

XHWND XGetDlgItem(XHWND window, int id) {
    if (!window)
        return {};
    Display display;
    if (!display.Ok())
        return {};
    // The atom is not created here; if it does not exist yet, no child can carry an id.
    xcb_atom_t idAtom = display.Atom(ControlIdProperty, true);
    if (idAtom == XCB_ATOM_NONE)
        return {};
    XHWND found;
    for (auto& [child, reply] : ChildrenWithProperty(display, window.Window, idAtom)) {
        // Keeps the first child in creation order whose first 32-bit item equals id; the rest of
        // the loop only skips. The value length is in bytes, so at least one 32-bit item is
        // needed.
        if (found || !reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            continue;
        std::uint32_t value;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        // id is compared by its 32-bit pattern, so -1 matches 0xFFFFFFFF.
        if (value == static_cast<std::uint32_t>(id))
            found = XHWND{child};
    }
    // A timeout during the scan discards even a match found before it.
    return display.Ok() ? found : XHWND{};
}

int XGetWindowText(XHWND window, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!window)
        return 0;
    Display display;
    if (!display.Ok())
        return 0;
    auto titles = Titles(display, {window.Window});
    if (!display.Ok() || !titles[0])
        return 0;
    // Cut to size - 1 bytes; for example, a 10-byte title copied into size 4 gives 3 bytes and a
    // terminator, and returns 3.
    const std::size_t length = std::min(titles[0]->size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, titles[0]->data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// Whether the window is mapped; nothing when it is gone.
std::optional<bool> Mapped(Display& display, xcb_window_t window) {
    auto reply = display.Wait<xcb_get_window_attributes_reply_t>(
        xcb_get_window_attributes(display.Conn(), window).sequence);
    if (!reply)
        return std::nullopt;
    // Both viewable and unviewable states count, so a mapped window under an unmapped parent reads
    // as visible.
    return reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

BOOL XIsWindowVisible(XHWND window) {
    if (!window)
        return FALSE;
    Display display;
    // A window that is gone, or a failed wait, reads as not visible.
    return display.Ok() && Mapped(display, window.Window).value_or(false) ? TRUE : FALSE;
}

BOOL XShowWindow(XHWND window, int cmdShow) {
    if (!window)
        return FALSE;
    Display display;
    if (!display.Ok())
        return FALSE;
    // Read before the change so the result tells whether the window was visible before. Any
    // cmdShow other than SW_HIDE maps the window.
    const bool wasVisible = Mapped(display, window.Window).value_or(false);
    if (cmdShow == SW_HIDE) {
        xcb_unmap_window(display.Conn(), window.Window);
    } else {
        xcb_map_window(display.Conn(), window.Window);
    }
    // Flushed so the request leaves before the connection closes. No reply is awaited, so the
    // result does not tell whether the change took effect.
    xcb_flush(display.Conn());
    return wasVisible ? TRUE : FALSE;
}

// Sends a client message and waits until the server has handled it.
BOOL SendClientMessage(Display& display, xcb_window_t window, xcb_atom_t type,
                       const std::uint32_t (&data)[3]) {
    // Zeroed so the unused fields and the data words past the third go out as 0.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(std::begin(data), std::end(data), event.data.data32);
    xcb_connection_t* c = display.Conn();
    // Sent to the window itself with an empty event mask, so the event goes to the client that
    // made the window.
    auto sent = xcb_send_event_checked(c, false, window, XCB_EVENT_MASK_NO_EVENT,
                                       reinterpret_cast<const char*>(&event));
    // Once a later request is answered the server has handled the send, so
    // checking it cannot block.
    if (!display.Wait<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence))
        return FALSE;
    // An error such as BadWindow, from a window that has gone, makes the send FALSE.
    if (xcb_generic_error_t* error = xcb_request_check(c, sent)) {
        std::free(error);
        return FALSE;
    }
    return TRUE;
}

BOOL XPostMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window)
        return FALSE;
    Display display;
    if (!display.Ok())
        return FALSE;
    // WM_CLOSE becomes the WM_DELETE_WINDOW protocol request, so the target decides how to close.
    // Other messages go out as client messages of type MessageType.
    if (message == WM_CLOSE) {
        // These atoms are created if missing, so a NONE result here only follows a failed wait.
        xcb_atom_t protocols = display.Atom("WM_PROTOCOLS", false);
        xcb_atom_t deleteWindow = display.Atom("WM_DELETE_WINDOW", false);
        if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
            return FALSE;
        return SendClientMessage(display, window.Window, protocols,
                                 {deleteWindow, XCB_CURRENT_TIME, 0});
    }
    xcb_atom_t type = display.Atom(MessageType, false);
    if (type == XCB_ATOM_NONE)
        return FALSE;
    return SendClientMessage(
        display, window.Window, type,
        {message, static_cast<std::uint32_t>(wParam), static_cast<std::uint32_t>(lParam)});
}

LRESULT XSendMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETTEXT) {
        // The buffer size is capped at 1 << 20 bytes so it fits an int; lParam is taken as the
        // caller's char buffer.
        const int size = static_cast<int>(std::min<WPARAM>(wParam, 1 << 20));
        return XGetWindowText(window, reinterpret_cast<char*>(lParam), size);
    }
    // Other messages have no reply to wait for: they are posted, and 0 is returned whatever the
    // post did.
    XPostMessage(window, message, wParam, lParam);
    return 0;
}

// When set, every public call below goes to this object instead of the X server.
std::atomic<ForeignWindows*> hook{nullptr};

}  // namespace

ForeignWindows* SetForeignWindowsHook(ForeignWindows* next) {
    // Returns the previous hook; this layer never deletes a hook.
    return hook.exchange(next);
}

std::chrono::milliseconds SetDisplayCallTimeout(std::chrono::milliseconds bound) {
    // Affects only Displays made after the change; returns the previous bound.
    return std::chrono::milliseconds(callTimeoutMs.exchange(bound.count()));
}

XHWND FindWindow(const char* className, const char* windowName) {
    // Null parent and childAfter search the top-level windows from the top of the stack.
    return FindWindowEx(XHWND{}, XHWND{}, className, windowName);
}

XHWND FindWindowEx(XHWND parent, XHWND childAfter, const char* className, const char* windowName) {
    // The hook is read once per call, so a swap made meanwhile sends the whole call one way.
    if (ForeignWindows* h = hook)
        return h->FindWindowEx(parent, childAfter, className, windowName);
    return XFindWindowEx(parent, childAfter, className, windowName);
}

XHWND GetDlgItem(XHWND window, int id) {
    if (ForeignWindows* h = hook)
        return h->GetDlgItem(window, id);
    return XGetDlgItem(window, id);
}

int GetWindowText(XHWND window, char* buffer, int size) {
    if (ForeignWindows* h = hook)
        return h->GetWindowText(window, buffer, size);
    return XGetWindowText(window, buffer, size);
}

BOOL IsWindowVisible(XHWND window) {
    if (ForeignWindows* h = hook)
        return h->IsWindowVisible(window);
    return XIsWindowVisible(window);
}

BOOL ShowWindow(XHWND window, int cmdShow) {
    if (ForeignWindows* h = hook)
        return h->ShowWindow(window, cmdShow);
    return XShowWindow(window, cmdShow);
}

BOOL PostMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ForeignWindows* h = hook)
        return h->PostMessage(window, message, wParam, lParam);
    return XPostMessage(window, message, wParam, lParam);
}

LRESULT SendMessage(XHWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ForeignWindows* h = hook)
        return h->SendMessage(window, message, wParam, lParam);
    return XSendMessage(window, message, wParam, lParam);
}

}  // namespace win32
