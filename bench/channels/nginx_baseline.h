// The baseline: Debian's nginx serving and accepting files on a loopback port,
// driven by the curl command-line tool.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Certificate and key files for serving HTTPS, and the CA file the client checks them with.
struct NginxTls {
    std::string certificateChain, keyFile, caFile;
};

class NginxBaseline {
public:
    // Serves `root` (GET) and stores PUT bodies in it; keeps its own files in `workDir`.
    // Plain HTTP unless `tls` names a certificate.
    NginxBaseline(const std::string& root, const std::string& workDir, const NginxTls& tls = {});
    ~NginxBaseline();
    bool running() const { return pid > 0 && port > 0; }
    pid_t processId() const { return pid; }

    bool download(const std::string& name, const std::string& target) const;
    bool upload(const std::string& source, const std::string& name) const;
    // Fetches every file a curl URL glob names ("small/f[0-999]") over one connection,
    // into `targets` ("dir/f#1").
    bool downloadMany(const std::string& glob, const std::string& targets) const;

private:
    std::string url(const std::string& name) const;
    std::vector<std::string> curl() const;

    pid_t pid = -1;
    int port = 0;
    NginxTls tls_;
};

// Writes `size` bytes of deterministic, incompressible-looking data to `path`.
bool makeTestFile(const std::string& path, unsigned long long size);

// The SHA-256 of a file's content in hexadecimal; empty when it cannot be read.
std::string contentHash(const std::string& path);

// One row of the summary table that scripts/bench gathers from every benchmark.
void printSummary(const std::string& work, const std::string& measured, const std::string& baseline,
                  double ratio, const std::string& target, bool met);

// Runs a program with its arguments and waits; true when it exits with 0.
bool runProgram(const std::vector<std::string>& arguments);
