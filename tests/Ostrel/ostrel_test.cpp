// Loads Ostrel.dll and drives it through its exports and COM interfaces, as Explorer and
// regsvr32 do. Arguments: the DLL's path and the path of record_args.exe.
#include "OstrelHarness.h"

#include <olectl.h>

namespace {

using namespace harness;

// The same class id as handlerClsid in the harness, in the registry's text form; the two, and the
// keys below, have to change together.
constexpr wchar_t clsidText[] = L"{C8D2B651-B06E-48C0-B939-3BA869A8F19D}";
constexpr wchar_t classKey[] = L"CLSID\\{C8D2B651-B06E-48C0-B939-3BA869A8F19D}";
constexpr wchar_t serverKey[] = L"CLSID\\{C8D2B651-B06E-48C0-B939-3BA869A8F19D}\\InprocServer32";
constexpr wchar_t handlerKey[] = L"AllFileSystemObjects\\shellex\\ContextMenuHandlers\\Trivane";
constexpr UINT handOffMessage = 0x501;
// In bytes: 26000 bytes are 13000 wide characters, so 12999 are left for text once the terminating
// NUL is counted.
constexpr size_t blockSize = 26000;

// The export is looked up at each call, so harness::load must have succeeded before.
HRESULT registerServer() {
    return exported<HRESULT(WINAPI*)()>("DllRegisterServer")();
}
HRESULT unregisterServer() {
    return exported<HRESULT(WINAPI*)()>("DllUnregisterServer")();
}

// Reads the hand-off block the way the program does when the message arrives.
std::wstring readBlock() {
    // This opens an existing block and never creates one, so a hand-off without a block shows up
    // as "<no block>" in the compared text and not as an empty selection.
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"TrivaneMap");
    if (!mapping) {
        return L"<no block>";
    }
    const auto* text = static_cast<const wchar_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, blockSize));
    std::wstring content =
        text ? std::wstring(text, wcsnlen(text, blockSize / sizeof(wchar_t))) : L"<no view>";
    if (text) {
        UnmapViewOfFile(text);
    }
    CloseHandle(mapping);
    return content;
}

// A hidden top-level window with the program's title that records what it is handed.
class ProgramWindow {
public:
    ProgramWindow() {
        // Registered once per process, because registering the same class name a second time
        // fails; later windows reuse the atom.
        static const ATOM windowClass = [] {
            WNDCLASSW description = {};
            description.lpfnWndProc = procedure;
            description.hInstance = GetModuleHandleW(nullptr);
            description.lpszClassName = L"TrivaneTestWindow";
            return RegisterClassW(&description);
        }();
        // The window belongs to the thread that makes it, so messages posted to it wait in that
        // thread's queue until handOffs fetches them there.
        window_ = CreateWindowW(MAKEINTATOM(windowClass), L"Trivane Desktop", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        CHECK(window_ != nullptr);
        // The list is a static shared by all objects of this class, so texts left by an earlier
        // test are dropped here.
        received().clear();
    }
    ~ProgramWindow() { DestroyWindow(window_); }

    // Handles what was posted and returns the texts read on each hand-off message.
    std::vector<std::wstring> handOffs() {
        // PeekMessageW does not wait: it returns zero once the queue is empty. A message must
        // therefore have been posted before this call to be counted.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        // Returns the collected texts and leaves the list empty, so each call reports just the
        // hand-offs since the one before.
        return std::exchange(received(), {});
    }

private:
    static std::vector<std::wstring>& received() {
        static std::vector<std::wstring> texts;
        return texts;
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The block is read while the message is being handled, so each hand-off keeps its own
        // text even if a later one reuses the block.
        if (message == handOffMessage) {
            received().push_back(readBlock());
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
};

// Returns the value's text or a marker in angle brackets, so that a failed read appears in the
// check's message. A null `name` reads the key's default value, and `bytes` is written only on
// success.
std::wstring registryString(const wchar_t* key, const wchar_t* name, DWORD* bytes = nullptr) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return L"<no key>";
    }
    wchar_t data[1024] = {};
    // One character of the zeroed buffer is withheld from the call, so the text ends in a NUL even
    // if the stored value has none. A value of more than 2046 bytes does not fit and gives "<no
    // string>".
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return L"<no string>";
    }
    if (bytes) {
        *bytes = size;
    }
    return data;
}

// Any failure to open the key counts as absent, not just a missing key.
bool keyExists(HKEY root, const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(opened);
    return true;
}

