// The program's side of the Explorer hand-off, under Wine: the hand-off block's reader and writer
// from src/platform, the real Ostrel.dll handing a selection to a window that plays the running
// program, the program started when none runs, and a second start asking the running window to
// come up. Arguments: Ostrel.dll's path and record_args.exe's path. Run as
// "hand_off_test --second-start MILLISECONDS" it plays the second start itself.
#include "OstrelHarness.h"

#include "platform/SharedBlock.h"
#include "platform/WindowRequest.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <optional>

namespace SharedBlock = trivane::platform::SharedBlock;

namespace {

using namespace harness;

constexpr wchar_t programTitle[] = L"Trivane Desktop";
constexpr wchar_t blockName[] = L"TrivaneMap";
constexpr UINT filesHandedOver = 0x501;
constexpr UINT showWindowRequest = 0x502;
constexpr const wchar_t* tooManyItems =
    L"Too many items are selected to share at once. Please select fewer items.";

// Exit codes of the second start.
enum SecondStart { shown = 0, noWindow = 1, answeredButNotShown = 2, notAnswered = 3 };

std::wstring ownPath;
HANDLE job = nullptr;

// What the program's reader finds, with "<nothing>" for no block.
std::wstring readText() {
    const auto text = SharedBlock::read();
    return text ? std::wstring(text->begin(), text->end()) : L"<nothing>";
}

std::u16string utf16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

// Processes this program has started so far, the ones that have ended included.
DWORD startedProcesses() {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                              nullptr);
    return accounting.TotalProcesses;
}

// A hidden top-level window with the program's title: it reads the block with the program's reader
// when files are handed over and shows itself when asked to.
class RunningProgram {
public:
    explicit RunningProgram(int show = SW_HIDE) {
        static const ATOM windowClass = [] {
            WNDCLASSW description = {};
            description.lpfnWndProc = procedure;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"TrivaneHandOffTestWindow";
            return RegisterClassW(&description);
        }();
        seen() = {};
        window_ = CreateWindowW(MAKEINTATOM(windowClass), programTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        CHECK(window_ != nullptr);
        ShowWindow(window_, show);
    }
    ~RunningProgram() {
        DestroyWindow(window_);
        pump();
    }
    HWND window() const { return window_; }

    struct Seen {
        std::vector<std::wstring> handedOver; // the reader's text for each hand-off message
        int showRequests = 0;
        bool requestWasSent = false; // the sender waited for the answer
        bool tookForeground = false;
    };
    // Handles what is waiting and returns what the window has seen since the last call.
    static Seen pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        return std::exchange(seen(), {});
    }

private:
    static Seen& seen() {
        static Seen all;
        return all;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == filesHandedOver) {
            seen().handedOver.push_back(readText());
            return 0;
        }
        if (message == showWindowRequest) {
            ++seen().showRequests;
            seen().requestWasSent = (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND;
            // What the program does: restore the window, then bring it to the front itself.
            ShowWindow(window, SW_SHOWNORMAL);
            seen().tookForeground = SetForegroundWindow(window) && GetForegroundWindow() == window;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

// A block under the hand-off name made by hand, held while the reader looks at it.
class BlockFixture {
public:
    enum Content { terminated, unterminated };
    BlockFixture(DWORD bytes, const std::wstring& text, Content content = terminated,
                 const wchar_t* ownerSid = nullptr) {
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ownerSid) {
            const std::wstring sddl = L"O:" + std::wstring(ownerSid) + L"D:(A;;GA;;;WD)";
            CHECK(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr));
            attributes.lpSecurityDescriptor = descriptor;
        }
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, bytes, blockName);
        CHECK(mapping_ != nullptr && GetLastError() != ERROR_ALREADY_EXISTS);
        LocalFree(descriptor);
        if (auto* view = static_cast<wchar_t*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, bytes))) {
            if (content == unterminated) {
                std::fill(view, view + bytes / sizeof(wchar_t), L'x');
            } else {
                std::memcpy(view, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            }
            UnmapViewOfFile(view);
        }
    }
    ~BlockFixture() { CloseHandle(mapping_); }
    BlockFixture(const BlockFixture&) = delete;
    BlockFixture& operator=(const BlockFixture&) = delete;

    HANDLE mapping() const { return mapping_; }
    std::wstring text() const {
        const auto* view = static_cast<const wchar_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
        std::wstring content = view ? std::wstring(view) : L"<no view>";
        UnmapViewOfFile(view);
        return content;
    }

