import QtQuick 2.5
import QtTest 1.1
import "../../../qml/content/WindowFunctions.js" as WindowFunctions

TestCase {
    name: "WindowFunctions"

    function test_fileSizeString_data() {
        return [
                    {tag: "zero", n: 0, text: "0 B"},
                    {tag: "1024", n: 1024, text: "1024 B"},
                    {tag: "1025", n: 1025, text: "1 KB"},
                    {tag: "1536", n: 1536, text: "1.5 KB"},
                    {tag: "rounds half up", n: 1034, text: "1.01 KB"},
                    {tag: "1 MiB", n: 1048576, text: "1024 KB"},
                    {tag: "1 MiB + 1", n: 1048577, text: "1 MB"},
                    {tag: "2.25 MiB", n: 2359296, text: "2.25 MB"},
                    {tag: "1 GiB", n: 1024 * 1024 * 1024, text: "1024 MB"},
                    {tag: "2861.02 MiB", n: 3000000000, text: "2.79 GB"},
                    {tag: "5 GiB", n: 5 * 1024 * 1024 * 1024, text: "5 GB"}
                ]
    }
    function test_fileSizeString(data) {
        compare(WindowFunctions.fileSizeString(data.n), data.text)
    }

    function test_filePath_data() {
        return [
                    {tag: "unix", url: "file:///home/a b/x.txt", windows: false, path: "/home/a b/x.txt"},
                    {tag: "windows", url: "file:///C:/Users/x.txt", windows: true, path: "C:/Users/x.txt"},
                    {tag: "not a file URL", url: "http://host/x", windows: false, path: "http://host/x"},
                    {tag: "plain path", url: "/home/x", windows: true, path: "/home/x"},
                    {tag: "two slashes only", url: "file://host/x", windows: false, path: "file://host/x"}
                ]
    }
    function test_filePath(data) {
        compare(WindowFunctions.filePath(data.url, data.windows), data.path)
    }

    function test_fileUrlRoundTrips() {
        compare(WindowFunctions.fileUrlOfPath("C:/Users/x", true), "file:///C:/Users/x")
        compare(WindowFunctions.fileUrlOfPath("/home/x", false), "file:///home/x")
        compare(WindowFunctions.filePath(WindowFunctions.fileUrlOfPath("/home/x", false), false), "/home/x")
        compare(WindowFunctions.filePath(WindowFunctions.fileUrlOfPath("C:/x", true), true), "C:/x")
    }

    function test_pushIntervalGrowsInStepsAndStopsPast10s() {
        var seen = [WindowFunctions.pushInterval]
        for (var i = 0; i < 30; ++i)
            seen.push(WindowFunctions.grownPushInterval(seen[seen.length - 1]))
        compare(seen.slice(0, 4), [100, 600, 1100, 1600])
        compare(seen[20], 10100)
        compare(seen[19], 9600)
        compare(Math.max.apply(null, seen), 10100)
        compare(seen[30], 10100)
    }

    function test_historyFilter_data() {
        var my = true
        return [
                    {tag: "all shows send", type: "send", my: !my, value: "all", shown: true},
                    {tag: "all hides my_", type: "my_send_req", my: !my, value: "all", shown: false},
                    {tag: "send only", type: "send", my: !my, value: "send", shown: true},
                    {tag: "send hides recv", type: "recv", my: !my, value: "send", shown: false},
                    {tag: "save only", type: "save", my: !my, value: "save", shown: true},
                    {tag: "save hides send", type: "send", my: !my, value: "save", shown: false},
                    {tag: "my all", type: "my_recv_res", my: my, value: "all", shown: true},
                    {tag: "my tab hides send", type: "send", my: my, value: "all", shown: false},
                    {tag: "upload files req", type: "my_send_req", my: my, value: "send", shown: true},
                    {tag: "upload files res", type: "my_send_res", my: my, value: "send", shown: true},
                    {tag: "upload hides get", type: "my_recv_req", my: my, value: "send", shown: false},
                    {tag: "get files", type: "my_recv_res", my: my, value: "recv", shown: true},
                    {tag: "my tab ignores save", type: "save", my: my, value: "recv", shown: false}
                ]
    }
    function test_historyFilter(data) {
        compare(WindowFunctions.historyTypeShown(data.type, data.my, data.value), data.shown)
    }

    function test_historyFileRows() {
        var files = [{filepath: "a.txt", filesize: 1}, {filepath: "dir/b.txt", filesize: 2},
                     {filepath: "c.txt", filesize: 3}]
        var failed = WindowFunctions.historyFileRows(files, "Failed", 2, "/down")
        compare(failed.map(function (r) { return r.result }), ["Done", "Failed", "Failed"])
        compare(failed[1].filename, "b.txt")
        // A name inside the transfer keeps its folders; a stored full path is where the file is.
        compare(failed[1].filepath, "/down/dir/b.txt")
        var sent = WindowFunctions.historyFileRows([{filepath: "/home/ann/src/x.txt", filesize: 1},
                                                    {filepath: "C:\\Users\\x.txt", filesize: 1}], "Done", 2, "/down")
        compare(sent[0].filepath, "/home/ann/src/x.txt")
        compare(sent[0].filename, "x.txt")
        compare(sent[1].filepath, "C:\\Users\\x.txt")
        compare(failed[2].filesize, 3)
        var done = WindowFunctions.historyFileRows(files, "Done", 1, "/down")
        compare(done.map(function (r) { return r.result }), ["Done", "Done", "Done"])
        var cancelledAtFirst = WindowFunctions.historyFileRows(files, "Cancel", 1, "/down")
        compare(cancelledAtFirst.map(function (r) { return r.result }), ["Failed", "Failed", "Failed"])
    }

    function test_minutesSeconds() {
        compare(WindowFunctions.minutesSeconds(599), "09:59")
        compare(WindowFunctions.minutesSeconds(600), "10:00")
        compare(WindowFunctions.minutesSeconds(5), "00:05")
    }
}