TEST(registration_writes_its_entries_and_can_be_repeated) {
    // The path Windows reports for the loaded module, not the command-line argument, which may be
    // relative.
    const std::wstring server = dllPath;
    struct Entry {
        const wchar_t* key;
        const wchar_t* name;
        std::wstring data;
    } const entries[] = {
        {classKey, nullptr, L"Trivane.FileContextMenuExt Class"},
        {serverKey, nullptr, server},
        {serverKey, L"ThreadingModel", L"Apartment"},
        {handlerKey, nullptr, clsidText},
    };
    // The second round writes over the entries of the first, with no unregistration between them.
    for (int round = 1; round <= 2; ++round) {
        const std::string context = "round " + std::to_string(round);
        CHECK_EQ_IN(context, registerServer(), S_OK);
        for (const auto& entry : entries) {
            // Starts at 0, so a failed read fails the size check as well. For "Apartment", 9
            // characters, the expected size is (9 + 1) * 2 = 20 bytes.
            DWORD bytes = 0;
            CHECK_EQ_IN(context, registryString(entry.key, entry.name, &bytes), entry.data);
            // Stored with the terminating NUL counted.
            CHECK_EQ_IN(context, bytes, (entry.data.size() + 1) * sizeof(wchar_t));
        }
    }
    CHECK_EQ(unregisterServer(), S_OK);
}

// RegDeleteKeyW refuses a key that has subkeys, so the added keys make sure that whole trees are
// removed. In the second round the keys are already gone, and S_OK is still expected.
TEST(unregistration_removes_whole_trees_and_succeeds_when_already_gone) {
    CHECK_EQ(registerServer(), S_OK);
    // Keys that others added below ours go with them.
    for (const std::wstring& extra :
         {std::wstring(classKey) + L"\\Extra\\Deeper", std::wstring(classKey) + L"\\More",
          std::wstring(handlerKey) + L"\\Below"}) {
        HKEY key = nullptr;
        // Missing keys on the way are created too, so Extra comes into being together with Deeper
        // and the tree below the class key is two levels deep.
        CHECK_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, extra.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                 nullptr),
                 ERROR_SUCCESS);
        RegCloseKey(key);
    }
    for (const char* round : {"first", "again"}) {
        CHECK_EQ_IN(round, unregisterServer(), S_OK);
        CHECK_EQ_IN(round, keyExists(HKEY_CLASSES_ROOT, classKey), false);
        CHECK_EQ_IN(round, keyExists(HKEY_CLASSES_ROOT, handlerKey), false);
    }
}

// COM finds and loads the DLL through the registry here, where other tests call the export
// directly. This shows that the entries work together, and that the class can no longer be created
// once they are removed.
TEST(registered_class_is_made_by_com) {
    CHECK_EQ(registerServer(), S_OK);
    IContextMenu* menu = nullptr;
    CHECK_EQ(CoCreateInstance(handlerClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                              reinterpret_cast<void**>(&menu)),
             S_OK);
    if (menu) {
        menu->Release();
    }
    CHECK_EQ(unregisterServer(), S_OK);
    CHECK_EQ(CoCreateInstance(handlerClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                              reinterpret_cast<void**>(&menu)),
             REGDB_E_CLASSNOTREG);
}

TEST(class_object_is_served_for_the_handler_class_only) {
    struct Case {
        const char* name;
        CLSID clsid;
        IID iid;
        HRESULT expected;
    } const cases[] = {
        {"other class", CLSID_NULL, IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"refused interface", handlerClsid, IID_IContextMenu, E_NOINTERFACE},
        {"factory", handlerClsid, IID_IClassFactory, S_OK},
        {"unknown", handlerClsid, IID_IUnknown, S_OK},
    };
    for (const auto& c : cases) {
        IUnknown* object = nullptr;
        CHECK_EQ_IN(c.name, getClassObject(c.clsid, c.iid, reinterpret_cast<void**>(&object)), c.expected);
        CHECK_EQ_IN(c.name, object != nullptr, SUCCEEDED(c.expected));
        if (object) {
            IUnknown* unknown = nullptr;
            object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
            // The pointer received must itself be the object's IUnknown pointer, also when
            // IClassFactory was asked for. COM's identity rule alone asks only that repeated
            // queries for IUnknown agree.
            CHECK_EQ_IN(c.name, static_cast<void*>(unknown), static_cast<void*>(object));
            unknown->Release();
            object->Release();
        }
        // Nothing is left alive, whatever the answer was.
        CHECK_EQ_IN(c.name, canUnloadNow(), S_OK);
    }
}

