/*
 * Brings up a test desktop on its own display, with openbox as window manager and optionally
 * trayer as tray host, and lets tests query windows over XCB. Each query opens its own short
 * Connection to the display named in the environment, so queries share no state, and each returns
 * empty, 0 or Withdrawn when no display can be reached. Desktop's constructor waits for the
 * manager to own WM_S0, then checks with TakesNewWindows that it really manages new windows.
 * WaitUntil polls a condition every 20 ms. The destructor stops the tray host before the manager
 * and then restores QT_QPA_PLATFORM.
 */
#include "tests/support/desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testenv {

namespace x11 {

namespace {

struct Connection {
    // A null name connects to the display in DISPLAY. On a failed connection root stays 0, so
    // callers check Ok first.
    Connection() : c(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection() { xcb_disconnect(c); }
    bool Ok() const { return !xcb_connection_has_error(c); }

    // With only_if_exists 0 the atom is created when missing. XCB_ATOM_NONE is returned only when
    // no reply comes.
    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::string(name).size()), name),
            nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The property as 32-bit values (or bytes for strings).
    std::vector<std::uint32_t> Words(xcb_window_t window, const char* name, xcb_atom_t type) {
        std::vector<std::uint32_t> words;
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, Atom(name), type, 0, 4096), nullptr);
        if (reply && reply->format == 32) {
            auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
            // The value length is in bytes, so 8 bytes give two words. Any format but 32 gives an
            // empty result.
            words.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return words;
    }

    std::string Text(xcb_window_t window, xcb_atom_t property) {
        std::string text;
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            nullptr);
        // Only 8-bit data counts as text, and any other format gives an empty string.
        if (reply && reply->format == 8)
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        free(reply);
        return text;
    }

    xcb_connection_t* c;
    xcb_window_t root = 0;
};

// WM_CLASS holds the instance, a NUL, then the class and a trailing NUL. "editor\0Editor Main\0"
// gives "Editor Main", and data with no NUL gives an empty string.
std::string ClassOf(Connection& x, xcb_window_t window) {
    std::string both = x.Text(window, XCB_ATOM_WM_CLASS);
    std::size_t nul = both.find('\0');
    if (nul == std::string::npos)
        return {};
    std::string cls = both.substr(nul + 1);
    if (!cls.empty() && cls.back() == '\0')
        cls.pop_back();
    return cls;
}

// Depth first: each child is visited before its own children. The list is copied out so the reply
// can be freed before recursing.
void Walk(Connection& x, xcb_window_t window, const std::function<void(xcb_window_t)>& visit) {
    auto* reply = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, window), nullptr);
    if (!reply)
        return;
    xcb_window_t* children = xcb_query_tree_children(reply);
    std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(reply));
    free(reply);
    for (xcb_window_t child : list) {
        visit(child);
        Walk(x, child, visit);
    }
}

}  // namespace

std::string TitleOf(std::uint32_t window) {
    Connection x;
    if (!x.Ok())
        return {};
    std::string title = x.Text(window, x.Atom("_NET_WM_NAME"));
    // Falls back to WM_NAME when _NET_WM_NAME is missing or empty.
    return title.empty() ? x.Text(window, XCB_ATOM_WM_NAME) : title;
}

int WidthOf(std::uint32_t window) {
    Connection x;
    if (!x.Ok())
        return 0;
    auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
    const int width = geometry ? geometry->width : 0;
    free(geometry);
    return width;
}

// Keeps the manager's stacking order from _NET_CLIENT_LIST_STACKING and leaves out each window
// whose type list holds the dock type.
std::vector<std::uint32_t> Stacking() {
    Connection x;
    if (!x.Ok())
        return {};
    const xcb_atom_t dock = x.Atom("_NET_WM_WINDOW_TYPE_DOCK");
    std::vector<std::uint32_t> windows;
    for (std::uint32_t window : x.Words(x.root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW)) {
        bool isDock = false;
        for (std::uint32_t type : x.Words(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM))
            isDock = isDock || type == dock;
        if (!isDock)
            windows.push_back(window);
    }
    return windows;
}

// The first window in stacking order whose title matches, or 0 when none does.
std::uint32_t FindClient(const std::string& title) {
    for (std::uint32_t window : Stacking())
        if (TitleOf(window) == title)
            return window;
    return 0;
}

WindowState StateOf(std::uint32_t window) {
    Connection x;
    if (!x.Ok())
        return WindowState::Withdrawn;
    xcb_atom_t wmState = x.Atom("WM_STATE");
    auto* reply = xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, window, wmState, wmState, 0, 2), nullptr);
    WindowState state = WindowState::Withdrawn;
    // The first word of WM_STATE is taken as the state. A window with no such property counts as
    // Withdrawn.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        state = static_cast<WindowState>(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
    free(reply);
    return state;
}

