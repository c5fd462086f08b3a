// tests/apache/server_script_test.cpp -- script/server as a new user meets it: on ports
// already taken, and the demo in a browser. It serves the module of this build
// (QUORVANE_MODULE), so it neither installs nor builds anything.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "apache/apache_server.h"
#include "apache/chromium.h"
#include "apache/http_client.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

using namespace std::chrono_literals;

// A socket listening on 127.0.0.1:port, or -1.
int listenOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A port N such that N and N+1 are both free on loopback now.
int freePortPair() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = freeLoopbackPort();
        const int next = listenOn(port + 1);
        if (next < 0) continue;
        ::close(next);
        return port;
    }
    return 0;
}

// script/server with the module of this build (or `module`), run to its end.
ProgramRun runServerScript(const std::vector<std::string>& arguments, const char* module = QUORVANE_MODULE) {
    std::vector<std::string> argv{QUORVANE_SERVER_SCRIPT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ::setenv("QUORVANE_MODULE", module, 1);
    ProgramRun run = runProgram(argv, ".", 60);
    ::unsetenv("QUORVANE_MODULE");
    return run;
}

TEST(ServerScript, StopsWithOneLineWhenAPortIsTaken) {
    const struct {
        const char* name;
        int taken;  // 0: the site's port N, 1: the refusing host's N+1
    } rows[] = {{"port N taken", 0}, {"port N+1 taken", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int port = freePortPair();
        ASSERT_NE(port, 0);
        const int busy = listenOn(port + row.taken);
        ASSERT_GE(busy, 0);
        const ProgramRun run = runServerScript({"--port", std::to_string(port)});
        ::close(busy);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "") << "no banner, no build";
        EXPECT_EQ(countLines(run.err, ""), 1) << run.err;
        EXPECT_NE(run.err.find("port " + std::to_string(port + row.taken) + " on 127.0.0.1 is taken"),
                  std::string::npos)
            << run.err;
    }
}

// An Apache that stops at start is never announced, and it says why.
TEST(ServerScript, ApacheThatStopsAtStartIsReportedWithItsReason) {
    const TempDir dir;
    const std::string notAModule = dir.write("mod_quorvane.so", "not a shared object\n");
    const int port = freePortPair();
    ASSERT_NE(port, 0);
    const ProgramRun run = runServerScript({"--port", std::to_string(port)}, notAModule.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Serving"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("script/server: Apache stopped at start:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Cannot load"), std::string::npos) << "Apache's own words:\n" << run.err;
}

TEST(ServerScript, HelpIsTheUsageAlone) {
    const ProgramRun run = runServerScript({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("script/server -- ", 0), 0U) << run.out;
    EXPECT_NE(run.out.find("script/server [--port N] [--settings FILE]"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("set -"), std::string::npos) << run.out;
}

// script/server in the background, stopped by its PID (its trap stops its Apache).
class ServerScriptProcess {
public:
    explicit ServerScriptProcess(int port) {
        const std::string outputFile = output_.file("output");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::setenv("QUORVANE_MODULE", QUORVANE_MODULE, 1);
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            const std::string portText = std::to_string(port);
            ::execl(QUORVANE_SERVER_SCRIPT, QUORVANE_SERVER_SCRIPT, "--port", portText.c_str(), nullptr);
            ::_exit(127);
        }
    }
    ~ServerScriptProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ServerScriptProcess(const ServerScriptProcess&) = delete;
    ServerScriptProcess& operator=(const ServerScriptProcess&) = delete;

    // Waits for the banner's last line; false if the script ended or took too long.
    bool waitServing() {
        for (auto waited = 0ms; waited < 60s; waited += 100ms) {
            if (output().find("Ctrl-C stops Apache") != std::string::npos) return true;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    std::string output() const { return readText(output_.file("output")); }
    // The directory of Apache's logs, as the banner names it.
    std::string logs() const {
        const std::string text = output();
        const std::size_t at = text.find("Logs: ");
        if (at == std::string::npos) return {};
        return text.substr(at + 6, text.find(' ', at + 6) - at - 6);
    }

private:
    TempDir output_;
    pid_t pid_ = -1;
};

// The sample site links to its hotlinking page on the other origin, whose Referer the
// settings do not authorize: the browser gets the substitute there, as the page says. The
// refusing host answers HTTP/2 (the banner's h2c command) with the 403.
TEST(ServerScript, DemoShowsTheSubstituteOnTheOtherOrigin) {
    const int port = freePortPair();
    ASSERT_NE(port, 0);
    ServerScriptProcess server(port);
    ASSERT_TRUE(server.waitServing()) << server.output();
    const std::string site = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string other = "http://127.0.0.1:" + std::to_string(port + 1) + "/";

    const HttpResponse index = fetch(port, getRequest("/", nullptr));
    EXPECT_NE(index.body.find("href=\"" + other + "hotlink.html\""), std::string::npos) << index.body;

    const TempDir profile;
    const std::string page = chromiumDom(profile, other + "hotlink.html");
    EXPECT_NE(page.find("src=\"" + site + "img/photo.jpg\""), std::string::npos) << page;
    const std::string log = readText(server.logs() + "/access.log");
    for (const char* image : {"/img/photo.jpg", "/img/garden.jpg"}) {
        SCOPED_TRACE(image);
        EXPECT_EQ(countLines(log, std::string("\"GET ") + image + " HTTP/1.1\" 200 " +
                                      std::to_string(readText(QUORVANE_SAMPLE_SITE "/nolink.svg").size()) +
                                      " \"" + other + "\" served=/nolink.svg host=127.0.0.1:" +
                                      std::to_string(port)),
                  1)
            << log;
    }

    const ProgramRun h2 = runProgram({QUORVANE_CURL, "-s", "-o", "/dev/null", "-w", "%{http_code} %{http_version}",
                                      "--http2-prior-knowledge", "-e", "http://hotlinker.example/page.html",
                                      other + "img/photo.jpg"},
                                     ".", 30);
    EXPECT_EQ(h2.out, "403 2") << h2.err;
}

}  // namespace
}  // namespace quorvane::test