TEST(factory_refuses_aggregation) {
    IClassFactory* factory = nullptr;
    CHECK_EQ(getClassObject(handlerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // Any IUnknown can play the outer object; an empty selection serves, as its reference counts
    // are fixed and it can live on the stack.
    Selection outer({});
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    CHECK_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&object)),
             CLASS_E_NOAGGREGATION);
    factory->Release();
    CHECK_EQ(canUnloadNow(), S_OK);
}

// Goes through the reasons to stay loaded one by one: first the factory, then the handler with a
// lock, then the lock alone. The opening check also fails if an earlier test left an object alive.
TEST(dll_stays_while_objects_or_locks_live) {
    CHECK_EQ(canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    getClassObject(handlerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    CHECK_EQ(canUnloadNow(), S_FALSE);
    IUnknown* handler = nullptr;
    CHECK_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&handler)), S_OK);
    factory->LockServer(TRUE);
    factory->Release();
    CHECK_EQ(canUnloadNow(), S_FALSE);
    handler->Release();
    CHECK_EQ(canUnloadNow(), S_FALSE); // the lock remains
    // A server lock counts for the whole DLL and not for the factory that took it, so a new
    // factory can release it.
    getClassObject(handlerClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    factory->LockServer(FALSE);
    factory->Release();
    CHECK_EQ(canUnloadNow(), S_OK);
}

TEST(initialize_takes_the_selected_paths) {
    // 3 + 300 + 4 = 307 characters, above the 260 of MAX_PATH.
    const std::wstring longPath = L"C:\\" + std::wstring(300, L'x') + L".txt";
    struct Case {
        const char* name;
        Selection* selection;
        HRESULT expected;
        std::wstring handedOff;
    };
    // Named objects, because the rows below hold only pointers to them and the handlers use them
    // inside the loop.
    Selection one({L"C:\\Users\\me\\report.txt"}), three({L"C:\\a.txt", L"C:\\folder", L"D:\\b c\\d.txt"}),
        none({}), longer({longPath}), refusing({L"C:\\a.txt"}, false);
    const Case cases[] = {
        {"one path", &one, S_OK, L"C:\\Users\\me\\report.txt"},
        {"three paths", &three, S_OK, L"C:\\a.txt;C:\\folder;D:\\b c\\d.txt"},
        {"path longer than MAX_PATH", &longer, S_OK, longPath},
        {"no paths", &none, E_FAIL, L""},
        {"no CF_HDROP", &refusing, E_FAIL, L""},
        {"no data object", nullptr, E_INVALIDARG, L""},
    };
    // Has to exist before the first invoke: with a program window present the handler hands off by
    // message, whereas the test without one expects a program to be started.
    ProgramWindow program;
    for (const auto& c : cases) {
        // A new handler for each row, so that paths from an earlier row cannot stand in for a
        // refused selection. After a refused Initialize the invoke still succeeds and hands off an
        // empty text.
        Handler handler;
        CHECK_EQ_IN(c.name, handler.init->Initialize(nullptr, c.selection, nullptr), c.expected);
        CHECK_EQ_IN(c.name, handler.invoke(MAKEINTRESOURCEA(0)), S_OK);
        const auto received = program.handOffs();
        CHECK_EQ_IN(c.name, received.size(), 1u);
        if (!received.empty()) {
            CHECK_EQ_IN(c.name, received.front(), c.handedOff);
        }
    }
}

