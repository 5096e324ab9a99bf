/*
 * Checks that FindWindow and PostMessage give up on a display that accepts the connection but then
 * never answers. SilentXServer listens on an abstract Unix socket and runs a poll thread, started
 * by its constructor and stopped by its destructor, that answers each client's handshake with a
 * minimal setup reply and then only reads and counts the bytes that follow. The test points
 * DISPLAY at it, shortens the per-call bound with SetDisplayCallTimeout, and restores the bound it
 * returned once both calls have come back empty.
 */
#include "platform/win32/xwindow/xwindow.h"
#include "tests/platform/win32/xwindow/print_xhwnd.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// An X server that completes the connection handshake and then never answers
// a request, as a display that has hung would.
class SilentXServer {
public:
    SilentXServer() {
        // A display number on the abstract socket, which xcb tries first; the
        // kernel refuses a name in use, so side-by-side tests never collide.
        for (int number = 60000; number < 60500 && display_.empty(); ++number) {
            // Numbers are tried in turn; a socket that fails to bind or listen is closed and the
            // next number tried, and if all 500 fail display_ stays empty and no thread starts.
            listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // address{} leaves sun_path[0] zero, which selects the abstract namespace; the name
            // follows with no terminator, so the length is the offset plus 1 plus the path length.
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (bind(listen_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                listen(listen_, 4) == 0) {
                // Display ":N" leads xcb to this socket name.
                display_ = ":" + std::to_string(number);
            } else {
                close(listen_);
                listen_ = -1;
            }
        }
        if (listen_ >= 0)
            thread_ = std::thread([this] { Serve(); });
    }

    ~SilentXServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listen_ >= 0)
            close(listen_);
    }

    const std::string& Display() const { return display_; }
    // The count is atomic, so the test thread can read it while Serve adds to it.
    std::size_t RequestBytes() const { return requestBytes_; }

private:
    // Builds the setup reply: the fixed header, the four-byte vendor, then one screen with no
    // depths or pixmap formats. The length field counts 4-byte units after the first 8 bytes: (40
    // - 8 + 4 + 40) / 4 = 19.
    static std::vector<char> SetupReply() {
        const char vendor[4] = {'t', 'e', 's', 't'};
        xcb_setup_t setup{};
        setup.status = 1;
        setup.protocol_major_version = 11;
        setup.length = (sizeof(xcb_setup_t) - 8 + sizeof vendor + sizeof(xcb_screen_t)) / 4;
        // The base and mask are the id range the client allocates from.
        setup.resource_id_base = 0x00200000;
        setup.resource_id_mask = 0x001FFFFF;
        setup.vendor_len = sizeof vendor;
        setup.maximum_request_length = 0xFFFF;
        setup.roots_len = 1;
        setup.bitmap_format_scanline_unit = 32;
        setup.bitmap_format_scanline_pad = 32;
        setup.min_keycode = 8;
        setup.max_keycode = 255;
        xcb_screen_t screen{};
        screen.root = 0x100;
        screen.width_in_pixels = 320;
        screen.height_in_pixels = 240;
        screen.root_visual = 0x21;
        screen.root_depth = 24;

        std::vector<char> reply(sizeof setup + sizeof vendor + sizeof screen);
        std::memcpy(reply.data(), &setup, sizeof setup);
        std::memcpy(reply.data() + sizeof setup, vendor, sizeof vendor);
        std::memcpy(reply.data() + sizeof setup + sizeof vendor, &screen, sizeof screen);
        return reply;
    }

    // The 50 ms poll means stop_ is seen within about 50 ms, which bounds the destructor's join.
    void Serve() {
        std::vector<int> clients;
        std::vector<int> answered;
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (int client : clients)
                fds.push_back({client, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    clients.push_back(client);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                int fd = fds[i].fd;
                // POLLHUP is included so a closed client is read, returns 0 and is dropped.
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[4096];
                ssize_t n = read(fd, buffer, sizeof buffer);
                // End of stream or an error: the client leaves both lists and its socket is
                // closed.
                if (n <= 0) {
                    std::erase(clients, fd);
                    std::erase(answered, fd);
                    close(fd);
                } else if (std::ranges::find(answered, fd) == answered.end()) {
                    // The handshake request arrives whole in one write.
                    answered.push_back(fd);
                    std::vector<char> reply = SetupReply();
                    (void)!write(fd, reply.data(), reply.size());
                } else {
                    // Every byte after the handshake is counted and never answered.
                    requestBytes_ += static_cast<std::size_t>(n);
                }
            }
        }
        for (int client : clients)
            close(client);
    }

    // Stays -1 when no display number could be bound.
    int listen_ = -1;
    std::string display_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> requestBytes_{0};
};

TEST(UnresponsiveDisplayTest, CallsGiveUpInsteadOfHanging) {
    SilentXServer server;
    ASSERT_FALSE(server.Display().empty());
    setenv("DISPLAY", server.Display().c_str(), 1);
    // Pointing XAUTHORITY at a file that does not exist keeps the user's own authorization file
    // out of the handshake.
    setenv("XAUTHORITY", "/nonexistent", 1);

    // A short bound per call, so that a far hang guard stays short too.
    const auto bound = win32::SetDisplayCallTimeout(200ms);
    // The timing spans both calls, each bounded on its own.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(win32::FindWindow("Anything", nullptr), win32::XHWND{});
    EXPECT_EQ(win32::PostMessage(win32::XHWND{0x200001}, win32::WM_CLOSE, 0, 0), win32::FALSE);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Puts back the bound that was in force before the test.
    win32::SetDisplayCallTimeout(bound);

    // The calls reached the server, and came back without its answer.
    EXPECT_GT(server.RequestBytes(), 0u);
    // Two calls of 200 ms at most each; fifty times that only catches a hang.
    EXPECT_LT(elapsed, 20s);
}

}  // namespace
