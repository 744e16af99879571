// Child processes: programs by argument vector, and forked copies for tests
// that must watch a process end.
#include "platform.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts children with fork, either to exec another program or to run a function in a copy of this
// process, and reaps them. A PlatChild carries the pid and the read end of the output pipe from
// plat_SpawnProcess or plat_ForkChild to the calls that read, signal, wait or poll. Once
// plat_WaitProcess or plat_PollProcess has reaped the child, both fields become -1.
// plat_StartProgram gives no output pipe, but reports at once whether the exec worked.
extern char** environ;

namespace {

// Reads the pipe into out and waits for pid, killing it after timeout_ms.
PlatProcessResult collect(pid_t pid, int fd, uint32_t timeout_ms) {
    PlatProcessResult r;
    r.started = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool open = fd >= 0;
    int status = 0;
    bool done = false;
    // Output is drained while waiting, because a child that fills the pipe would block in write
    // and never end.
    while (!done) {
        if (open) {
            pollfd p{fd, POLLIN, 0};
            int n = poll(&p, 1, 20);
            if (n > 0) {
                char buf[4096];
                ssize_t k = read(fd, buf, sizeof buf);
                if (k > 0) r.output.append(buf, (size_t)k);
                else if (k == 0 || (k < 0 && errno != EINTR)) open = false;
            }
        } else {
            // After end of file poll would return at once each time, so the loop sleeps instead of
            // spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) done = true;
        else if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so no zombie is left and status tells of the signal.
            waitpid(pid, &status, 0);
            r.timed_out = true;
            done = true;
        }
    }
    // What is still in the pipe.
    if (fd >= 0) {
        // A grandchild may still hold the write end open; a blocking read would then wait for it
        // after the child itself has ended.
        fcntl(fd, F_SETFL, O_NONBLOCK);
        char buf[4096];
        ssize_t k;
        while ((k = read(fd, buf, sizeof buf)) > 0) r.output.append(buf, (size_t)k);
        close(fd);
    }
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    return r;
}

}  // namespace

// Standard output and error share one pipe, and input comes from /dev/null. execve does not search
// PATH, so argv[0] must be a path. A failed chdir or exec shows up later as exit code 127, not as
// a failed start.
PlatChild plat_SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& dir) {
    PlatChild c;
    if (argv.empty()) return c;
    int fds[2];
    if (pipe(fds) != 0) return c;
    std::vector<std::string> envs;
    for (char** e = environ; *e; e++) envs.push_back(*e);
    // An added variable replaces the inherited one. The comparison includes the equals sign, so
    // adding "TMP=/x" drops "TMP=..." but leaves "TMPDIR=..." alone.
    for (const std::string& add : env) {
        std::string name = add.substr(0, add.find('='));
        for (auto it = envs.begin(); it != envs.end();)
            it = it->compare(0, name.size() + 1, name + "=") == 0 ? envs.erase(it) : it + 1;
        envs.push_back(add);
    }
    // The pointer arrays are built before the fork: in a process with threads the child should not
    // allocate memory before exec. They point into argv and envs, which must stay unchanged until
    // then.
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return c;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // While the parent held a write end itself, the pipe would never report end of file.
    close(fds[1]);
    c.pid = pid;
    c.out_fd = fds[0];
    return c;
}