TEST(menu_gets_the_item_and_a_separator) {
    Handler handler;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Open");
    AppendMenuW(menu, MF_STRING, 2, L"Properties");
    // Inserts at position 1 with ids from 100 to 200. The code in the result is the highest offset
    // used plus one, so a single command at offset 0 gives 1; the separator does not count.
    CHECK_EQ(handler.menu->QueryContextMenu(menu, 1, 100, 200, CMF_NORMAL),
             MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    CHECK_EQ(GetMenuItemCount(menu), 4);

    wchar_t text[64] = {};
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_BITMAP;
    item.dwTypeData = text;
    // The size of `text` in characters on the way in; the call replaces it with the length of the
    // item's text.
    item.cch = 64;
    CHECK(GetMenuItemInfoW(menu, 1, TRUE, &item));
    CHECK_EQ(std::wstring(text), L"Share with Trivane");
    CHECK_EQ(item.wID, 100u);
    CHECK_EQ(item.fType & MFT_SEPARATOR, 0u);
    CHECK_EQ(item.fState & (MFS_DISABLED | MFS_GRAYED), 0u);
    BITMAP picture = {};
    // A non-null handle is not enough, as menus also accept special values such as
    // HBMMENU_CALLBACK; GetObjectW fills a BITMAP only for a real one.
    CHECK(item.hbmpItem && GetObjectW(item.hbmpItem, sizeof picture, &picture) == sizeof picture);
    CHECK_EQ(picture.bmWidth, 16);
    CHECK_EQ(picture.bmHeight, 16);

    MENUITEMINFOW separator = {};
    separator.cbSize = sizeof separator;
    separator.fMask = MIIM_FTYPE;
    CHECK(GetMenuItemInfoW(menu, 2, TRUE, &separator));
    CHECK_EQ(separator.fType & MFT_SEPARATOR, static_cast<UINT>(MFT_SEPARATOR));
    // Properties, with id 2, has moved from position 1 to 3, so both new entries were inserted
    // between the old ones and replaced neither.
    CHECK_EQ(GetMenuItemID(menu, 3), 2u);
    DestroyMenu(menu);

    HMENU defaultsOnly = CreatePopupMenu();
    // With CMF_DEFAULTONLY the caller wants default items only, so nothing may be added; S_OK
    // carries the code 0, meaning no command ids used.
    CHECK_EQ(handler.menu->QueryContextMenu(defaultsOnly, 0, 100, 200, CMF_DEFAULTONLY), S_OK);
    CHECK_EQ(GetMenuItemCount(defaultsOnly), 0);
    DestroyMenu(defaultsOnly);
}

TEST(command_strings) {
    struct Case {
        const char* name;
        UINT_PTR offset;
        UINT type;
        UINT length;
        HRESULT expected;
        const wchar_t* text;
    } const cases[] = {
        {"verb", 0, GCS_VERBW, 64, S_OK, L"SendFiles"},
        {"help text", 0, GCS_HELPTEXTW, 64, S_OK, L"Send Selected Files to Trivane"},
        {"help text in 5 characters", 0, GCS_HELPTEXTW, 5, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER),
         L"Send"},
        {"other offset", 1, GCS_VERBW, 64, E_INVALIDARG, L"untouched"},
        {"ANSI verb", 0, GCS_VERBA, 64, S_OK, L"untouched"},
        {"no room", 0, GCS_VERBW, 0, E_INVALIDARG, L"untouched"},
    };
    Handler handler;
    for (const auto& c : cases) {
        // Filled anew for each row, so a call that must not write is recognised by the text still
        // standing there.
        wchar_t buffer[64] = L"untouched";
        // The interface takes a char pointer for wide text too, while the length counts
        // characters: 5 leaves room for "Send" and its NUL, and the shortened text is expected
        // along with the error.
        CHECK_EQ_IN(c.name,
                    handler.menu->GetCommandString(c.offset, c.type, nullptr, reinterpret_cast<char*>(buffer),
                                                   c.length),
                    c.expected);
        CHECK_EQ_IN(c.name, std::wstring(buffer), c.text);
    }
}

// A copy of `verb` at an address whose bits 16 to 31 are all zero, as 64-bit pointers may be;
// such a pointer is still a string, not a command offset.
const char* verbAtLowWordAddress(const char* verb) {
    // Tries the multiples of 4 GiB from 8 GiB to below 512 GiB until one is free. Their lower 32
    // bits are zero, so a test of bits 16 to 31 alone would take the pointer for a command offset.
    static char* page = [] {
        for (unsigned long long base = 0x200000000ull; base < 0x8000000000ull; base += 0x100000000ull) {
            if (void* p = VirtualAlloc(reinterpret_cast<void*>(base), 4096, MEM_RESERVE | MEM_COMMIT,
                                       PAGE_READWRITE)) {
                return static_cast<char*>(p);
            }
        }
        return static_cast<char*>(nullptr);
    }();
    CHECK(page != nullptr);
    // One page serves all calls, so a returned string lasts until the next call; the rows below
    // therefore call this at the moment they invoke. Without a page the check has failed and the
    // plain pointer lets the test go on.
    return page ? std::strcpy(page, verb) : verb;
}

