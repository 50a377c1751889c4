// The desktop program under a virtual display against the reference service: files handed over
// by trivane-share become one send whose key a trivane-cli receives byte for byte, with the
// program running, when trivane-share has to start it and while it is still starting; a hand-off
// during a send is answered "busy"; the show and quit messages; a start into the tray with and
// without a tray area.
#include "platform/SharedBlock.h"
#include "platform/WindowMessage.h"
#include "shell/HandOff.h"
#include "support/harness.h"
#include "tray_host.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

using namespace e2e;
namespace platform = trivane::platform;

namespace {

const QString windowTitle = QString::fromLatin1(trivane::HandOff::windowTitle);

std::string runAndRead(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count = 0;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        pclose(pipe);
    }
    return output;
}

// The map state of the window titled "Trivane Desktop" on the test's display.
std::string mapState() {
    const std::string info = runAndRead("xwininfo -name 'Trivane Desktop' 2>/dev/null");
    std::smatch match;
    return std::regex_search(info, match, std::regex("Map State: (\\w+)")) ? match[1].str() : "";
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The keys the program was given by the service, in the order of its log lines.
std::vector<std::string> createdKeys(const std::string& log) {
    // The program writes its log lines quoted, with the JSON's quotes escaped.
    static const std::regex created(
        R"(\[RES\] \S*/key/create \(200\) => .*?\\?"key\\?"\s*:\s*\\?"([^"\\]+))");
    std::vector<std::string> keys;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), created); it != std::sregex_iterator();
         ++it) {
        keys.push_back((*it)[1].str());
    }
    return keys;
}

class HandOffToProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service = new Service(); }
    static void TearDownTestSuite() {
        delete service;
        service = nullptr;
    }

    void SetUp() override {
        home = folder.path / "home";
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_DATA_HOME", (home / "data").string()},
                       {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}};
        // This process finds the program's window through the same runtime folder.
        setenv("XDG_RUNTIME_DIR", environment["XDG_RUNTIME_DIR"].c_str(), 1);
        platform::SharedBlock::remove();
        writeSettings(true);
        files = folder.path / "files";
        writeFile(files / "a", randomBytes(300000, 1));
        writeFile(files / "b", randomBytes(1000, 2));
    }

    void TearDown() override {
        if (program && !program->wait(0ms)) {
            platform::postWindowMessage(windowTitle, platform::Message::Quit);
            program->wait(30s);
        }
        platform::SharedBlock::remove();
    }

    void writeSettings(bool useSystemTray, const std::string& exePath = "") {
        std::string settings = "[General]\nserverAddr=" + service->address + "\napiKey=" + apiKey +
                               "\ncaFile=" + service->caFile +
                               "\nuseSystemTray=" + (useSystemTray ? "true" : "false") + "\n";
        if (!exePath.empty()) {
            settings += "exepath=" + exePath + "\n";
        }
        writeFile(home / "config" / "Vellmark" / "Trivane.conf", settings);
    }

    std::string settings() { return readFile(home / "config" / "Vellmark" / "Trivane.conf"); }

    void startProgram(std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), TRIVANE_PROGRAM_PATH);
        program = std::make_unique<Process>(arguments, environment);
        ASSERT_TRUE(waitFor([] { return platform::findWindow(windowTitle) != nullptr; }))
            << program->errorText();
        ASSERT_TRUE(waitFor([] { return !mapState().empty(); }));
    }

    struct Shared {
        int status = -1;
        std::string said; // its output and errors
    };
    // `quietly`: without a display, so that a refusal is only written, never shown in a dialog
    // that nobody closes (then the program cannot be started by it either).
    Shared shareSaying(const std::vector<std::string>& paths, bool quietly = false) {
        std::vector<std::string> arguments = {TRIVANE_SHARE_PATH};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        auto sharingEnvironment = environment;
        if (quietly) {
            sharingEnvironment["DISPLAY"] = "";
        }
        Process sharing(arguments, sharingEnvironment);
        Shared result{sharing.wait(180s).value_or(-1), ""};
        sharing.drain();
        for (const std::string& line : sharing.outputLines()) {
            result.said += line + "\n";
        }
        result.said += sharing.errorText();
        return result;
    }
    int share(const std::vector<std::string>& paths) { return shareSaying(paths).status; }

    // The installation's program path, here a wrapper that keeps each program's log and pid in
    // files of its own and lets go of trivane-share's output, whose end the test waits for.
    fs::path writeWrapper() {
        const fs::path wrapper = home / "trivane-wrapper";
        writeFile(wrapper, "#!/bin/sh\necho $$ > '" + (home / "pid.").string() +
                               "'$$\nexec '" TRIVANE_PROGRAM_PATH "' \"$@\" < /dev/null > /dev/null 2> '" +
                               (home / "log.").string() + "'$$\n");
        fs::permissions(wrapper, fs::perms::owner_all);
        writeSettings(true, wrapper.string());
        return wrapper;
    }
    // What the programs started through the wrapper logged, one after another.
    std::string wrapperLogs() {
        std::string logs;
        for (const auto& entry : fs::directory_iterator(home)) {
            if (entry.path().filename().string().rfind("log.", 0) == 0) {
                logs += readFile(entry.path());
            }
        }
        return logs;
    }
    // Quits the program that answers and waits until every program the wrapper started has ended.
    void quitWrappedPrograms() {
        EXPECT_TRUE(platform::postWindowMessage(windowTitle, platform::Message::Quit));
        for (const auto& entry : fs::directory_iterator(home)) {
            if (entry.path().filename().string().rfind("pid.", 0) == 0) {
                const pid_t pid = std::stoi(readFile(entry.path()));
                // The one this test started stays a zombie until it is waited for.
                if (program && program->pid() == pid) {
                    EXPECT_TRUE(program->wait(60s).has_value());
                } else {
                    EXPECT_TRUE(waitFor([pid] { return kill(pid, 0) != 0; }));
                }
            }
        }
    }

    // Waits for the program's first key, receives it with trivane-cli and compares the files.
    void expectReceived(const std::function<std::string()>& log) {
        std::vector<std::string> keys;
        ASSERT_TRUE(waitFor([&] { return !(keys = createdKeys(log())).empty(); }, 120s)) << log();
        EXPECT_EQ(keys.size(), 1u);
        Client receiver(*service, folder.path / "receiver-home");
        const auto received = receiver.run({"receive", keys.front(), "--to", (folder.path / "out").string()});
        ASSERT_EQ(received.status, 0) << received.errors;
        EXPECT_EQ(treeDifference(files, folder.path / "out"), "");
    }

    int quitProgram() {
        EXPECT_TRUE(platform::postWindowMessage(windowTitle, platform::Message::Quit));
        return program->wait(60s).value_or(-1);
    }

    static Service* service;
    TempFolder folder;
    fs::path home, files;
    std::map<std::string, std::string> environment;
    std::unique_ptr<Process> program;
};