std::uint32_t ActiveWindow() {
    Connection x;
    if (!x.Ok())
        return 0;
    auto words = x.Words(x.root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return words.empty() ? 0 : words.front();
}

// The first window, in walk order, with this class that the manager does not handle: it is not in
// the client list, carries no WM_STATE, is viewable and is larger than 4 by 4.
std::uint32_t FindTrayIcon(const std::string& className) {
    Connection x;
    if (!x.Ok())
        return 0;
    auto clients = x.Words(x.root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW);
    std::uint32_t found = 0;
    Walk(x, x.root, [&](xcb_window_t window) {
        // After a match the walk goes on, but every later window returns here.
        if (found || ClassOf(x, window) != className)
            return;
        for (std::uint32_t client : clients)
            if (client == window)
                return;
        // A window the manager handles carries WM_STATE, also while it is
        // not yet (or no more) in the client list.
        if (StateOf(window) != WindowState::Withdrawn)
            return;
        auto* attributes = xcb_get_window_attributes_reply(
            x.c, xcb_get_window_attributes(x.c, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
        const bool sized = geometry && geometry->width > 4 && geometry->height > 4;
        free(geometry);
        if (viewable && sized)
            found = window;
    });
    return found;
}

// Whether someone owns the selection (a window manager, a tray host).
bool SelectionOwned(const char* selection) {
    Connection x;
    if (!x.Ok())
        return false;
    auto* reply =
        xcb_get_selection_owner_reply(x.c, xcb_get_selection_owner(x.c, x.Atom(selection)), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return owned;
}

// Whether the window manager takes a window that is mapped now. It owns its
// selection early in its start, and under load a window mapped between that
// and its event loop may never be taken, so never shows: a small window is
// mapped until the manager takes it (gives it WM_STATE), then destroyed.
bool TakesNewWindows() {
    Connection x;
    if (!x.Ok())
        return false;
    // An 8 by 8 window on the root, used only to see whether the manager takes it.
    const xcb_window_t probe = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, probe, x.root, 0, 0, 8, 8, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    bool taken = false;
    // Each attempt maps the window again and waits up to 2 s for WM_STATE, for at most 15 attempts
    // or about 30 s.
    for (int attempt = 0; attempt < 15 && !taken; ++attempt) {
        xcb_map_window(x.c, probe);
        xcb_flush(x.c);
        taken = WaitUntil([probe] { return StateOf(probe) != WindowState::Withdrawn; },
                          std::chrono::seconds(2));
    }
    // The probe is destroyed whether or not it was taken.
    xcb_destroy_window(x.c, probe);
    xcb_flush(x.c);
    return taken;
}

}  // namespace x11

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so a condition already true returns at once.
    // false comes only once the deadline has passed with the condition still false.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Another program's window changes come over the display; there is
        // nothing to wait on but the display itself.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int Xdotool(const std::vector<std::string>& args) {
    // The exit code, or -1 when xdotool was ended by a signal or still ran after 10 s.
    return RunProgram("/usr/bin/xdotool", args, std::chrono::seconds(10)).ExitCode;
}

Desktop::Desktop(bool withTrayHost) : display_("1024x768x24") {
    // Programs started from here show on this desktop, whatever platform
    // the test process itself was given.
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"))
        savedPlatform_ = platform;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // exec replaces the shell, so the child's pid is openbox's own and the kill on teardown
    // reaches it, while its error output is discarded.
    windowManager_ = std::make_unique<ChildProcess>(
        "/bin/sh", std::vector<std::string>{"-c", "exec openbox 2>/dev/null"});
    if (!WaitUntil([] { return x11::SelectionOwned("WM_S0"); }))
        throw std::runtime_error("the window manager did not come up (package openbox)");
    if (!x11::TakesNewWindows())
        throw std::runtime_error("the window manager takes no window");
    if (withTrayHost)
        StartTrayHost();
}

Desktop::~Desktop() {
    // The tray host goes before the window manager.
    trayHost_.reset();
    windowManager_.reset();
    if (savedPlatform_)
        setenv("QT_QPA_PLATFORM", savedPlatform_->c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
}

void Desktop::StartTrayHost() {
    trayHost_ = std::make_unique<ChildProcess>(
        "/bin/sh",
        std::vector<std::string>{"-c", "exec trayer --edge bottom --align right --widthtype pixel "
                                       "--width 100 --height 24 2>/dev/null"});
    // Ready once some program owns the tray selection of screen 0.
    if (!WaitUntil([] { return x11::SelectionOwned("_NET_SYSTEM_TRAY_S0"); }))
        throw std::runtime_error("the tray host did not come up (package trayer)");
}

}  // namespace testenv
