// A top-level window for the tests: it carries the WM_CLASS and titles it is
// given, and reports on its output what reaches it:
//   "ready <window id>"  once the window exists on the display
//   "closing"            a close request, after which it ends with 0
//   "close-ignored"      a close request under --ignore-close
//   "pong"               the tests' ping, which follows any earlier message
//   "message M W L"      any other request (_QUILLAN_MESSAGE), its numbers
//
// xwindow_testwin [--class C] [--instance I] [--no-class] [--title T]
//                 [--wm-name T] [--latin1] [--frame] [--ignore-close]
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Interns the name, creating the atom if it does not exist yet, and waits for the reply; a failed
// request gives XCB_ATOM_NONE.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Format 8 makes the length a count of bytes; any earlier value of the property is replaced.
void SetText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, text.size(), text.data());
}

// Folds each two-byte UTF-8 sequence into one byte, so "ü" (C3 BC) becomes (0x03 << 6) | 0x3C =
// 0xFC; other bytes, and a lead byte at the end, pass through unchanged.
std::string Latin1(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[++i] & 0x3F)));
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// Flushes after each line so the reader gets it at once even through a pipe.
void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string className = "XWindowTest", instance = "xwindow_testwin", title, wmName;
    bool hasClass = true, hasTitle = false, hasWmName = false, latin1 = false, frame = false,
         ignoreClose = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Takes the next argument as the option's value and exits with 64 when there is none.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", argv[i]);
                std::exit(64);
            }
            return argv[++i];
        };
        if (arg == "--class") {
            className = value();
        } else if (arg == "--instance") {
            instance = value();
        } else if (arg == "--no-class") {
            hasClass = false;
        } else if (arg == "--title") {
            title = value();
            hasTitle = true;
        } else if (arg == "--wm-name") {
            wmName = value();
            hasWmName = true;
        } else if (arg == "--latin1") {
            latin1 = true;
        } else if (arg == "--frame") {
            frame = true;
        } else if (arg == "--ignore-close") {
            ignoreClose = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 64;
        }
    }

    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 3;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // xcb_connect reports which screen DISPLAY names; the iterator is advanced to it.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    xcb_screen_t* screen = screens.data;

    xcb_window_t parent = screen->root;
    // A 120x120 parent with a 120x10 decoration child at its top; the client is placed at y = 10,
    // below the decoration.
    if (frame) {
        // Stands in for a window manager's frame: no WM_CLASS of its own.
        parent = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, parent, screen->root, 0, 0, 120, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_window_t decoration = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, decoration, parent, 0, 0, 120, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, decoration);
    }
    xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 0, frame ? 10 : 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);

    if (hasClass) {
        // With the defaults this is "xwindow_testwin", a zero byte, "XWindowTest" and another zero
        // byte.
        std::string wmClass = instance + '\0' + className + '\0';
        SetText(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    }
    if (hasTitle)
        SetText(c, window, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"), title);
    if (hasWmName) {
        // WM_NAME is typed STRING either way, holding Latin-1 under --latin1 and the raw UTF-8
        // bytes otherwise.
        SetText(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, latin1 ? Latin1(wmName) : wmName);
    }
    xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
    xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
    xcb_atom_t ping = Atom(c, "QUILLAN_TEST_PING");
    xcb_atom_t request = Atom(c, "_QUILLAN_MESSAGE");
    // Listing WM_DELETE_WINDOW in WM_PROTOCOLS makes close requests arrive as client messages
    // instead of ending the connection.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    xcb_map_window(c, window);
    // The client is mapped before its frame, so it shows as soon as the frame does.
    if (frame)
        xcb_map_window(c, parent);
    // The round trip makes sure the server has created and mapped everything before "ready" is
    // printed, so the tests can find the window at once.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    std::printf("ready %u\n", window);
    std::fflush(stdout);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        // Masking 0x7F clears the bit that marks events sent by another client through SendEvent,
        // which is how every message here arrives.
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
            auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            // A close request is a WM_PROTOCOLS message carrying WM_DELETE_WINDOW in its first
            // 32-bit word.
            if (message->type == protocols && message->data.data32[0] == deleteWindow) {
                if (!ignoreClose) {
                    Say("closing");
                    std::free(event);
                    xcb_disconnect(c);
                    return 0;
                }
                Say("close-ignored");
            } else if (message->type == ping) {
                Say("pong");
            } else if (message->type == request) {
                // Three unsigned 32-bit numbers of up to ten digits each fit in 64 bytes with the
                // prefix.
                char line[64];
                std::snprintf(line, sizeof line, "message %u %u %u", message->data.data32[0],
                              message->data.data32[1], message->data.data32[2]);
                Say(line);
            }
        }
        std::free(event);
    }
    xcb_disconnect(c);
    // The connection ended without a close request.
    return 2;
}
