import QtQuick 2.5
import QtTest 1.1
import Moravel 1.0
import TestSupport 1.0
import "../../../qml/content"

TestCase {
    name: "PushSubscription"

    ScriptedHttpServer {
        id: server
    }

    Component {
        id: subscriptionComponent
        PushSubscription {
            url: server.baseUrl + "/push/v1/sub"
        }
    }

    SignalSpy {
        id: offers
        signalName: "keyOffered"
    }

    property var sub: null

    function init() {
        server.clear()
        UpdateDeviceTask.reset()
        TaskMgr.reset()
        Settings.accessToken = "token"
        sub = createTemporaryObject(subscriptionComponent, null)
        offers.clear()
        offers.target = sub
    }

    function cleanup() {
        // End the poll in flight before the subscription goes away.
        sub.stop()
        if (sub.waiting) {
            server.reply(200, "{}")
            tryVerify(function () { return !sub.waiting }, 5000)
        }
        sub.stop()
    }

    // Answers the poll that is held now and returns the interval chosen for the next one.
    function answer(status, body) {
        var before = server.requests.length
        tryCompare(server, "held", 1, 5000)
        server.reply(status, body)
        tryVerify(function () { return !sub.waiting }, 5000)
        return sub.interval
    }

    function test_pollsWithTheTokenAndBacksOffUntilAnAnswer() {
        sub.start()
        tryCompare(server, "held", 1, 5000)
        var request = server.requests[0]
        compare(request.method, "POST")
        compare(request.path, "/push/v1/sub")
        compare(request.headers.authorization, "Bearer token")
        compare(request.body, "")
        compare(answer(500, "{}"), 600)
        compare(answer(404, "{}"), 1100)
        // Nothing listens: no connection.
        sub.url = "http://127.0.0.1:1/push/v1/sub"
        tryCompare(sub, "interval", 1600, 5000)
        sub.url = server.baseUrl + "/push/v1/sub"
        compare(answer(200, "{}"), 100)
        compare(UpdateDeviceTask.calls.length, 0)
    }

    function test_reactsToMessages_data() {
        return [
                    {tag: "pushed key", body: '{"akey":"123456","profile_name":"Ann"}', offer: ["123456", "Ann"], task: []},
                    {tag: "key wins over action", body: '{"akey":"5","profile_name":"B","action":"upload","key":"9"}',
                        offer: ["5", "B"], task: []},
                    {tag: "upload request", body: '{"action":"upload","key":"k1"}', offer: null, task: [["startUploadRes", "k1"]]},
                    {tag: "download request", body: '{"action":"download","key":"k2","akey":""}', offer: null,
                        task: [["startDownloadRes", "k2"]]},
                    {tag: "other action", body: '{"action":"delete","key":"k3"}', offer: null, task: []},
                    {tag: "not JSON", body: 'not json', offer: null, task: []}
                ]
    }
    function test_reactsToMessages(data) {
        sub.start()
        compare(answer(200, data.body), 100)
        if (data.offer) {
            compare(offers.count, 1)
            compare([offers.signalArguments[0][0], offers.signalArguments[0][1]], data.offer)
        } else {
            compare(offers.count, 0)
        }
        compare(TaskMgr.calls, data.task)
    }

    function test_unauthorizedForcesADeviceUpdate() {
        sub.start()
        compare(answer(401, "{}"), 600)
        compare(UpdateDeviceTask.calls, [["start", true]])
    }

    function test_withoutATokenUpdatesTheDeviceAndStillPolls() {
        Settings.accessToken = ""
        sub.start()
        tryCompare(server, "held", 1, 5000)
        compare(server.requests[0].headers.authorization, "Bearer")
        compare(UpdateDeviceTask.calls, [["start", false]])
        // Grown once for the missing token and once for the failed poll.
        compare(answer(503, ""), 1100)
    }

    function test_aStartWhileAPollIsOutstandingSendsNothing() {
        sub.start()
        tryCompare(server, "held", 1, 5000)
        sub.interval = 10
        sub.start()
        wait(200)
        compare(server.requests.length, 1)
    }
}
