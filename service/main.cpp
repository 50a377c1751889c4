// trivane-service: the reference service on one port (REST API, transfer server, relay, storage).
#include "Service.h"
#include "common/Clock.h"
#include "common/Config.h"
#include "parse/Secrets.h"
#include "store/Store.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

using namespace trivane::service;

namespace {

// The password is read from standard input rather than taken as an argument, which could show in
// the system's process list. A missing or empty first line ends with code 2 before the directory
// or the store is touched.
int addUser(const Config& config, const std::string& userId) {
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::cerr << "trivane-service: the user's password is read from the first line of standard input\n";
        return 2;
    }
    // Creates missing parents too and accepts a directory that already exists; a failure throws,
    // and main turns it into exit code 1.
    std::filesystem::create_directories(config.dataDir);
    openStore(config)->setUser(userId, hashUserPassword(password));
    std::cerr << "user added\n";
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    try {
        CommandLine line = parseCommandLine(argc, argv);
        if (line.showHelp) {
            std::cout << line.helpText;
            return 0;
        }
        if (line.showVersion) {
            std::cout << "trivane-service " TRIVANE_VERSION "\n";
            return 0;
        }
        if (line.addUser)
            return addUser(line.config, *line.addUser);
        useClockOffsetFile(line.config.testClockFile);
        Service service(line.config);
        std::printf("ca-file: %s\n", service.caFile().c_str());
        std::printf("listening: %s:%u\n", line.config.listenHost.c_str(),
                    static_cast<unsigned>(service.port()));
        // Output to a pipe is buffered in blocks, so without the flush a program waiting for these
        // two lines might not get them while run() is at work.
        std::fflush(stdout);
        service.run();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "trivane-service: " << e.what() << "\n";
        return 1;
    }
}
