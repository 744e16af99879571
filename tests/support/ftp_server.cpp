// The loopback FTP server of the tests.
#include "tests/support/ftp_server.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/plat_socket.h"

namespace {
constexpr const char* kPython = "/usr/bin/python3";
}

// Binding to port 0 lets the system pick a free port, which is read back before the socket is
// closed so that a server can bind it.
uint16_t test_FreeLoopbackPort() {
    plat_SocketStartup();
    PlatSocket s = plat_SocketOpen();
    plat_SocketBind(s, PlatSockAddr{0x7F000001u, 0});
    PlatSockAddr a{};
    plat_SocketLocalAddress(s, &a);
    plat_SocketClose(s);
    plat_SocketCleanup();
    return a.port;
}

RealFtp::RealFtp(const std::string& root, uint32_t rate) {
    // Without the interpreter, port stays 0 and up stays false, so a test can look at up before it
    // connects.
    if (!std::filesystem::exists(kPython)) return;
    port = test_FreeLoopbackPort();
    if (rate == 0) {
        child = plat_SpawnProcess({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root},
                                  {}, "");
    } else {
        // With -c, sys.argv[0] is "-c" itself, so the port, root and rate arrive as 1, 2 and 3.
        const char* program =
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "a = DummyAuthorizer(); a.add_anonymous(sys.argv[2])\n"
            "ThrottledDTPHandler.read_limit = int(sys.argv[3])\n"
            "ThrottledDTPHandler.write_limit = int(sys.argv[3])\n"
            "FTPHandler.authorizer = a; FTPHandler.dtp_handler = ThrottledDTPHandler\n"
            "FTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()\n";
        child = plat_SpawnProcess({kPython, "-c", program, std::to_string(port), root, std::to_string(rate)}, {}, "");
    }
    plat_SocketStartup();
    // The child needs time before it listens, so connecting is tried up to 100 times on a new
    // socket each time; the pauses alone add up to 5 seconds. If no try succeeds, up stays false.
    for (int i = 0; i < 100 && !up; i++) {
        PlatSocket s = plat_SocketOpen();
        up = plat_SocketConnect(s, PlatSockAddr{0x7F000001u, port}, 200) == 0;
        plat_SocketClose(s);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    plat_SocketCleanup();
}

RealFtp::~RealFtp() {
    if (child.pid > 0) {
        // Signal 15 is SIGTERM, which asks the server to end; the wait then keeps the destructor
        // here while it does, up to its limit.
        plat_SignalProcess(child, 15);
        plat_WaitProcess(child, 5000);
    }
}