TEST(invoking_by_verb_or_offset_hands_off_to_the_running_program) {
    struct Case {
        const char* name;
        // A function, since the rows differ in structure and not just in text. For the wide call,
        // invokeWide fills the ANSI field with "other" unless told otherwise, and the row with
        // offset 0 sets both fields.
        std::function<HRESULT(Handler&)> invoke;
        HRESULT expected;
    } const cases[] = {
        {"verb send", [](Handler& h) { return h.invoke("send"); }, S_OK},
        {"verb SEND", [](Handler& h) { return h.invoke("SEND"); }, S_OK},
        {"wide verb Send", [](Handler& h) { return h.invokeWide(L"Send"); }, S_OK},
        {"offset 0", [](Handler& h) { return h.invoke(MAKEINTRESOURCEA(0)); }, S_OK},
        {"wide call with offset 0",
         [](Handler& h) { return h.invokeWide(MAKEINTRESOURCEW(0), MAKEINTRESOURCEA(0)); }, S_OK},
        {"canonical verb", [](Handler& h) { return h.invoke("SendFiles"); }, E_FAIL},
        {"wide canonical verb", [](Handler& h) { return h.invokeWide(L"SendFiles"); }, E_FAIL},
        {"offset 1", [](Handler& h) { return h.invoke(MAKEINTRESOURCEA(1)); }, E_FAIL},
        {"canonical verb at a low-word address",
         [](Handler& h) { return h.invoke(verbAtLowWordAddress("SendFiles")); }, E_FAIL},
        {"verb send at a low-word address", [](Handler& h) { return h.invoke(verbAtLowWordAddress("send")); },
         S_OK},
    };
    ProgramWindow program;
    Selection selection({L"C:\\one.txt", L"C:\\two"});
    // One object hands off repeatedly, as when the menu is used again.
    Handler handler;
    // Initialised just once: the paths must stay with the handler through successful hand-offs and
    // refused verbs alike.
    CHECK_EQ(handler.init->Initialize(nullptr, &selection, nullptr), S_OK);
    for (const auto& c : cases) {
        CHECK_EQ_IN(c.name, c.invoke(handler), c.expected);
        const auto received = program.handOffs();
        // A refused verb must also hand off nothing, so its row expects no message at all.
        CHECK_EQ_IN(c.name, received.size(), c.expected == S_OK ? 1u : 0u);
        if (!received.empty()) {
            CHECK_EQ_IN(c.name, received.front(), L"C:\\one.txt;C:\\two");
        }
    }
}

TEST(program_is_started_with_the_paths_when_not_running) {
    struct Case {
        const char* name;
        std::vector<std::wstring> paths;
        const wchar_t* arguments;
    } const cases[] = {
        {"three paths",
         {L"C:\\a.txt", L"C:\\my folder", L"D:\\b.txt"},
         L"\"C:\\a.txt;C:\\my folder;D:\\b.txt\""},
        {"nothing selected", {}, L""},
    };
    setProgramPath(recorderPath.c_str());
    for (const auto& c : cases) {
        Selection selection(c.paths);
        Handler handler;
        // The result is left unchecked because the empty selection is refused; the program must
        // start all the same, without arguments.
        handler.init->Initialize(nullptr, &selection, nullptr);
        // A record left from an earlier run would be taken for this row's.
        DeleteFileW(recordPath().c_str());
        CHECK_EQ_IN(c.name, handler.invoke("send"), S_OK);
        // The program runs on its own after invoke returns, so this waits for its record, at most
        // 30 seconds, and then deletes it.
        CHECK_EQ_IN(c.name, recordedArguments(), c.arguments);
    }
    // Removes the whole key, not just the value.
    setProgramPath(nullptr);
}

TEST(missing_program_path_is_reported_in_a_box) {
    Selection selection({L"C:\\a.txt"});
    Handler handler;
    handler.init->Initialize(nullptr, &selection, nullptr);
    setProgramPath(nullptr);
    // A value that the handler is not expected to return, so an action that never ran cannot pass
    // for a success.
    HRESULT result = E_UNEXPECTED;
    // The box blocks the thread that shows it, so the invoke runs on a worker while this thread
    // presses OK. Comparing with the system's own text keeps the test independent of the system
    // language.
    CHECK_EQ(answerErrorBox([&] { result = handler.invoke("send"); }), systemText(ERROR_FILE_NOT_FOUND));
    // A failure the user has been told of in a box is still reported to the caller as S_OK.
    CHECK_EQ(result, S_OK);
}