private:
    HANDLE mapping_ = nullptr;
};

// The owner the system gave an object, as SDDL text.
std::wstring ownerOf(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    wchar_t* text = nullptr;
    std::wstring result = L"<unknown>";
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) == ERROR_SUCCESS &&
        ConvertSidToStringSidW(owner, &text)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

TEST(reader_takes_only_blocks_in_the_agreed_form) {
    const std::wstring longest(SharedBlock::longestText, L'x');
    struct Case {
        const char* name;
        DWORD bytes; // 0: no block at all
        std::wstring text;
        BlockFixture::Content content;
        std::wstring expected;
    } const cases[] = {
        {"no block", 0, L"", BlockFixture::terminated, L"<nothing>"},
        {"two paths", 26000, L"C:\\a b.txt;D:\\\u00fcber.txt", BlockFixture::terminated,
         L"C:\\a b.txt;D:\\\u00fcber.txt"},
        {"empty text", 26000, L"", BlockFixture::terminated, L""},
        {"longest text", 26000, longest, BlockFixture::terminated, longest},
        {"no terminator", 26000, L"", BlockFixture::unterminated, L"<nothing>"},
        {"smaller block", 4096, L"C:\\a.txt", BlockFixture::terminated, L"<nothing>"},
        {"one page short", 26000 - 4096, L"C:\\a.txt", BlockFixture::terminated, L"<nothing>"},
        // Sizes are told in whole pages under Wine: this one is larger by a page.
        {"larger block", 28672 + 1, L"C:\\a.txt", BlockFixture::terminated, L"<nothing>"},
    };
    for (const auto& c : cases) {
        if (c.bytes == 0) {
            CHECK_EQ_IN(c.name, readText(), c.expected);
            continue;
        }
        BlockFixture block(c.bytes, c.text, c.content);
        CHECK_EQ_IN(c.name, readText(), c.expected);
    }
}

TEST(reader_and_writer_refuse_a_block_of_another_account) {
    // Made with the local system account as its owner, open to everyone.
    BlockFixture block(26000, L"C:\\Users\\me\\secret.txt", BlockFixture::terminated, L"SY");
    CHECK_EQ(ownerOf(block.mapping()), L"S-1-5-18");
    CHECK_EQ(readText(), L"<nothing>");
    std::string error;
    CHECK(!SharedBlock::write(u"C:\\mine.txt", &error));
    CHECK_EQ(error, "the hand-off block belongs to another account");
    CHECK_EQ(block.text(), L"C:\\Users\\me\\secret.txt");
}

TEST(writer_and_reader_agree) {
    const std::wstring text = L"C:\\Users\\Zo\u00eb\\na\u00efve r\u00e9sum\u00e9.txt;D:\\\u65e5\u672c\\"
                              L"\U0001F600;E:\\a;b.txt";
    std::string error;
    CHECK(SharedBlock::write(utf16(text), &error));
    CHECK_EQ(error, "");
    CHECK_EQ(readText(), text);
    // Written again: the later text replaces the earlier one whole.
    CHECK(SharedBlock::write(u"C:\\x"));
    CHECK_EQ(readText(), L"C:\\x");

    CHECK(!SharedBlock::write(std::u16string(SharedBlock::longestText + 1, u'x'), &error));
    CHECK_EQ(error, "the text does not fit the hand-off block");
    CHECK_EQ(readText(), L"C:\\x");

    // Nobody else holds the block: it is gone.
    SharedBlock::remove();
    CHECK_EQ(readText(), L"<nothing>");
    {
        // The extension holds it: its text is emptied.
        BlockFixture extensions(26000, L"C:\\a.txt");
        SharedBlock::remove();
        CHECK_EQ(readText(), L"");
    }
    {
        BlockFixture other(4096, L"C:\\a.txt");
        CHECK(!SharedBlock::write(u"C:\\mine.txt", &error));
        CHECK_EQ(error, "the hand-off block has 4096 bytes instead of 26000");
        CHECK_EQ(other.text(), L"C:\\a.txt");
    }
}

