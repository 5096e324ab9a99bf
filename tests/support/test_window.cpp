/*
 * Runs the test window program as a child and talks to it in two ways: its printed lines come back
 * through the child process, and X client messages go to its window. The constructor learns the
 * window id from the program's first line. Received then marks the end of what the program has
 * printed by sending it a ping and reading lines until its "pong".
 */
#include "tests/support/test_window.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testenv {

namespace {

constexpr auto kLineTimeout = std::chrono::seconds(10);

void SendPing(std::uint32_t window) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(c)) {
        const char* name = "QUILLAN_TEST_PING";
        auto* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
        if (atom) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = atom->atom;
            xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            // Waiting for this reply flushes the queued send_event and has the server handle it
            // before the connection closes.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
        std::free(atom);
    }
    xcb_disconnect(c);
}

}  // namespace

TestWindow::TestWindow(const std::vector<std::string>& options)
    : process_(QUILLAN_TEST_WINDOW_PROGRAM, options) {
    auto line = process_.ReadLine(kLineTimeout);
    if (!line || line->rfind("ready ", 0) != 0) {
        throw std::runtime_error("the test window did not show up");
    }
    // The line "ready 4194305" gives the text "4194305" after the six-character prefix; stoul
    // throws if no number follows.
    id_ = static_cast<std::uint32_t>(std::stoul(line->substr(6)));
}

std::vector<std::string> TestWindow::Received() {
    SendPing(id_);
    std::vector<std::string> lines;
    // Ends on "pong", which is left out, or on a read that times out, so a window that never
    // answers costs ten seconds and yields what arrived.
    while (auto line = process_.ReadLine(kLineTimeout)) {
        if (*line == "pong")
            break;
        lines.push_back(*line);
    }
    return lines;
}

int TestWindow::WaitExit(std::chrono::milliseconds timeout) {
    return process_.Wait(timeout);
}

}  // namespace testenv