// Reads byte by byte so that nothing beyond the newline is taken from the pipe; the rest stays for
// the next call or for plat_WaitProcess. On time-out or end of file it returns false, and line
// keeps the partial text.
bool plat_ReadChildLine(PlatChild& child, uint32_t timeout_ms, std::string* line) {
    line->clear();
    if (child.out_fd < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{child.out_fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char c;
        ssize_t k = read(child.out_fd, &c, 1);
        if (k <= 0) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
    return false;
}

// The pid must be positive, since kill treats 0 and negative numbers as process groups or all
// processes.
bool plat_SignalProcess(const PlatChild& child, int signal) { return child.pid > 0 && kill(child.pid, signal) == 0; }

PlatProcessResult plat_WaitProcess(PlatChild& child, uint32_t timeout_ms) {
    if (child.pid <= 0) return PlatProcessResult{};
    PlatProcessResult r = collect(child.pid, child.out_fd, timeout_ms);
    // The pid is reaped and the pipe closed by now, and the system may reuse both numbers, so the
    // handle must forget them.
    child.pid = -1;
    child.out_fd = -1;
    return r;
}

PlatProcessResult plat_RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                  const std::string& dir, uint32_t timeout_ms) {
    PlatChild c = plat_SpawnProcess(argv, env, dir);
    return plat_WaitProcess(c, timeout_ms);
}

bool plat_SetCurrentDir(const std::string& dir) { return chdir(dir.c_str()) == 0; }

namespace {
// Runs fn in a forked child whose standard error (and standard output when
// asked) goes into a pipe; the parent gets the pipe's read end. -1 when no
// child could be made.
pid_t fork_Piped(void (*fn)(void*), void* arg, bool with_stdout, int* read_fd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        if (with_stdout) dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        fn(arg);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    close(fds[1]);
    *read_fd = fds[0];
    return pid;
}
}  // namespace

// Only standard error is collected; standard output stays the parent's own.
PlatProcessResult plat_RunInChild(void (*fn)(void*), void* arg, uint32_t timeout_ms) {
    int fd = -1;
    pid_t pid = fork_Piped(fn, arg, false, &fd);
    if (pid < 0) return PlatProcessResult{};
    return collect(pid, fd, timeout_ms);
}

PlatChild plat_ForkChild(void (*fn)(void*), void* arg) {
    PlatChild c;
    int fd = -1;
    pid_t pid = fork_Piped(fn, arg, true, &fd);
    if (pid < 0) return c;
    c.pid = pid;
    c.out_fd = fd;
    return c;
}

std::string plat_MakeTempDir(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/" + (prefix ? prefix : "gyrfin") + "XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return {};
    return std::string(buf.data());
}

// ---------------------------------------------------------------------------
// Programs named by command lines

std::vector<std::string> plat_SplitCommandLine(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0, n = line.size();
    auto blank = [&](size_t k) { return k < n && (line[k] == ' ' || line[k] == '\t'); };
    while (blank(i)) i++;
    if (i >= n) return out;
    // The program: as written, up to white space or between its quotes.
    std::string prog;
    // Backslashes are ordinary characters in the program's name, unlike in the arguments below.
    if (line[i] == '"') {
        i++;
        while (i < n && line[i] != '"') prog.push_back(line[i++]);
        if (i < n) i++;
    }
    while (i < n && !blank(i)) prog.push_back(line[i++]);
    out.push_back(prog);
    for (;;) {
        while (blank(i)) i++;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(i))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    slashes++;
                    i++;
                }
                // Backslashes matter only before a quote, where each pair gives one. Three and a
                // quote give one backslash and a literal quote; two and a quote give one
                // backslash, and the quote is left to open or close quoting.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg.push_back('"');
                        i++;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (line[i] == '"') {
                // A doubled quote inside quotes stands for one quote, and quoting goes on.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                i++;
                continue;
            }
            arg.push_back(line[i++]);
        }
        // Added even when empty, so a pair of quotes alone yields an empty argument.
        out.push_back(arg);
    }
    return out;
}

namespace {

bool is_program_file(const std::string& path) {
    // Directories can pass the X_OK test too, so they are ruled out separately.
    return !path.empty() && access(path.c_str(), X_OK) == 0 && plat_FileExists(path.c_str()) &&
           !plat_DirExists(path.c_str());
}

}  // namespace

// A name with a slash or backslash is resolved as a path; a bare name is sought only in the
// program folder, not in PATH. If "Tool.EXE" is not found there, "Tool" is tried. Empty when
// nothing runnable is found.
std::string plat_ProgramPath(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        std::string p = plat_ResolvePath(name.c_str());
        return is_program_file(p) ? p : std::string();
    }
    if (name == "." || name == "..") return {};
    std::string dir = plat_ProgramDir();
    std::string p = plat_ResolvePath((dir + "/" + name).c_str());
    if (is_program_file(p)) return p;
    if (name.size() > 4) {
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = (char)std::tolower((unsigned char)c);
        if (ext == ".exe") {
            p = plat_ResolvePath((dir + "/" + name.substr(0, name.size() - 4)).c_str());
            if (is_program_file(p)) return p;
        }
    }
    return {};
}

PlatChild plat_StartProgram(const std::vector<std::string>& argv, const std::string& output_file) {
    PlatChild c;
    if (argv.empty()) return c;
    std::string path = plat_ProgramPath(argv[0]);
    if (path.empty()) return c;
    int out = -1;
    if (!output_file.empty()) {
        out = open(output_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return c;
    }
    std::vector<char*> cargv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv[0] = const_cast<char*>(path.c_str());
    cargv.push_back(nullptr);
    // A pipe closed by exec tells whether the program started.
    int status_pipe[2];
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        if (out >= 0) close(out);
        return c;
    }
    pid_t pid = fork();
    if (pid < 0) {
        if (out >= 0) close(out);
        close(status_pipe[0]);
        close(status_pipe[1]);
        return c;
    }
    if (pid == 0) {
        if (out >= 0 && dup2(out, 1) < 0) _exit(127);
        execve(cargv[0], cargv.data(), environ);
        int e = errno;
        ssize_t w = write(status_pipe[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }
    // The read below ends only when no write end is left open, so the parent's copy must go first.
    close(status_pipe[1]);
    if (out >= 0) close(out);
    int e = 0;
    ssize_t k;
    do {
        k = read(status_pipe[0], &e, sizeof e);
    } while (k < 0 && errno == EINTR);
    close(status_pipe[0]);
    // A successful exec closes the pipe and the read gives 0; a failed one sends its errno, and
    // the child is reaped here.
    if (k > 0) {
        int st;
        waitpid(pid, &st, 0);
        return c;
    }
    c.pid = pid;
    return c;
}

bool plat_PollProcess(PlatChild& child, int* exit_code) {
    if (child.pid <= 0) return false;
    int st = 0;
    pid_t w = waitpid(child.pid, &st, WNOHANG);
    if (w != child.pid) return false;
    // Death by a signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
    if (exit_code) *exit_code = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    child.pid = -1;
    if (child.out_fd >= 0) close(child.out_fd);
    child.out_fd = -1;
    return true;
}
