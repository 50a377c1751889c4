pragma Singleton
import QtQuick 2.5

TransferTaskStandIn {
    transferType: "recv"
    function start(key) {
        record("start", key)
    }
}
