// The socket client's line reader, and the FTP connection's buffered one,
// over whatever a peer sends: every byte is handed over once, in order, cut
// only after CR LF.
#include "netclient/ftp_client.h"
#include "netclient/socket_client.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace {

template <class Client>
class Reader : public Client {
public:
    explicit Reader(int fd) { this->connectedSocket = fd; }
};

long ReadLine(Reader<CUT_WSClient>& reader, std::string& line, std::size_t keep) {
    return reader.ReceiveLongLine(line, keep, 5);
}

long ReadLine(Reader<QL_FTPConnection>& reader, std::string& line, std::size_t keep) {
    return reader.ReceiveBufferedLine(line, keep, reader.DeadlineAfter(5), nullptr);
}

template <class Client>
void Check(const std::string& input, std::size_t piece, std::size_t keep) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return;
    std::thread peer([&] {
        for (std::size_t at = 0; at < input.size(); at += piece) {
            std::size_t n = std::min(piece, input.size() - at);
            if (write(fds[1], input.data() + at, n) != ssize_t(n))
                break;
        }
        close(fds[1]);
    });

    std::string seen;
    {
        Reader<Client> reader(fds[0]);
        std::string line;
        long taken;
        while ((taken = ReadLine(reader, line, keep)) > 0) {
            if (line.size() > keep || line.size() > std::size_t(taken))
                std::abort();
            // The kept text is the start of what was taken from the socket.
            if (input.compare(seen.size(), line.size(), line) != 0)
                std::abort();
            std::string whole = input.substr(seen.size(), std::size_t(taken));
            std::size_t end = whole.find("\r\n");
            // Cut only at the first CR LF, and only there (or at the very end).
            if (end != std::string::npos && end + 2 != whole.size())
                std::abort();
            seen += whole;
        }
    }  // closes fds[0]
    peer.join();
    if (seen != input)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first byte picks how the peer cuts its writes, the second how much a line keeps.
    std::size_t piece = std::size_t(data[0]) + 1;
    std::size_t keep = std::size_t(data[1]) * 4;
    std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

    Check<CUT_WSClient>(input, piece, keep);
    Check<QL_FTPConnection>(input, piece, keep);
    return 0;
}