// Files with the names a selection may hold, made in the temporary folder.
class SelectedFiles {
public:
    SelectedFiles() {
        wchar_t temporary[MAX_PATH];
        GetTempPathW(MAX_PATH, temporary);
        folder_ = std::wstring(temporary) + L"hand-off \u00e9t\u00e9";
        CreateDirectoryW(folder_.c_str(), nullptr);
        for (const wchar_t* name : {L"two words.txt",
                                    L"na\u00efve caf\u00e9 \u03a9\u03bc\u03ad\u03b3\u03b1 "
                                    L"\u65e5\u672c \U0001F600.txt",
                                    L"semi;colon.txt", L"sub folder"}) {
            const std::wstring path = folder_ + L"\\" + name;
            if (std::wstring(name) == L"sub folder") {
                CreateDirectoryW(path.c_str(), nullptr);
            } else {
                CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            }
            CHECK(GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES);
            paths_.push_back(path);
        }
    }
    ~SelectedFiles() {
        for (const auto& path : paths_) {
            DeleteFileW(path.c_str());
            RemoveDirectoryW(path.c_str());
        }
        RemoveDirectoryW(folder_.c_str());
    }
    const std::wstring& operator[](size_t index) const { return paths_[index]; }
    const std::vector<std::wstring>& all() const { return paths_; }

private:
    std::wstring folder_;
    std::vector<std::wstring> paths_;
};

std::wstring joined(const std::vector<std::wstring>& paths) {
    std::wstring text;
    for (size_t i = 0; i < paths.size(); ++i) {
        text += (i > 0 ? L";" : L"") + paths[i];
    }
    return text;
}

// As Explorer does it: the handler adds its item to a menu, the user picks it, and the handler is
// invoked with the item's offset in a Unicode call.
HRESULT chooseMenuItem(Handler& handler) {
    constexpr UINT first = 100;
    HMENU menu = CreatePopupMenu();
    const HRESULT added = handler.menu->QueryContextMenu(menu, 0, first, first + 50, CMF_NORMAL);
    CHECK_EQ(HRESULT_CODE(added), 1);
    UINT chosen = 0;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        if (GetMenuStringW(menu, i, text, 64, MF_BYPOSITION) && std::wstring(text) == L"Share with Trivane") {
            chosen = GetMenuItemID(menu, i);
        }
    }
    DestroyMenu(menu);
    CHECK(chosen >= first);
    CMINVOKECOMMANDINFOEX info = {};
    info.cbSize = sizeof info;
    info.fMask = CMIC_MASK_UNICODE;
    info.lpVerb = MAKEINTRESOURCEA(chosen - first);
    info.lpVerbW = MAKEINTRESOURCEW(chosen - first);
    info.nShow = SW_SHOWNORMAL;
    return handler.menu->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info));
}

struct SelectionCase {
    const char* name;
    std::vector<std::wstring> paths;
};
std::vector<SelectionCase> selections(const SelectedFiles& files) {
    return {
        {"name with spaces", {files[0]}},
        {"non-ASCII name", {files[1]}},
        {"name with a semicolon", {files[2]}},
        {"everything, a folder too", files.all()},
    };
}