TEST(selection_must_fit_the_block) {
    // Two paths and the separator: the longest text the block holds, then one character more.
    const size_t longest = blockSize / sizeof(wchar_t) - 1;
    const std::wstring first = L"C:\\" + std::wstring(6000, L'a');
    // `first` has 6003 characters, so this one gets 3 + 6992 = 6995, and 6003 + 1 + 6995 = 12999
    // fills the block up to its NUL. One more character would leave no room for the NUL.
    const std::wstring fitting = L"D:\\" + std::wstring(longest - first.size() - 1 - 3, L'b');
    const std::wstring tooLong = fitting + L"b";
    ProgramWindow program;
    {
        Selection selection({first, fitting});
        Handler handler;
        handler.init->Initialize(nullptr, &selection, nullptr);
        HRESULT result = E_UNEXPECTED;
        // The invoke runs on a worker thread, but the window belongs to this one, so the posted
        // message waits until handOffs is called below.
        CHECK_EQ(answerErrorBox([&] { result = handler.invoke("send"); }), L"<no box>");
        CHECK_EQ(result, S_OK);
        const auto received = program.handOffs();
        CHECK_EQ(received.size(), 1u);
        CHECK(!received.empty() && received.front() == first + L";" + fitting);
    }
    {
        Selection selection({first, tooLong});
        Handler handler;
        handler.init->Initialize(nullptr, &selection, nullptr);
        HRESULT result = E_UNEXPECTED;
        CHECK_EQ(answerErrorBox([&] { result = handler.invoke("send"); }),
                 L"Too many items are selected to share at once. Please select fewer items.");
        CHECK_EQ(result, S_OK);
        // A selection that is too long is refused as a whole; no shortened text is handed off.
        CHECK_EQ(program.handOffs().size(), 0u);
    }
}

// Returns a pointer into the loaded DLL, valid as long as that stays loaded and not to be freed. A
// missing resource gives null and a size of 0.
const void* resourceData(const wchar_t* type, WORD id, DWORD* size) {
    HRSRC resource = FindResourceW(dll, MAKEINTRESOURCEW(id), type);
    *size = resource ? SizeofResource(dll, resource) : 0;
    return resource ? LockResource(LoadResource(dll, resource)) : nullptr;
}

TEST(dll_carries_its_picture_and_manifest) {
    DWORD size = 0;
    // The menu's copy of the picture takes the screen's depth; as drawn it is 24-bit.
    const auto* picture = static_cast<const BITMAPINFOHEADER*>(resourceData(RT_BITMAP, 101, &size));
    // A bitmap resource starts directly with the info header, without the file header that a .bmp
    // file has.
    CHECK(picture && picture->biWidth == 16 && picture->biHeight == 16 && picture->biBitCount == 24);
    // Windows looks for a DLL's own manifest under id 2, as it does for a program's under id 1.
    const auto* manifest = static_cast<const char*>(resourceData(RT_MANIFEST, 2, &size));
    // The resource has no terminating NUL to rely on, so its size sets the length.
    const std::string text = manifest ? std::string(manifest, size) : std::string();
    CHECK(text.find("level=\"asInvoker\"") != std::string::npos);
    CHECK(text.find("uiAccess=\"false\"") != std::string::npos);
}

TEST(test_export_answers_one) {
    CHECK_EQ(exported<int (*)()>("test")(), 1);
}

} // namespace

// Returns 0 when no test failed, 1 when one did, and 2 when the arguments are too few or the DLL
// cannot be loaded.
int main() {
    int argc = 0;
    // Takes the wide command line, so that paths with characters outside the ANSI code page arrive
    // unchanged.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) {
        std::printf("usage: ostrel_test Ostrel.dll record_args.exe [test]\n");
        return 2;
    }
    if (!harness::load(argv[1], argv[2])) {
        return 2;
    }
    // Kept in a variable because runAll receives a pointer into it.
    const std::string only = argc > 3 ? wintest::narrow(argv[3]) : std::string();
    // Makes this thread a single-threaded apartment, which fits the class's "Apartment" model, so
    // COM creates the handler directly on this thread.
    CoInitialize(nullptr);
    // The tests registered themselves during static initialisation and run in the order in which
    // they stand above.
    const int status = wintest::runAll(only.empty() ? nullptr : only.c_str());
    CoUninitialize();
    return status;
}