Service* HandOffToProgram::service = nullptr;

TEST_F(HandOffToProgram, SharedPathsBecomeOneSendOfTheRunningProgram) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // Relative paths, as a terminal user types them; the tool runs in the files' folder.
    const fs::path previous = fs::current_path();
    fs::current_path(files);
    const int status = share({"a", "b"});
    fs::current_path(previous);
    ASSERT_EQ(status, 0);
    expectReceived([&] { return program->errorText(); });
    EXPECT_EQ(quitProgram(), 0);
}

TEST_F(HandOffToProgram, ShareStartsTheProgramAndHandsItTheListWhenItDoesNotRun) {
    writeWrapper();
    ASSERT_EQ(platform::findWindow(windowTitle), nullptr);

    const Shared shared = shareSaying({(files / "a").string(), (files / "b").string()});
    ASSERT_EQ(shared.status, 0) << shared.said;
    EXPECT_NE(shared.said.find("Trivane started and is sending 2 items."), std::string::npos) << shared.said;
    expectReceived([&] { return wrapperLogs(); });
    quitWrappedPrograms();
}

// The program can be found as soon as it runs; a hand-off that arrives while it is still starting
// waits for it and is answered, instead of starting a second instance that drops the files.
TEST_F(HandOffToProgram, HandOffWhileTheProgramStartsIsTakenWhenItIsReady) {
    const fs::path wrapper = writeWrapper();
    program = std::make_unique<Process>(std::vector<std::string>{wrapper.string()}, environment);
    const Shared shared = shareSaying({(files / "a").string(), (files / "b").string()});
    ASSERT_EQ(shared.status, 0) << shared.said;
    expectReceived([&] { return wrapperLogs(); });
    quitWrappedPrograms();
}

// A send under way keeps its files; a second hand-off is refused with its own exit status and
// says why, and does not become a send of its own.
TEST_F(HandOffToProgram, HandOffDuringASendIsAnsweredBusy) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    const Shared first = shareSaying({(files / "a").string(), (files / "b").string()});
    ASSERT_EQ(first.status, 0) << first.said;
    EXPECT_NE(first.said.find("Trivane is sending 2 items."), std::string::npos) << first.said;

    const Shared second = shareSaying({(files / "a").string()}, true);
    EXPECT_EQ(second.status, 3) << second.said;
    EXPECT_NE(second.said.find("busy with another send"), std::string::npos) << second.said;

    expectReceived([&] { return program->errorText(); });
    EXPECT_EQ(createdKeys(program->errorText()).size(), 1u);
    EXPECT_EQ(quitProgram(), 0);
}

// Quitting while a send waits for its receiver: the send is cancelled and joined before the
// program's objects and the core's hooks go, and the program exits cleanly (under the sanitizer
// build, without a report).
TEST_F(HandOffToProgram, QuitWhileASendRunsExitsCleanly) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_EQ(share({(files / "a").string(), (files / "b").string()}), 0);
    ASSERT_TRUE(waitFor([&] { return !createdKeys(program->errorText()).empty(); }, 120s))
        << program->errorText();
    EXPECT_EQ(quitProgram(), 0) << program->errorText();
}

TEST_F(HandOffToProgram, ShowMessageBringsBackAWindowHiddenInTheTray) {
    Process trayHost({TRIVANE_TRAYER_PATH, "--edge", "top", "--SetDockType", "false"});
    ASSERT_TRUE(waitFor(trayHostRuns)) << trayHost.errorText();
    ASSERT_NO_FATAL_FAILURE(startProgram({"--tray"}));
    EXPECT_EQ(mapState(), "IsUnMapped");
    EXPECT_NE(settings().find("useSystemTray=true"), std::string::npos);

    ASSERT_TRUE(platform::postWindowMessage(windowTitle, platform::Message::ShowWindow));
    EXPECT_TRUE(waitFor([] { return mapState() == "IsViewable"; })) << mapState();
    EXPECT_EQ(quitProgram(), 0);
}

TEST_F(HandOffToProgram, WithoutATrayAreaAProgramStartedIntoTheTrayIsShown) {
    ASSERT_NO_FATAL_FAILURE(startProgram({"--tray"}));
    EXPECT_TRUE(waitFor([] { return mapState() == "IsViewable"; })) << mapState();
    EXPECT_TRUE(waitFor([&] { return settings().find("useSystemTray=false") != std::string::npos; }))
        << settings();
    EXPECT_EQ(quitProgram(), 0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