TEST(extension_hands_the_selection_to_the_running_program) {
    SelectedFiles files;
    RunningProgram program;
    for (const auto& c : selections(files)) {
        Selection selection(c.paths);
        Handler handler;
        CHECK_EQ_IN(c.name, handler.init->Initialize(nullptr, &selection, nullptr), S_OK);
        const DWORD startedBefore = startedProcesses();
        CHECK_EQ_IN(c.name, chooseMenuItem(handler), S_OK);
        const auto seen = RunningProgram::pump();
        CHECK_EQ_IN(c.name, seen.handedOver.size(), 1u);
        if (!seen.handedOver.empty()) {
            // The program splits the text itself; its reader hands on exactly what was written.
            CHECK_EQ_IN(c.name, seen.handedOver.front(), joined(c.paths));
        }
        CHECK_EQ_IN(c.name, startedProcesses(), startedBefore);
    }
}

TEST(extension_starts_the_program_when_none_runs) {
    SelectedFiles files;
    setProgramPath(recorderPath.c_str());
    for (const auto& c : selections(files)) {
        Selection selection(c.paths);
        Handler handler;
        handler.init->Initialize(nullptr, &selection, nullptr);
        DeleteFileW(recordPath().c_str());
        const DWORD startedBefore = startedProcesses();
        CHECK_EQ_IN(c.name, chooseMenuItem(handler), S_OK);
        const std::wstring arguments = recordedArguments();
        // Wine starts a console host beside a console program: counted, not compared.
        CHECK_EQ_IN(c.name, startedProcesses() > startedBefore, true);
        CHECK_EQ_IN(c.name, arguments, L"\"" + joined(c.paths) + L"\"");
        // The program takes its first argument by the system's rules, as Qt does.
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW((L"trivane.exe " + arguments).c_str(), &argc);
        CHECK_EQ_IN(c.name, argc, 2);
        if (argc == 2) {
            CHECK_EQ_IN(c.name, std::wstring(argv[1]), joined(c.paths));
        }
        LocalFree(argv);
    }
    setProgramPath(nullptr);
}

TEST(selection_too_long_for_the_block_is_refused_whole) {
    // Paths of 200 characters and a shorter last one, joined to the given length.
    auto selectionOf = [](size_t length) {
        std::vector<std::wstring> paths;
        size_t total = 0;
        auto add = [&](size_t size) {
            std::wstring path = L"C:\\files\\" + std::to_wstring(paths.size()) + L"-";
            path.resize(size, L'\u00e9');
            total += (paths.empty() ? 0 : 1) + size;
            paths.push_back(path);
        };
        while (length - total > 231) { // leaves 30 to 230 characters for the last path
            add(200);
        }
        add(length - total - (paths.empty() ? 0 : 1));
        return paths;
    };
    const size_t longest = SharedBlock::longestText;
    struct Case {
        const char* name;
        size_t length;
        bool running;
        bool refused;
    } const cases[] = {
        {"longest that fits, program running", longest, true, false},
        {"one character more, program running", longest + 1, true, true},
        {"far too long, program running", 3 * longest, true, true},
        {"one character more, program not running", longest + 1, false, true},
    };
    setProgramPath(recorderPath.c_str());
    for (const auto& c : cases) {
        const auto paths = selectionOf(c.length);
        CHECK_EQ_IN(c.name, joined(paths).size(), c.length);
        std::optional<RunningProgram> program;
        if (c.running) {
            program.emplace();
        }
        Selection selection(paths);
        Handler handler;
        handler.init->Initialize(nullptr, &selection, nullptr);
        DeleteFileW(recordPath().c_str());
        const DWORD startedBefore = startedProcesses();
        HRESULT result = E_UNEXPECTED;
        const std::wstring box = answerErrorBox([&] { result = chooseMenuItem(handler); });
        CHECK_EQ_IN(c.name, result, S_OK);
        CHECK_EQ_IN(c.name, box, c.refused ? tooManyItems : L"<no box>");
        const auto seen = RunningProgram::pump();
        if (c.refused) {
            // Nothing of it reaches the program: no message, no block, no start.
            CHECK_EQ_IN(c.name, seen.handedOver.size(), 0u);
            CHECK_EQ_IN(c.name, readText(), L"<nothing>");
            CHECK_EQ_IN(c.name, startedProcesses(), startedBefore);
            CHECK_EQ_IN(c.name, GetFileAttributesW(recordPath().c_str()), INVALID_FILE_ATTRIBUTES);
        } else {
            CHECK_EQ_IN(c.name, seen.handedOver.size(), 1u);
            CHECK_EQ_IN(c.name, seen.handedOver.empty() ? L"" : seen.handedOver.front(), joined(paths));
        }
    }
    setProgramPath(nullptr);
}

