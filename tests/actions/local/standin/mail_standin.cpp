// A stand-in e-mail program for the tests: it follows Quillan's X11
// convention for driven programs and plays Pegasus Mail v2.42's part. Its
// main window is class "FRAME", title "Pegasus Mail"; command 189 fetches
// mail and shows the status bar (a "bordlg" child with control 53 hidden and
// control 52 giving the count of new messages); command 111 ends it. Every
// request it gets is written as a line to the log file.
//
// mail_standin <log file> <new messages>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t WM_COMMAND = 0x0111;

xcb_connection_t* c;
xcb_screen_t* screen;
FILE* logFile;

xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

void SetText(xcb_window_t w, xcb_atom_t property, const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8, text.size(),
                        text.data());
}

// A window with a class and a title; a control also carries its id.
xcb_window_t Window(xcb_window_t parent, const char* className, const std::string& title,
                    std::uint32_t controlId, bool mapped) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 50, 20, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    SetText(w, XCB_ATOM_WM_CLASS, std::string("standin") + '\0' + className + '\0');
    SetText(w, XCB_ATOM_WM_NAME, title);
    if (controlId != 0) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, Atom("_QUILLAN_CONTROL_ID"),
                            XCB_ATOM_CARDINAL, 32, 1, &controlId);
    }
    if (mapped)
        xcb_map_window(c, w);
    return w;
}

void Log(const char* format, unsigned a, unsigned b) {
    std::fprintf(logFile, format, a, b);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    logFile = std::fopen(argv[1], "a");
    if (!logFile)
        return 65;
    const std::string newMessages = argv[2];

    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c))
        return 3;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    screen = screens.data;

    xcb_atom_t protocols = Atom("WM_PROTOCOLS");
    xcb_atom_t deleteWindow = Atom("WM_DELETE_WINDOW");
    xcb_atom_t request = Atom("_QUILLAN_MESSAGE");
    xcb_window_t main = Window(screen->root, "FRAME", "Pegasus Mail", 0, true);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, main, protocols, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow);
    xcb_flush(c);
    Log("started", 0, 0);

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            std::free(event);
            continue;
        }
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        const std::uint32_t* data = message->data.data32;
        if (message->type == protocols && data[0] == deleteWindow) {
            Log("close", 0, 0);
            std::free(event);
            break;
        }
        if (message->type == request && data[0] == WM_COMMAND) {
            Log("command %u", data[1], 0);
            if (data[1] == 189) {
                xcb_window_t bar = Window(main, "bordlg", "", 0, true);
                Window(bar, "Static", "", 53, false);
                Window(bar, "Static", newMessages, 52, true);
                xcb_flush(c);
            } else if (data[1] == 111) {
                std::free(event);
                break;
            }
        } else if (message->type == request) {
            Log("message %u %u", data[0], data[1]);
        }
        std::free(event);
    }
    xcb_disconnect(c);
    std::fclose(logFile);
    return 0;
}
