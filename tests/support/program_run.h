// Real programs run from a test: one program on a thread of its own, and
// the trace file it wrote (GYRFIN_TRACE) read back line by line.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

// One line of a trace: "tick T ..." or "event T KIND A B C".
struct TraceLine {
    std::string word, kind;
    long long t = -1;
    std::vector<long long> numbers;  // the fields after T (after KIND for an event)
};

inline std::vector<TraceLine> ReadTrace(const std::string& path) {
    std::vector<TraceLine> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        std::istringstream s(l);
        TraceLine t;
        s >> t.word >> t.t;
        if (t.word == "event") s >> t.kind;
        for (long long v; s >> v;) t.numbers.push_back(v);
        out.push_back(t);
    }
    return out;
}

// The events of one kind as "A B C" (the frame left out).
inline std::vector<std::string> EventsOf(const std::vector<TraceLine>& lines, const std::string& kind) {
    std::vector<std::string> out;
    for (const TraceLine& l : lines) {
        if (l.word != "event" || l.kind != kind) continue;
        std::ostringstream s;
        for (size_t i = 0; i < l.numbers.size(); i++) s << (i ? " " : "") << l.numbers[i];
        out.push_back(s.str());
    }
    return out;
}

// One program run on a thread of its own.
struct ProgramRun {
    PlatProcessResult result;
    std::thread thread;
    double seconds = 0;
    void Start(std::vector<std::string> argv, std::vector<std::string> env, std::string dir, uint32_t limit_ms) {
        thread = std::thread([this, argv, env, dir, limit_ms] {
            auto t0 = std::chrono::steady_clock::now();
            result = plat_RunProcess(argv, env, dir, limit_ms);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
    }
    void Wait() {
        if (thread.joinable()) thread.join();
    }
    ~ProgramRun() { Wait(); }
    std::vector<std::string> Output() const {
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The rest of the first output line that starts with prefix, or "?".
    std::string After(const std::string& prefix) const {
        for (const std::string& l : Output())
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        return "?";
    }
};