// Starts this program as a second start and waits for it, handling this thread's messages
// meanwhile when `answering`; returns its exit code.
DWORD runSecondStart(bool answering, DWORD timeoutMs) {
    std::wstring commandLine = L"\"" + ownPath + L"\" --second-start " + std::to_wstring(timeoutMs);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(ownPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 0xdead;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    DWORD code = STILL_ACTIVE;
    while (std::chrono::steady_clock::now() < deadline) {
        const DWORD waited = answering
                                 ? MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT)
                                 : WaitForSingleObject(process.hProcess, 100);
        if (waited == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &code);
            break;
        }
        if (answering) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
        }
    }
    if (code == STILL_ACTIVE) {
        TerminateProcess(process.hProcess, 0xdead);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

TEST(second_start_waits_until_the_running_window_is_up) {
    struct Case {
        const char* name;
        int show;
    } const cases[] = {
        {"hidden in the tray", SW_HIDE},
        {"minimised", SW_SHOWMINNOACTIVE},
    };
    for (const auto& c : cases) {
        RunningProgram program(c.show);
        const DWORD code = runSecondStart(true, trivane::platform::windowRequestTimeoutMs);
        const auto seen = RunningProgram::pump();
        // The second start saw the window up when its request returned.
        CHECK_EQ_IN(c.name, code, static_cast<DWORD>(shown));
        CHECK_EQ_IN(c.name, seen.showRequests, 1);
        CHECK_EQ_IN(c.name, seen.requestWasSent, true);
        CHECK_EQ_IN(c.name, seen.tookForeground, true);
        CHECK_EQ_IN(c.name, GetForegroundWindow() == program.window(), true);
    }
}

TEST(second_start_does_not_wait_for_a_window_that_never_answers) {
    RunningProgram program;
    // This thread handles no messages while the second start asks.
    CHECK_EQ(runSecondStart(false, 2000), static_cast<DWORD>(notAnswered));
    CHECK_EQ(IsWindowVisible(program.window()), FALSE);
}

// The second start: asks the running window to come up, and says whether it was up on return.
int secondStart(DWORD timeoutMs) {
    HWND window = FindWindowW(nullptr, programTitle);
    if (!window) {
        return noWindow;
    }
    if (!trivane::platform::sendWindowRequest(window, showWindowRequest, 0, 0, timeoutMs)) {
        return notAnswered;
    }
    return IsWindowVisible(window) && !IsIconic(window) ? shown : answeredButNotShown;
}

} // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 3 && std::wstring(argv[1]) == L"--second-start") {
        return secondStart(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    }
    if (argc < 3) {
        std::printf("usage: hand_off_test Ostrel.dll record_args.exe [test]\n");
        return 2;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ownPath = self;
    // Every process this one starts joins its job, so that starts can be counted.
    job = CreateJobObjectW(nullptr, nullptr);
    if (!job || !AssignProcessToJobObject(job, GetCurrentProcess())) {
        std::printf("cannot make a job to count started processes (error %lu)\n", GetLastError());
        return 2;
    }
    if (!harness::load(argv[1], argv[2])) {
        return 2;
    }
    const std::string only = argc > 3 ? wintest::narrow(argv[3]) : std::string();
    CoInitialize(nullptr);
    SharedBlock::remove();
    const int status = wintest::runAll(only.empty() ? nullptr : only.c_str());
    SharedBlock::remove();
    CoUninitialize();
    return status;
}
