import QtQuick 2.9
import QtTest 1.2
import Moravel 1.0
import "../../../qml/content/analytics.js" as Analytics

TestCase {
    name: "Analytics"

    readonly property string app: "&aid=com.vellmark.trivane&aiid="
                                  + (Qt.platform.os === "windows" ? "com.windows.vending" : Qt.platform.os)

    // Each hit is sent and then found in the service's collector before the next one goes.
    function sendAndCollect(send) {
        var before = testService.hits().length
        send()
        tryVerify(function () { return testService.hits().length === before + 1 }, 30000, "hit stored")
        var hits = testService.hits()
        return hits[hits.length - 1]
    }

    function initTestCase() {
        verify(testService.start() !== "", "service started")
        Settings.serverAddr = testService.address
    }

    function test_hits_reach_the_service_in_order_and_escaped() {
        // Before the program has given its identity, the identity values are empty.
        compare(sendAndCollect(function () { Analytics.sendEvent("task", "task_error", "error_server_network", 0) }),
                "v=1&tid=UA-000000-1&cid=&an=&av=" + app + "&t=event&ec=task&ea=task_error&el=error_server_network")

        Analytics.setup("dev 1", "Trivane \u00fc", "0.9.27")
        var common = "v=1&tid=UA-000000-1&cid=dev%201&an=Trivane%20%C3%BC&av=0.9.27" + app
        compare(sendAndCollect(Analytics.startSession),
                common + "&sc=start&t=screenview&cd=Trivane%20Desktop")
        // "&" and "=" inside a label stay inside it; non-ASCII text goes as UTF-8 escapes.
        compare(sendAndCollect(function () { Analytics.sendEvent("transfer", "send", "a&b=c \u65e5 -_.!~*'()", 7) }),
                common + "&t=event&ec=transfer&ea=send&el=a%26b%3Dc%20%E6%97%A5%20-_.!~*'()&ev=7")
        // No label and a zero value: neither is sent.
        compare(sendAndCollect(function () { Analytics.sendEvent("transfer", "recv", "", "0") }),
                common + "&t=event&ec=transfer&ea=recv")
        compare(sendAndCollect(Analytics.endSession), common + "&sc=end&t=screenview&cd=Trivane%20Desktop")
    }

    function test_server_address_is_read_at_every_hit() {
        var address = Settings.serverAddr
        Settings.serverAddr = "127.0.0.1:9"
        compare(Analytics.endpoint(), "https://127.0.0.1:9/collect")
        Settings.serverAddr = address
        compare(Analytics.endpoint(), "https://" + address + "/collect")
    }

    function test_a_lone_surrogate_does_not_stop_the_hit() {
        compare(Analytics.encodeValue("x\ud800y"), "x%EF%BF%BDy")
        compare(Analytics.encodeValue("\ud83d\ude00"), "%F0%9F%98%80")
    }
}
